#include "destinations/file/LogFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmbaseutil
{

namespace
{

std::string ErrorText(int error)
{
    return std::strerror(error);
}

} // namespace

// Inode numbers are unique only within one device, so both are needed to tell files apart.
FileIdentity IdentityOf(const struct stat &status)
{
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

std::string RefusalOf(const struct stat &status, bool ownOnly)
{
    if (S_ISLNK(status.st_mode))
    {
        return "it is a symbolic link";
    }
    if (!S_ISREG(status.st_mode))
    {
        return "it is not a regular file";
    }
    if (status.st_nlink != 1)
    {
        // A second name of the file may lie outside the folder.
        return "it has " + std::to_string(status.st_nlink) + " links";
    }
    if (ownOnly && status.st_uid != ::geteuid())
    {
        return "it belongs to user " + std::to_string(status.st_uid);
    }
    return {};
}

std::shared_ptr<const LogFolder> LogFolder::Open(const std::string &path, std::string &failure)
{
    // The C library would end the path at the zero byte: another folder.
    if (path.find('\0') != std::string::npos)
    {
        failure = "the path holds a zero byte";
        return nullptr;
    }
    // open fails on an empty path, so it is taken as the current folder; PathOf then gives "./"
    // and the name.
    const std::string opened = path.empty() ? "." : path;
    UniqueFd fd(::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen())
    {
        failure = "cannot open the folder " + opened + ": " + ErrorText(errno);
        return nullptr;
    }
    return std::shared_ptr<const LogFolder>(new LogFolder(std::move(fd), opened));
}

OpenedFile LogFolder::OpenForAppending(const std::string &name, mode_t mode,
                                       bool alsoForReading) const
{
    OpenedFile file;
    // O_NONBLOCK: opening a FIFO without a reader fails at once instead of
    // waiting for one, and one with a reader is refused below. O_NOCTTY: a
    // terminal planted at the name does not become the process's.
    UniqueFd fd(::openat(fd_.Get(), name.c_str(),
                         (alsoForReading ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW |
                             O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                         mode));
    if (!fd.IsOpen())
    {
        file.failure = errno == ELOOP ? "it is a symbolic link" : ErrorText(errno);
        return file;
    }
    struct stat status
    {
    };
    if (::fstat(fd.Get(), &status) != 0)
    {
        file.failure = ErrorText(errno);
        return file;
    }
    file.failure = RefusalOf(status, false);
    if (!file.failure.empty())
    {
        return file;
    }
    file.fd = std::move(fd);
    file.identity = IdentityOf(status);
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

UniqueFd LogFolder::OpenForUpdate(const std::string &name, mode_t mode, bool create,
                                  std::string &failure, FileIdentity *identity) const
{
    struct stat before
    {
    };
    if (!create)
    {
        if (!StatusAt(name, before))
        {
            failure = errno == ENOENT ? "" : ErrorText(errno);
            return UniqueFd();
        }
        failure = RefusalOf(before, true);
        if (!failure.empty())
        {
            return UniqueFd();
        }
    }
    UniqueFd fd(::openat(fd_.Get(), name.c_str(),
                         O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                             (create ? O_CREAT | O_EXCL : 0),
                         mode));
    if (!fd.IsOpen())
    {
        failure = errno == ELOOP               ? "it is a symbolic link"
                  : !create && errno == ENOENT ? ""
                                               : ErrorText(errno);
        return fd;
    }
    struct stat status
    {
    };
    if (::fstat(fd.Get(), &status) != 0)
    {
        failure = ErrorText(errno);
        return UniqueFd();
    }
    failure = RefusalOf(status, true);
    if (failure.empty() && !create && !(IdentityOf(status) == IdentityOf(before)))
    {
        failure = "it was replaced while it was opened";
    }
    if (!failure.empty())
    {
        return UniqueFd();
    }
    if (identity != nullptr)
    {
        *identity = IdentityOf(status);
    }
    return fd;
}

std::vector<std::string> LogFolder::Names() const
{
    std::vector<std::string> names;
    // A descriptor of its own: readdir moves the one it reads.
    const int listed = ::openat(fd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir closes it; it is closed by hand only
    // when fdopendir fails.
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr)
    {
        if (listed >= 0)
        {
            ::close(listed);
        }
        return names;
    }
    while (const dirent *entry = ::readdir(dir))
    {
        // Unfiltered and in the order readdir gives, with "." and ".." among them.
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

bool LogFolder::IdentityAt(const std::string &name, FileIdentity &identity,
                           std::uint64_t *size) const
{
    struct stat status
    {
    };
    if (!StatusAt(name, status))
    {
        return false;
    }
    identity = IdentityOf(status);
    if (size != nullptr)
    {
        *size = static_cast<std::uint64_t>(status.st_size);
    }
    return true;
}

bool LogFolder::StatusAt(const std::string &name, struct stat &status) const
{
    return ::fstatat(fd_.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool LogFolder::Rename(const std::string &from, const std::string &to, bool missingIsFine) const
{
    // An existing file at the new name is replaced in one step. After a false result errno still
    // tells why.
    if (::renameat(fd_.Get(), from.c_str(), fd_.Get(), to.c_str()) == 0)
    {
        return true;
    }
    return missingIsFine && errno == ENOENT;
}

bool LogFolder::Remove(const std::string &name) const
{
    // A name that is already gone counts as removed.
    return ::unlinkat(fd_.Get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

bool LogFolder::Sync() const
{
    return ::fsync(fd_.Get()) == 0;
}

std::string LogFolder::PathOf(const std::string &name) const
{
    // For display: it uses the path given to Open, which may lead elsewhere by now.
    return path_ + "/" + name;
}

} // namespace pelmbaseutil
