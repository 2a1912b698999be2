// The file modules of one session: which writer each name writes through,
// opened on the name's first trace.
#ifndef PELMBASEUTIL_FILEMODULES_H
#define PELMBASEUTIL_FILEMODULES_H

#include "base/ConcurrentStringTable.h"
#include "base/ForkSafe.h"
#include "destinations/file/BackgroundRecovery.h"
#include "destinations/file/BatchRecovery.h"
#include "destinations/file/LineWriter.h"
#include "destinations/file/LogFolder.h"
#include "destinations/file/OpenFileLimit.h"
#include "destinations/file/WriterList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmbaseutil
{

class FileModules
{
public:
    // Says that the file of a file module cannot be opened, and why.
    using CannotOpenReport = std::function<void(std::string_view name, const std::string &reason)>;

    // Files "<name>.log" in folderPath, which is opened now and, while it
    // cannot be, again at most once a second. New writers join writers.
    // What dead processes left in their batch buffers in the folder is
    // appended to their logs first (BatchRecovery), for at most a second;
    // RecoverTheRestInBackground goes on with what that left.
    FileModules(const std::string &folderPath, const FileSettings &settings,
                std::size_t maxOpenFiles, WriterList &writers, CannotOpenReport reportCannotOpen);

    // The writer of a plain file module name, opened on its first use. Names
    // whose files turn out to be one file (the default destination's file
    // among them) share one writer: one that holds that file open, at its own
    // name, when this name opens it. Null when the file cannot be opened now:
    // a failed open is tried again at most once a second, and the first
    // failure of a run of them is reported before any thread gets null for
    // it. The open runs under a lock of this name alone.
    LineWriter *ModuleWriter(std::string_view name);

    // What the recovery at start-up did, for the host to be told once.
    std::vector<RecoveryEvent> TakeRecoveryEvents() { return std::move(recoveryEvents_); }
    // Goes on with what the recovery at start-up left, on a thread of its
    // own (BackgroundRecovery), telling each event as it comes.
    void RecoverTheRestInBackground(std::function<void(RecoveryEvent)> tell);
    // Ends that after its current buffer, and waits for it.
    void StopRecovery() { background_.Stop(); }

    // The path of name's file, as its statistics name it; empty before the
    // first trace of name.
    std::string PathOf(std::string_view name);

    // Counts a line of name that reached no writer.
    void CountLost(std::string_view name);

    // Calls visit(path, counts) for each name that has no writer.
    template <typename Visit>
    void ForEachWithoutWriter(Visit &&visit)
    {
        names_.ForEach(
            [&](Entry &entry)
            {
                if (entry.writer.load(std::memory_order_acquire) == nullptr)
                {
                    const std::lock_guard<std::mutex> lock(entry.openMutex.Get());
                    visit(entry.path,
                          DestinationCounts{0, entry.linesLost.load(), entry.lastError});
                }
            });
    }

    // In the child of a fork: frees every lock from the parent's threads.
    void ResetAfterFork();

private:
    struct Entry
    {
        std::atomic<LineWriter *> writer{nullptr};
        ForkSafe<std::mutex> openMutex;
        // Below: under openMutex.
        std::int64_t nextOpenAttempt = 0;
        bool failureReported = false;
        std::string path;
        std::string lastError;
        std::atomic<std::uint64_t> linesLost{0};
    };

    std::shared_ptr<const LogFolder> Folder(std::int64_t now, std::string &failure);
    LineWriter *WriterOfOpenedFile(OpenedFile file, const std::string &fileName,
                                   const std::shared_ptr<const LogFolder> &folder);

    const std::string folderPath_;
    const FileSettings settings_;
    const CannotOpenReport reportCannotOpen_;
    WriterList &writers_;
    OpenFileLimit limit_;
    ConcurrentStringTable<Entry> names_;
    // Serialises finding a writer by its file and adding a new one.
    ForkSafe<std::mutex> identityMutex_;

    ForkSafe<std::mutex> folderMutex_;
    std::shared_ptr<const LogFolder> folder_;
    std::string folderFailure_;
    std::int64_t nextFolderAttempt_ = 0;
    std::vector<RecoveryEvent> recoveryEvents_;
    BuffersLeft buffersLeft_;
    // Last: it stops before the folder and settings it uses go.
    BackgroundRecovery background_;
};

} // namespace pelmbaseutil

#endif
