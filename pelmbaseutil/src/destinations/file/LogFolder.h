// The folders the manager writes in, and how it opens a file there.
//
// Every file is opened relative to a descriptor of its folder taken at
// start-up, never by a path, so that a folder renamed or replaced by a
// symbolic link later does not move where lines go. A file is only written
// when it is a regular file with a single link, reached without following a
// symbolic link: a link planted at its name cannot make the manager write
// anywhere else, a FIFO cannot block it, a device cannot receive its lines.
#ifndef PELMBASEUTIL_LOGFOLDER_H
#define PELMBASEUTIL_LOGFOLDER_H

#include "base/UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelmbaseutil
{

// Which file a descriptor reaches: two names that reach one file have one
// identity.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

FileIdentity IdentityOf(const struct stat &status);

// Why the manager may not open the file status describes: empty when it is a
// regular file with a single link (and, with ownOnly, of the process's user).
std::string RefusalOf(const struct stat &status, bool ownOnly);

// A file opened for appending, or the reason it was not.
struct OpenedFile
{
    UniqueFd fd;
    FileIdentity identity;
    std::uint64_t size = 0;
    // Empty when fd is open.
    std::string failure;
};

class LogFolder
{
public:
    // The folder at path (empty: the current folder), or null with the reason
    // in failure. The path may pass through symbolic links: it is the host's
    // own setting, resolved once, now.
    static std::shared_ptr<const LogFolder> Open(const std::string &path, std::string &failure);

    // Opens name (a plain file name) for appending, creating it with mode
    // (less the process's umask) when it is missing. Never blocks on the file
    // and never follows a symbolic link; the descriptor is closed on exec.
    // With alsoForReading it can pread too.
    OpenedFile OpenForAppending(const std::string &name, mode_t mode,
                                bool alsoForReading = false) const;

    // Opens name (a plain file name) for reading and writing, as
    // OpenForAppending does, creating it with mode when create; refuses a
    // file another user owns, so that no one can plant lines to be recovered.
    // A file that is there already is looked at before it is opened: what is
    // refused (a FIFO, a device, another name of a file elsewhere) is never
    // opened, so that nothing of it changes; without create, a name with
    // nothing at it leaves failure empty. identity, when given, is set to the
    // file's.
    UniqueFd OpenForUpdate(const std::string &name, mode_t mode, bool create, std::string &failure,
                           FileIdentity *identity = nullptr) const;

    // The names of the entries in this folder.
    std::vector<std::string> Names() const;

    // The identity (and, with size, the size) of the file now at name,
    // without following a link; false when there is none.
    bool IdentityAt(const std::string &name, FileIdentity &identity,
                    std::uint64_t *size = nullptr) const;
    // What is at name, without following a link; false with errno set when
    // there is nothing.
    bool StatusAt(const std::string &name, struct stat &status) const;

    // Renames from to to in this folder, replacing to. False with errno set
    // when it failed; a missing from is no failure when missingIsFine.
    bool Rename(const std::string &from, const std::string &to, bool missingIsFine) const;

    // Removes name from this folder. False with errno set when it failed; a
    // missing name is no failure.
    bool Remove(const std::string &name) const;

    // Makes the folder's entries durable (fsync): a new name, a removal.
    // False with errno set when it failed.
    bool Sync() const;

    // The path of name in this folder, for messages.
    std::string PathOf(const std::string &name) const;

private:
    LogFolder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    UniqueFd fd_;
    std::string path_;
};

} // namespace pelmbaseutil

#endif
