// Where the text options that a start may refuse were given, so that the
// refusal names each as its caller spelled it (format/StartRefusal.h): one
// set in code by its member path ("syslog.tlsCertFile"), one a variable gave
// by the variable's name ("NORV_TRACE_SYSLOG_TLS_CERT_FILE"), one a settings
// file gave by the file, the line's number and its key
// ("\"/etc/billing/trace.conf\" line 4, syslog_tls_cert_file"). The text
// options are the ones followed: the other values a setting gives are held
// to the rules of config/OptionRules.h as it is read, so no start refuses
// them.
#ifndef PELMBASEUTIL_OPTIONORIGINS_H
#define PELMBASEUTIL_OPTIONORIGINS_H

#include "config/OptionSettings.h"
#include "pelmbaseutil/DebugMgrOptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

class OptionOrigins
{
public:
    // Applies value through setting (ApplySetting), and records the followed
    // options it changed as given by spelled.
    bool Apply(const OptionSetting &setting, std::string_view value, DebugMgrOptions &options,
               const std::string &spelled);

    // refusal, of options, with its option (the words before its first
    // blank) named as it was given when it still holds what was given.
    std::string Respelled(const std::string &refusal, const DebugMgrOptions &options) const;

private:
    struct Origin
    {
        std::string_view option;
        std::string spelled;
        std::string value;
    };
    // At most one for each option, the latest.
    std::vector<Origin> origins_;
};

} // namespace pelmbaseutil

#endif
