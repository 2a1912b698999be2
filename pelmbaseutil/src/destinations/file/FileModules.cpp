#include "destinations/file/FileModules.h"

#include "base/Clock.h"
#include "base/ForkExclusion.h"
#include "base/TestHooks.h"

#include <utility>

namespace pelmbaseutil
{

namespace
{
constexpr std::int64_t kRetryInterval = kNanosecondsPerSecond;
// How long InitDebugMgr recovers batch buffers before it goes on and leaves
// the rest to the background.
constexpr std::int64_t kStartRecoveryTime = kNanosecondsPerSecond;
} // namespace

FileModules::FileModules(const std::string &folderPath, const FileSettings &settings,
                         std::size_t maxOpenFiles, WriterList &writers,
                         CannotOpenReport reportCannotOpen)
    : folderPath_(folderPath), settings_(settings), reportCannotOpen_(std::move(reportCannotOpen)),
      writers_(writers), limit_(maxOpenFiles, writers)
{
    folder_ = LogFolder::Open(folderPath_, folderFailure_);
    if (folder_ != nullptr)
    {
        const std::int64_t deadline = MonotonicNanoseconds() + kStartRecoveryTime;
        int buffersTaken = 0;
        buffersLeft_ = RecoverBatches(
            *folder_, folder_->Names(), RecoverySettings{settings_.fileMode, settings_.lineStyle},
            [&]
            {
                return MonotonicNanoseconds() >= deadline ||
                       testhooks::StartRecoveryOutOfBuffers(++buffersTaken);
            },
            [this](RecoveryEvent event) { recoveryEvents_.push_back(std::move(event)); });
    }
}

void FileModules::RecoverTheRestInBackground(std::function<void(RecoveryEvent)> tell)
{
    background_.Start(folder_, RecoverySettings{settings_.fileMode, settings_.lineStyle},
                      std::move(buffersLeft_), std::move(tell));
}

std::shared_ptr<const LogFolder> FileModules::Folder(std::int64_t now, std::string &failure)
{
    const std::lock_guard<std::mutex> lock(folderMutex_.Get());
    // Between attempts callers get null and the failure of the last one, without touching the file
    // system.
    if (folder_ == nullptr && now >= nextFolderAttempt_)
    {
        folder_ = LogFolder::Open(folderPath_, folderFailure_);
        nextFolderAttempt_ = now + kRetryInterval;
    }
    failure = folderFailure_;
    return folder_;
}

LineWriter *FileModules::ModuleWriter(std::string_view name)
{
    Entry &entry = names_.Insert(name);
    if (LineWriter *writer = entry.writer.load(std::memory_order_acquire))
    {
        return writer;
    }
    const std::lock_guard<std::mutex> lock(entry.openMutex.Get());
    // Another thread may have opened the file while this one waited for the mutex.
    if (LineWriter *writer = entry.writer.load(std::memory_order_relaxed))
    {
        return writer;
    }
    const std::int64_t now = MonotonicNanoseconds();
    // After a failure at 5 s, calls before 6 s return null at once; the first one from 6 s on
    // tries again.
    if (now < entry.nextOpenAttempt)
    {
        return nullptr;
    }
    const ForkExclusionRegion noFork;
    const std::string fileName = std::string(name) + ".log";
    std::string failure;
    const std::shared_ptr<const LogFolder> folder = Folder(now, failure);
    // Set even when the folder is missing, so that PathOf can name the file that could not be
    // opened.
    entry.path = folder != nullptr ? folder->PathOf(fileName) : folderPath_ + "/" + fileName;
    OpenedFile file;
    if (folder != nullptr)
    {
        limit_.MakeRoom(nullptr);
        file = folder->OpenForAppending(fileName, settings_.fileMode);
        failure = file.failure;
    }
    if (!file.fd.IsOpen())
    {
        entry.nextOpenAttempt = now + kRetryInterval;
        entry.lastError = "cannot open: " + failure;
        // Told once per name, however many retries fail. The callback runs with openMutex held, so
        // it must not call ModuleWriter or PathOf for this name.
        if (!entry.failureReported)
        {
            entry.failureReported = true;
            reportCannotOpen_(name, failure);
        }
        return nullptr;
    }
    LineWriter *writer = WriterOfOpenedFile(std::move(file), fileName, folder);
    // Pairs with the acquire load above: a thread that sees the pointer sees a fully built writer.
    entry.writer.store(writer, std::memory_order_release);
    return writer;
}

LineWriter *FileModules::WriterOfOpenedFile(OpenedFile file, const std::string &fileName,
                                            const std::shared_ptr<const LogFolder> &folder)
{
    const std::lock_guard<std::mutex> lock(identityMutex_.Get());
    LineWriter *same = nullptr;
    writers_.ForEach(
        [&](LineWriter &writer)
        {
            if (same == nullptr && writer.HoldsAtItsName(file.identity))
            {
                same = &writer;
            }
        });
    if (same != nullptr)
    {
        // The descriptor just opened closes with file: one writer per file,
        // so that their lines keep their order and share one buffer.
        return same;
    }
    return writers_.Add(
        std::make_unique<LineWriter>(folder, fileName, std::move(file), settings_, &limit_));
}

std::string FileModules::PathOf(std::string_view name)
{
    Entry *entry = names_.Find(name);
    if (entry == nullptr)
    {
        return {};
    }
    // The path is copied under the lock because a retry in ModuleWriter may be assigning it.
    const std::lock_guard<std::mutex> lock(entry->openMutex.Get());
    return entry->path;
}

void FileModules::CountLost(std::string_view name)
{
    // A name that ModuleWriter has never seen has no entry, and its loss is not counted here.
    if (Entry *entry = names_.Find(name))
    {
        entry->linesLost.fetch_add(1, std::memory_order_relaxed);
    }
}

void FileModules::ResetAfterFork()
{
    names_.ResetAfterFork();
    names_.ForEach([](Entry &entry) { entry.openMutex.ResetAfterFork(); });
    identityMutex_.ResetAfterFork();
    folderMutex_.ResetAfterFork();
    background_.ForgetAfterFork();
}

} // namespace pelmbaseutil
