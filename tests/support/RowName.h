// Names each instance of a parameterised test after its row's name member.
#ifndef NORV_TESTS_ROWNAME_H
#define NORV_TESTS_ROWNAME_H

#include <string>

namespace norv::testing
{

struct RowName
{
    template <typename TestInfo>
    std::string operator()(const TestInfo &testInfo) const
    {
        return testInfo.param.name;
    }
};

} // namespace norv::testing

#endif
