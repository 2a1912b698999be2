/*
 * Opens the default destination's file in steps: check the path, open its folder, open the file
 * within that folder, then hand a LineWriter to the session's list. Each step that fails returns
 * null with its reason in failure, and nothing is added to the list.
 */
#include "destinations/file/FileDestination.h"

#include "destinations/file/LineWriterDestination.h"
#include "destinations/file/LogFolder.h"
#include "format/StartRefusal.h"

#include <filesystem>
#include <utility>

namespace pelmbaseutil
{

std::unique_ptr<Destination> OpenFileDestination(const std::string &path,
                                                 const FileSettings &settings, WriterList &writers,
                                                 std::string &failure)
{
    const auto refused = [&failure, &path](std::string_view reason)
    {
        failure = StartRefusal("destinationFile", QuotedText(path), reason);
        return nullptr;
    };
    if (path.find('\0') != std::string::npos)
    {
        return refused("the path holds a zero byte");
    }
    // "logs/app.log" splits into folder "logs" and name "app.log"; "logs/" leaves an empty name
    // and is refused.
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..")
    {
        return refused("not a file name");
    }
    std::string reason;
    std::shared_ptr<const LogFolder> folder = LogFolder::Open(file.parent_path().string(), reason);
    if (folder == nullptr)
    {
        return refused(reason);
    }
    OpenedFile opened = folder->OpenForAppending(name, settings.fileMode);
    if (!opened.fd.IsOpen())
    {
        return refused(opened.failure);
    }
    // The list owns the writer and the destination only refers to it, so the list must outlive the
    // destination.
    LineWriter *writer = writers.Add(std::make_unique<LineWriter>(
        std::move(folder), name, std::move(opened), settings, nullptr));
    return std::make_unique<LineWriterDestination>(*writer);
}

} // namespace pelmbaseutil
