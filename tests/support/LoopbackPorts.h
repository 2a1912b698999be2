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

} // namespace norv::testing

#endif
