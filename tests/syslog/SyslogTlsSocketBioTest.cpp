// The BIO under the client's TLS sessions writes to a collector that has
// gone without raising SIGPIPE, whose default action would end this test
// program, and says the write failed.
#include "destinations/syslog/SyslogTlsSocketBio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace norv::testing
{
namespace
{

using pelmbaseutil::NewSyslogTlsSocketBio;

TEST(SyslogTlsSocketBioTest, AWriteToAPeerThatHasGoneFailsWithoutSigpipe)
{
    // The default action, whatever the test runner set.
    struct sigaction previous
    {
    };
    struct sigaction deflt
    {
    };
    deflt.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &deflt, &previous), 0);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    close(ends[1]);
    BIO *bio = NewSyslogTlsSocketBio(ends[0]);
    ASSERT_NE(bio, nullptr);

    std::size_t written = 0;
    errno = 0;
    EXPECT_EQ(BIO_write_ex(bio, "12 <14>1 hello", 14, &written), 0);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(BIO_should_retry(bio));
    EXPECT_EQ(written, 0u);

    BIO_free(bio);
    // The BIO leaves the socket to its owner.
    EXPECT_EQ(close(ends[0]), 0);
    sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace
} // namespace norv::testing
