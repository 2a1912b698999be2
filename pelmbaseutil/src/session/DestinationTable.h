// The one place that knows each form of a destination: its spelling in the
// settings ("stderr", "file:<path>", "syslog:<target>", "journal"), and which
// destination each file-module route names, how a setting's
// argument sets the options, and how a session opens it. Adding a
// destination is adding its folder under destinations/ and a row here.
#ifndef PELMBASEUTIL_DESTINATIONTABLE_H
#define PELMBASEUTIL_DESTINATIONTABLE_H

#include "destinations/Destination.h"
#include "destinations/file/LineWriter.h"
#include "destinations/file/WriterList.h"

#include "pelmbaseutil/DebugMgrOptions.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

// What opening a destination needs besides the options.
struct DestinationContext
{
    const DebugMgrOptions &options;
    // The session's files' settings, its lines' style among them.
    const FileSettings &fileSettings;
    // The style of standard error, decided once at start-up.
    const LineStyle &standardErrorStyle;
    // The session's line writers, which a destination that writes through
    // one joins.
    WriterList &writers;
};

struct DestinationForm
{
    TraceDestination destination;
    // "stderr"; "file:" for a form with an argument.
    std::string_view spelling;
    // How the form shows in help and warnings: "file:<path>".
    std::string_view shown;
    // Null for a bare keyword; otherwise sets the options from the text
    // after the spelling, false for one it cannot use.
    bool (*applyArgument)(std::string_view argument, DebugMgrOptions &options);
    // Null, with the reason in failure (format/StartRefusal.h), when it
    // cannot be opened.
    std::unique_ptr<Destination> (*open)(const DestinationContext &context, std::string &failure);
};

// Every form, in the order help lists them.
struct DestinationForms
{
    const DestinationForm *first;
    const DestinationForm *last;
    const DestinationForm *begin() const { return first; }
    const DestinationForm *end() const { return last; }
};
DestinationForms AllDestinationForms();

// Sets the destination from a setting's value; false for a value that is no
// form.
bool ApplyDestinationForm(std::string_view value, DebugMgrOptions &options);

// Sets the syslog target from a target that the syslog client can parse, so
// that a bad one is ignored by the settings rather than making InitDebugMgr
// fail: for "syslog:<target>" and the setting SYSLOG_TARGET.
bool ApplySyslogTarget(std::string_view target, DebugMgrOptions &options);

// "stderr, stdout, discard, file:<path>, syslog, syslog:<target> or journal"
std::string DestinationFormsList();

// Whether file modules' traces reach their files by route, or only the
// route's destination (no file is opened then).
bool RouteWritesFiles(FileModuleRoute route);

// The destinations of one session, each once: the default one first, then
// the one that file modules' traces travel to as well, when that is another.
struct SessionDestinations
{
    std::vector<std::unique_ptr<Destination>> all;
    Destination *primary = nullptr;
    // Null when file modules' traces go to their files only.
    Destination *moduleCopy = nullptr;
};

// Opens the default destination and the file modules' route of
// context.options; false, with the reason in failure, when one cannot be.
bool OpenDestinations(const DestinationContext &context, SessionDestinations &destinations,
                      std::string &failure);

} // namespace pelmbaseutil

#endif
