/*
 * A constant table pairs each setting's name with a text of what it expects and a function that
 * parses a value and stores it in DebugMgrOptions. ApplySetting turns away values that no setting
 * takes and hands the others to the row's function. A row is reached by walking AllOptionSettings
 * or by its key through SettingOfFileKey. Its one name serves both sources: with a prefix it is an
 * environment variable, in lower case a key of the settings file. A new row is therefore known to
 * both, and to the lists of names built from the table.
 */
#include "config/OptionSettings.h"

#include "config/OptionRules.h"
#include "config/SettingValues.h"
#include "destinations/syslog/SyslogClientOptions.h"
#include "destinations/syslog/SyslogPriority.h"
#include "destinations/syslog/SyslogTarget.h"
#include "format/QuotedForLine.h"
#include "session/DestinationTable.h"

#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>

namespace pelmbaseutil
{

namespace
{

// The member kMember of the group kGroup of options ("&DebugMgrOptions::file,
// &FileOptions::maxFiles"), or with kMember nullptr the option kGroup itself
// ("&DebugMgrOptions::crashReport"): one row per setting, wherever its option
// lives.
template <auto kGroup, auto kMember>
auto &MemberOf(DebugMgrOptions &options)
{
    // This has to be if constexpr: applying .* to nullptr does not compile, so the branch not
    // taken must be discarded. Both branches return a reference into options, which callers assign
    // through.
    if constexpr (kMember == nullptr)
    {
        return options.*kGroup;
    }
    else
    {
        return (options.*kGroup).*kMember;
    }
}

// Sets the member from a whole number from kMinimum to kMaximum.
template <auto kGroup, auto kMember, std::uint64_t kMinimum, std::uint64_t kMaximum>
bool ApplyNumber(std::string_view value, DebugMgrOptions &options)
{
    std::uint64_t number = 0;
    // The parser is given the upper bound, and the lower one is tested here: 0 for MAX_OPEN_FILES
    // is turned away as less than 1. The number is held in a local until both have passed, so a
    // refused value leaves the member as it was.
    if (!ParseWholeNumber(value, kMaximum, number) || number < kMinimum)
    {
        return false;
    }
    auto &member = MemberOf<kGroup, kMember>(options);
    // decltype of a reference variable is a reference type; without it, the cast is to the
    // member's own type, whichever integer that is.
    member = static_cast<std::remove_reference_t<decltype(member)>>(number);
    return true;
}

// Sets the member from a byte count no greater than kMaximum.
template <auto kGroup, auto kMember, std::uint64_t kMaximum>
bool ApplyBytes(std::string_view value, DebugMgrOptions &options)
{
    std::uint64_t bytes = 0;
    // The bound is tested after the suffix has been worked out: 65M is 68157440 bytes, over the
    // 67108864 that BATCH_BYTES allows. With kNoMaximum this comparison cannot fail.
    if (!ParseByteCount(value, bytes) || bytes > kMaximum)
    {
        return false;
    }
    auto &member = MemberOf<kGroup, kMember>(options);
    member = static_cast<std::remove_reference_t<decltype(member)>>(bytes);
    return true;
}

// Sets the member, a text, to the value as it is.
template <auto kGroup, auto kMember>
bool ApplyText(std::string_view value, DebugMgrOptions &options)
{
    // The text is copied, so the caller's buffer need not outlive the options. Nothing is checked
    // here, not even whether a named file exists.
    MemberOf<kGroup, kMember>(options) = std::string(value);
    return true;
}

// A member that holds one of a few choices, each with its spelling.
template <typename Choice>
struct Spelling
{
    std::string_view text;
    Choice choice;
};

// Looks for the value among kSpellings, comparing exactly: "json" is found, "JSON" is not. The
// array is a template argument by reference, so it must have static storage, as the ones below
// have. Several spellings may stand for one choice, and without a match the member stays
// unchanged.
template <auto kGroup, auto kMember, const auto &kSpellings>
bool ApplyChoice(std::string_view value, DebugMgrOptions &options)
{
    for (const auto &spelling : kSpellings)
    {
        if (value == spelling.text)
        {
            MemberOf<kGroup, kMember>(options) = spelling.choice;
            return true;
        }
    }
    return false;
}

constexpr Spelling<LineFormat> kLineFormats[] = {{"text", LineFormat::Text},
                                                 {"json", LineFormat::JsonLines}};
constexpr Spelling<TimeZone> kTimeZones[] = {{"local", TimeZone::Local}, {"utc", TimeZone::Utc}};
constexpr Spelling<bool> kSwitches[] = {{"true", true}, {"false", false}, {"yes", true},
                                        {"no", false},  {"on", true},     {"off", false},
                                        {"1", true},    {"0", false}};
constexpr Spelling<SyslogFormat> kSyslogFormats[] = {{"auto", SyslogFormat::Auto},
                                                     {"local", SyslogFormat::Rfc3164Local},
                                                     {"rfc5424", SyslogFormat::Rfc5424}};
constexpr Spelling<BatchBufferKind> kBatchBuffers[] = {{"mapped", BatchBufferKind::Mapped},
                                                       {"memory", BatchBufferKind::Memory}};
constexpr Spelling<FileModuleRoute> kRoutes[] = {{"file", FileModuleRoute::File},
                                                 {"file+syslog", FileModuleRoute::FileAndSyslog},
                                                 {"syslog", FileModuleRoute::Syslog}};

// The facility is stored only when the name is known, so a misspelt one keeps the earlier
// facility.
bool ApplySyslogFacility(std::string_view value, DebugMgrOptions &options)
{
    const std::optional<SyslogFacility> facility = ParseSyslogFacility(value);
    if (!facility)
    {
        return false;
    }
    options.syslog.facility = *facility;
    return true;
}

// Uses the same test as RefusalOf, so a name accepted here is not refused when the session starts.
bool ApplySyslogAppName(std::string_view value, DebugMgrOptions &options)
{
    if (!IsSyslogAppName(value))
    {
        return false;
    }
    options.syslog.appName = std::string(value);
    return true;
}

// All 64 bits set, the largest value the type holds: a row with this maximum has no bound of its
// own.
constexpr std::uint64_t kNoMaximum = ~std::uint64_t{0};

// Each row holds the name without prefix, in capitals, then the expected form shown to users, then
// the function that applies a value. The bounds in the texts are written by hand and must agree
// with the constants passed to the templates beside them. The order of the rows is the order in
// which the environment's settings are applied and the names are listed.
constexpr OptionSetting kSettings[] = {
    {"DESTINATION",
     "stderr, stdout, discard, file:<path>, syslog or syslog:<target> (a target as for "
     "NORV_TRACE_SYSLOG_TARGET)",
     ApplyDestinationForm},
    {"FOLDER", "the folder of the file modules",
     [](std::string_view value, DebugMgrOptions &options)
     {
         options.file.folder = std::string(value);
         return true;
     }},
    {"LEVEL",
     "levels (error, warning, info) separated by commas, each alone or after "
     "\"<pattern>=\", such as warning,Billing_*=info",
     [](std::string_view value, DebugMgrOptions &options)
     {
         // Parsed into a list of its own first, so that a refused value adds no pattern and leaves
         // the minimum alone.
         LevelList list;
         if (!ParseLevelList(value, list))
         {
             return false;
         }
         // Patterns are added behind those already there, so a second LEVEL, say from another
         // source, extends the first instead of replacing it.
         options.levels.patterns.insert(options.levels.patterns.end(), list.patterns.begin(),
                                        list.patterns.end());
         // The minimum changes only when the list has a level standing alone:
         // "warning,Billing_*=info" sets it to warning, while "Billing_*=info" keeps the earlier
         // one.
         options.levels.minimum = list.minimum.value_or(options.levels.minimum);
         return true;
     }},
    {"FILE_MODE", "octal permissions from 0 to 0777, such as 0640",
     [](std::string_view value, DebugMgrOptions &options)
     { return ParseFileMode(value, options.file.mode); }},
    {"BATCH_BYTES", "a number of bytes up to 64M, optionally with K, M or G, such as 64K",
     ApplyBytes<&DebugMgrOptions::file, &FileOptions::batchBytes, kMaxBatchBytes>},
    {"BATCH_BUFFER", "mapped or memory",
     ApplyChoice<&DebugMgrOptions::file, &FileOptions::batchBuffer, kBatchBuffers>},
    {"MAX_OPEN_FILES", "a whole number from 1",
     ApplyNumber<&DebugMgrOptions::file, &FileOptions::maxOpenFiles, 1, kNoMaximum>},
    {"MAX_FILE_BYTES", "a number of bytes, optionally with K, M or G, such as 100M",
     ApplyBytes<&DebugMgrOptions::file, &FileOptions::maxFileBytes, kNoMaximum>},
    {"MAX_FILES", "a whole number from 0 to 1000",
     ApplyNumber<&DebugMgrOptions::file, &FileOptions::maxFiles, 0, kMaxKeptFiles>},
    {"FORMAT", "text or json",
     ApplyChoice<&DebugMgrOptions::line, &LineOptions::format, kLineFormats>},
    {"TIME", "local or utc",
     ApplyChoice<&DebugMgrOptions::line, &LineOptions::timeZone, kTimeZones>},
    {"TIME_MICROSECONDS", "true or false (or yes, no, on, off, 1, 0)",
     ApplyChoice<&DebugMgrOptions::line, &LineOptions::timeMicroseconds, kSwitches>},
    {"TIME_OFFSET", "true or false (or yes, no, on, off, 1, 0)",
     ApplyChoice<&DebugMgrOptions::line, &LineOptions::timeOffset, kSwitches>},
    {"RECENT_LINES", "a whole number from 0 to 10000",
     ApplyNumber<&DebugMgrOptions::line, &LineOptions::recentLines, 0, kMaxRecentLines>},
    {"SYSLOG_TARGET", kSyslogTargetForms, ApplySyslogTarget},
    {"SYSLOG_FACILITY",
     "kern, user, mail, daemon, auth, syslog, lpr, news, uucp, cron, "
     "authpriv, ftp or local0 to local7",
     ApplySyslogFacility},
    {"SYSLOG_APP_NAME", "at most 48 printable ASCII characters without blanks", ApplySyslogAppName},
    {"SYSLOG_FORMAT", "auto, local or rfc5424",
     ApplyChoice<&DebugMgrOptions::syslog, &SyslogOptions::format, kSyslogFormats>},
    {"SYSLOG_QUEUE_LINES", "a whole number from 1 to 1000000",
     ApplyNumber<&DebugMgrOptions::syslog, &SyslogOptions::queueLines, 1, kMaxSyslogQueueLines>},
    {"SYSLOG_TLS_CA_FILE", "a file of CA certificates (PEM) that a TLS collector's must chain to",
     ApplyText<&DebugMgrOptions::syslog, &SyslogOptions::tlsCaFile>},
    {"SYSLOG_TLS_PEER_NAME", "the name or IP address a TLS collector's certificate must carry",
     ApplyText<&DebugMgrOptions::syslog, &SyslogOptions::tlsPeerName>},
    {"SYSLOG_TLS_CERT_FILE", "a file of the client's certificate (PEM), for mutual TLS",
     ApplyText<&DebugMgrOptions::syslog, &SyslogOptions::tlsCertFile>},
    {"SYSLOG_TLS_KEY_FILE", "a file of the client certificate's key (PEM), for mutual TLS",
     ApplyText<&DebugMgrOptions::syslog, &SyslogOptions::tlsKeyFile>},
    {"FILE_MODULE_ROUTE", "file, file+syslog or syslog",
     ApplyChoice<&DebugMgrOptions::file, &FileOptions::moduleRoute, kRoutes>},
    {"CRASH_REPORT", "true or false (or yes, no, on, off, 1, 0)",
     ApplyChoice<&DebugMgrOptions::crashReport, nullptr, kSwitches>},
};

} // namespace

// The rows point into the constant table, so they stay valid for as long as the program runs and
// need no release.
OptionSettingRows AllOptionSettings()
{
    return OptionSettingRows{std::begin(kSettings), std::end(kSettings)};
}

std::string EnvironmentVariableOf(const OptionSetting &setting)
{
    return std::string(kEnvironmentPrefix).append(setting.name);
}

// MAX_FILES becomes max_files; the underscores stay.
std::string FileKeyOf(const OptionSetting &setting)
{
    std::string key(setting.name);
    for (char &c : key)
    {
        // tolower is defined only for values of unsigned char and EOF, hence the cast before the
        // call.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// The comparison is exact, so a key in capitals finds nothing. The result points into the table
// and is not the caller's to delete; it is nullptr for an unknown key.
const OptionSetting *SettingOfFileKey(std::string_view key)
{
    for (const OptionSetting &setting : kSettings)
    {
        if (FileKeyOf(setting) == key)
        {
            return &setting;
        }
    }
    return nullptr;
}

std::string FileKeysList()
{
    std::string list;
    for (const OptionSetting &setting : kSettings)
    {
        // The separator goes in front of every key but the first: "destination, folder, level" and
        // so on.
        list.append(list.empty() ? "" : ", ").append(FileKeyOf(setting));
    }
    return list;
}

// The limit on the length keeps a long value from filling the warning that shows it.
std::string ShownValue(std::string_view value)
{
    return QuotedForLine(value, kShownValueBytes);
}

// The tests run from left to right, so no row's function sees an empty value or one with a NUL
// byte. A setting therefore cannot clear a text option, and a path cannot be cut short at a NUL
// when it reaches the C library. False means that the value was not accepted; the caller words the
// warning.
bool ApplySetting(const OptionSetting &setting, std::string_view value, DebugMgrOptions &options)
{
    return !value.empty() && value.find('\0') == std::string_view::npos &&
           setting.apply(value, options);
}

} // namespace pelmbaseutil
