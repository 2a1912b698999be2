// TCP ports of 127.0.0.1 for daemons that a test starts on a port it names
// (rsyslogd's imrelp writes no file with the port the system chose).
#ifndef NORV_TESTS_LOOPBACKPORTS_H
#define NORV_TESTS_LOOPBACKPORTS_H

namespace norv::testing
{

// A port of 127.0.0.1 that was free a moment ago, below the ones the system
// hands out to outgoing connections, so that none of those takes it while
// the daemon is stopped; throws when none is free.
int FreeLoopbackTcpPort();

// True while a socket of this machine listens on 127.0.0.1:port.
bool ListensOnLoopback(int port);

// A TCP port of 127.0.0.1 that a socket of the test holds, bound and not
// listening, while the object lives: every connection to it is refused, and
// no daemon of another test can take the port meanwhile.
class RefusingLoopbackPort
{
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort &) = delete;
    RefusingLoopbackPort &operator=(const RefusingLoopbackPort &) = delete;

    int Port() const { return port; }

private:
    int fd = -1;
    int port = 0;
};

} // namespace norv::testing

#endif
