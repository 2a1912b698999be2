/*
 * Maps destination settings to the code that opens them, through the single table kForms.
 * ApplyDestinationForm matches a setting's text against the rows and records the choice in the
 * options; OpenDestinations later looks the choice up by its enum value and calls that row's
 * opener. A session ends up with one or two destinations: the default one and, when file modules
 * are routed to syslog or the journal, that one too, shared if both are the same.
 */
#include "session/DestinationTable.h"

#include "destinations/discard/DiscardDestination.h"
#include "destinations/file/FileDestination.h"
#include "destinations/journal/JournalDestination.h"
#include "destinations/stream/StreamDestination.h"
#include "destinations/syslog/SyslogDestination.h"
#include "destinations/syslog/SyslogTarget.h"
#include "format/StartRefusal.h"

#include <iterator>

namespace pelmbaseutil
{

namespace
{

// Takes the failure string without using it, because each opener must fit the function pointer in
// DestinationForm.
std::unique_ptr<Destination> OpenStandardErrorForm(const DestinationContext &context, std::string &)
{
    return OpenStandardError(context.standardErrorStyle, context.writers);
}

std::unique_ptr<Destination> OpenStandardOutputForm(const DestinationContext &context,
                                                    std::string &)
{
    return OpenStandardOutput(context.fileSettings.lineStyle, context.writers);
}

std::unique_ptr<Destination> OpenDiscardForm(const DestinationContext &context, std::string &)
{
    return std::make_unique<DiscardDestination>(context.standardErrorStyle);
}

std::unique_ptr<Destination> OpenFileForm(const DestinationContext &context, std::string &failure)
{
    return OpenFileDestination(context.options.destinationFile, context.fileSettings,
                               context.writers, failure);
}

std::unique_ptr<Destination> OpenSyslogForm(const DestinationContext &context, std::string &)
{
    return SyslogDestination::Open(context.options, context.standardErrorStyle);
}

std::unique_ptr<Destination> OpenJournalForm(const DestinationContext &context, std::string &)
{
    return JournalDestination::Open(context.options, context.standardErrorStyle);
}

bool ApplyDestinationFile(std::string_view path, DebugMgrOptions &options)
{
    options.destinationFile = std::string(path);
    return true;
}

// Two rows share TraceDestination::Syslog, and a lookup by enum value finds just the first, so
// both must name the same opener. The target reaches it through the options, not through the row.
constexpr DestinationForm kForms[] = {
    {TraceDestination::StandardError, "stderr", "stderr", nullptr, OpenStandardErrorForm},
    {TraceDestination::StandardOutput, "stdout", "stdout", nullptr, OpenStandardOutputForm},
    {TraceDestination::Discard, "discard", "discard", nullptr, OpenDiscardForm},
    {TraceDestination::File, "file:", "file:<path>", ApplyDestinationFile, OpenFileForm},
    {TraceDestination::Syslog, "syslog", "syslog", nullptr, OpenSyslogForm},
    {TraceDestination::Syslog, "syslog:", "syslog:<target>", ApplySyslogTarget, OpenSyslogForm},
    {TraceDestination::Journal, "journal", "journal", nullptr, OpenJournalForm},
};

// The destination each FileModuleRoute but File names.
TraceDestination RouteDestination(FileModuleRoute route)
{
    // File also yields Syslog here, so a caller has to rule File out before relying on the result.
    return route == FileModuleRoute::FileAndJournal || route == FileModuleRoute::Journal
               ? TraceDestination::Journal
               : TraceDestination::Syslog;
}

// Null for a value outside the table, such as an integer cast to the enum.
const DestinationForm *FormOf(TraceDestination destination)
{
    for (const DestinationForm &form : kForms)
    {
        if (form.destination == destination)
        {
            return &form;
        }
    }
    return nullptr;
}

} // namespace

bool ApplySyslogTarget(std::string_view target, DebugMgrOptions &options)
{
    // Parsed only as a test: the options keep the text itself, and stay untouched when it is
    // refused.
    if (!ParseSyslogTarget(target))
    {
        return false;
    }
    options.syslog.target = std::string(target);
    return true;
}

DestinationForms AllDestinationForms()
{
    return DestinationForms{std::begin(kForms), std::end(kForms)};
}

bool ApplyDestinationForm(std::string_view value, DebugMgrOptions &options)
{
    for (const DestinationForm &form : kForms)
    {
        const bool takesArgument = form.applyArgument != nullptr;
        if (!takesArgument && value == form.spelling)
        {
            options.destination = form.destination;
            return true;
        }
        // The size test demands a non-empty argument, so "file:" alone matches no row. "syslog:x"
        // skips the bare "syslog" row, which needs an exact match, and passes "x" to
        // ApplySyslogTarget.
        if (takesArgument && value.size() > form.spelling.size() &&
            value.substr(0, form.spelling.size()) == form.spelling)
        {
            // The destination is set only after the argument is accepted, so a refused value
            // leaves the earlier choice standing.
            if (!form.applyArgument(value.substr(form.spelling.size()), options))
            {
                return false;
            }
            options.destination = form.destination;
            return true;
        }
    }
    return false;
}

std::string DestinationFormsList()
{
    std::string list;
    for (const DestinationForm *form = std::begin(kForms); form != std::end(kForms); ++form)
    {
        // With three rows a, b and c this gives "a, b or c": nothing before the first, " or "
        // before the last.
        list.append(form == std::begin(kForms)     ? ""
                    : form + 1 == std::end(kForms) ? " or "
                                                   : ", ")
            .append(form->shown);
    }
    return list;
}

bool RouteWritesFiles(FileModuleRoute route)
{
    return route != FileModuleRoute::Syslog && route != FileModuleRoute::Journal;
}

bool OpenDestinations(const DestinationContext &context, SessionDestinations &destinations,
                      std::string &failure)
{
    const DebugMgrOptions &options = context.options;
    // The route's destination is opened first, so that its refusal is the
    // one said when both would refuse.
    std::unique_ptr<Destination> moduleCopy;
    const TraceDestination routeDestination = RouteDestination(options.file.moduleRoute);
    if (options.file.moduleRoute != FileModuleRoute::File)
    {
        // The lookup cannot give null here, since RouteDestination returns only Journal or Syslog
        // and both have rows.
        moduleCopy = FormOf(routeDestination)->open(context, failure);
        if (moduleCopy == nullptr)
        {
            return false;
        }
    }
    const DestinationForm *form = FormOf(options.destination);
    if (form == nullptr)
    {
        failure = StartRefusal("destination", std::to_string(static_cast<int>(options.destination)),
                               "not StandardError, StandardOutput, Discard, File, Syslog or "
                               "Journal");
        return false;
    }
    destinations.moduleCopy = moduleCopy.get();
    // One object then serves both roles, so it is opened once and listed once. With destination
    // Journal and route FileAndJournal, primary and moduleCopy point to the same journal
    // destination.
    if (moduleCopy != nullptr && options.destination == routeDestination)
    {
        destinations.primary = moduleCopy.get();
        destinations.all.push_back(std::move(moduleCopy));
        return true;
    }
    std::unique_ptr<Destination> primary = form->open(context, failure);
    if (primary == nullptr)
    {
        return false;
    }
    // Taken before the move; the plain pointer stays valid because moving a unique_ptr, or growing
    // the vector, does not move the destination itself.
    destinations.primary = primary.get();
    destinations.all.push_back(std::move(primary));
    if (moduleCopy != nullptr)
    {
        destinations.all.push_back(std::move(moduleCopy));
    }
    return true;
}

} // namespace pelmbaseutil
