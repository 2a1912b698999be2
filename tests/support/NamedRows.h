// Parameterised tests over tables of rows that carry a name member: the
// fixture for such a test, the instance names taken from the rows, and test
// output that shows a row by its name.
//
//     struct WidgetCase { const char *name; int input; int expected; };
//     const WidgetCase WidgetCases[] = {{"Zero", 0, 0}, {"One", 1, 2}};
//     using Widget = WithParam<SomeFixture, WidgetCase>;
//     TEST_P(Widget, Doubles) { ... GetParam().input ... }
//     INSTANTIATE_TEST_SUITE_P(Suite, Widget, ::testing::ValuesIn(WidgetCases), RowName());
#ifndef NORV_TESTS_NAMEDROWS_H
#define NORV_TESTS_NAMEDROWS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace norv::testing
{

// Fixture, made parameterised by Param.
template <typename Fixture, typename Param>
class WithParam : public Fixture, public ::testing::WithParamInterface<Param>
{
};

// Names each instance of a parameterised test after its row's name.
struct RowName
{
    template <typename TestInfo>
    std::string operator()(const TestInfo &testInfo) const
    {
        return testInfo.param.name;
    }
};

// GoogleTest prints a parameter (on a failure, and inside tuples of Combine)
// with the operator<< that argument-dependent lookup finds; without one it
// dumps the row's bytes. This one prints any row by its name.
template <typename Row>
auto operator<<(std::ostream &out, const Row &row) -> decltype(out << row.name)
{
    return out << row.name;
}

// Rows are mostly declared in a test file's unnamed namespace inside this
// one, where the lookup does not reach the operator above: this makes it a
// member of that namespace too, in every file that includes this header.
namespace
{
using norv::testing::operator<<;
} // namespace

} // namespace norv::testing

#endif
