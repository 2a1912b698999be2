#include "PrivateMounts.h"

#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace norv::testing
{

namespace
{

// Makes every mount of this namespace private, the real root's included. In
// a chroot "/" is no mount whose propagation can change, so the child climbs
// out the way root can (a chroot into a folder below leaves its current
// folder outside, and ".." climbs from there), changes the real root, and
// goes back into the chroot through a descriptor of it.
int MakeEveryMountPrivate()
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
    {
        return 0;
    }
    if (errno != EINVAL)
    {
        return errno;
    }
    const int chrootRoot = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chrootRoot < 0 || chroot("/proc") != 0)
    {
        return errno;
    }
    for (int level = 0; level < 256; ++level)
    {
        if (chdir("..") != 0)
        {
            return errno;
        }
    }
    if (chroot(".") != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        fchdir(chrootRoot) != 0 || chroot(".") != 0)
    {
        return errno;
    }
    close(chrootRoot);
    return 0;
}

} // namespace

int EnterPrivateMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0)
    {
        return errno;
    }
    return MakeEveryMountPrivate();
}

} // namespace norv::testing
