// Reaches the kit's private line composer, which no public member calls.
// Taking a member's address in an explicit instantiation is exempt from
// access checking, which lets the test name it without changing the class.
#ifndef NORV_TESTS_KITPRIVATEACCESS_H
#define NORV_TESTS_KITPRIVATEACCESS_H

#include <norv/DebugKit.h>

#include <string>

namespace norv::testing
{

struct GetOutputStringMember
{
    using type = void (CDebugKit::*)(const std::string &, const std::string &, std::string &) const;
    friend type MemberPointer(GetOutputStringMember);
};

template <typename Tag, typename Tag::type Pointer>
struct PrivateMemberAccess
{
    friend typename Tag::type MemberPointer(Tag) { return Pointer; }
};

template struct PrivateMemberAccess<GetOutputStringMember, &CDebugKit::GetOutputString>;

inline void GetOutputString(const CDebugKit &kit, const std::string &message,
                            const std::string &leadingText, std::string &output)
{
    (kit.*MemberPointer(GetOutputStringMember{}))(message, leadingText, output);
}

} // namespace norv::testing

#endif
