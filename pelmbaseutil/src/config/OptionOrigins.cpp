#include "config/OptionOrigins.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace pelmbaseutil
{

namespace
{

struct TextOption
{
    std::string_view option;
    const std::string &(*of)(const DebugMgrOptions &options);
};

const TextOption kTextOptions[] = {
    {"destinationFile",
     [](const DebugMgrOptions &o) -> const std::string & { return o.destinationFile; }},
    {"file.folder", [](const DebugMgrOptions &o) -> const std::string & { return o.file.folder; }},
    {"syslog.target",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.target; }},
    {"syslog.appName",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.appName; }},
    {"syslog.tlsCaFile",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.tlsCaFile; }},
    {"syslog.tlsPeerName",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.tlsPeerName; }},
    {"syslog.tlsCertFile",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.tlsCertFile; }},
    {"syslog.tlsKeyFile",
     [](const DebugMgrOptions &o) -> const std::string & { return o.syslog.tlsKeyFile; }},
};

} // namespace

bool OptionOrigins::Apply(const OptionSetting &setting, std::string_view value,
                          DebugMgrOptions &options, const std::string &spelled)
{
    std::array<std::string, std::size(kTextOptions)> before;
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        before[i] = kTextOptions[i].of(options);
    }
    if (!ApplySetting(setting, value, options))
    {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        const TextOption &text = kTextOptions[i];
        if (text.of(options) == before[i])
        {
            continue;
        }
        origins_.erase(std::remove_if(origins_.begin(), origins_.end(),
                                      [&text](const Origin &origin)
                                      { return origin.option == text.option; }),
                       origins_.end());
        origins_.push_back(Origin{text.option, spelled, text.of(options)});
    }
    return true;
}

std::string OptionOrigins::Respelled(const std::string &refusal,
                                     const DebugMgrOptions &options) const
{
    const std::string_view option = std::string_view(refusal).substr(0, refusal.find(' '));
    const auto text =
        std::find_if(std::begin(kTextOptions), std::end(kTextOptions),
                     [option](const TextOption &known) { return known.option == option; });
    const auto origin =
        std::find_if(origins_.begin(), origins_.end(),
                     [option](const Origin &known) { return known.option == option; });
    if (text == std::end(kTextOptions) || origin == origins_.end() ||
        text->of(options) != origin->value)
    {
        return refusal;
    }
    return origin->spelled + refusal.substr(option.size());
}

} // namespace pelmbaseutil
