// OpenSSL for the syslog clients that send through it (tls:, relp+tls:), so
// that what they queued still goes out at exit(), and none of their threads
// is inside OpenSSL once it has been torn down.
//
// When OpenSSL is first initialised it registers an exit handler of its own
// (OPENSSL_cleanup) that frees everything a TLS session uses. Exit handlers
// run last in, first out, and this one is registered after the library's
// static objects were built, so it would run before the manager's exit-time
// send (a static destructor): a client whose traces were still queued could
// then make no context ("no reason given"), and a sending thread inside
// OpenSSL at that moment could crash. So before such a client starts:
// - OpenSSL is initialised without that handler (OPENSSL_INIT_NO_ATEXIT),
//   on the thread that starts the client, before its sending thread or
//   librelp first use it. OpenSSL decides at its first initialisation only,
//   so when nothing in the process used it before, it never cleans up (the
//   end of the process frees its memory);
// - a handler of this file is registered with atexit() after that, so it
//   runs before any cleanup that the host (or another library) registered by
//   initialising OpenSSL first: every such client shuts down there, as
//   ShutdownDebugMgr shuts it down, sending what it holds within its bound;
//   the traces that reach it later are dropped, counted, and told at the
//   manager's exit-time send (SyslogClient::TellWhatIsLeftAtExit);
// - when OpenSSL is cleaned up before that (the host's own call), it first
//   calls a handler of this file (OPENSSL_atexit), before it frees anything:
//   the clients shut down there at once, and what they held is told as lost.
#ifndef PELMBASEUTIL_SYSLOG_SYSLOGOPENSSL_H
#define PELMBASEUTIL_SYSLOG_SYSLOGOPENSSL_H

namespace pelmbaseutil
{

class SyslogClient;

// Sets OpenSSL up as above, once for the process, and adds client to the
// clients the handlers reach. For a client that sends through OpenSSL, from
// its constructor.
void AddOpensslUser(SyslogClient &client);
// From its destructor, before it shuts down.
void RemoveOpensslUser(SyslogClient &client);
// In a forked child, single-threaded (a fork handler): the list's lock, which
// a thread of the parent may have held, is free.
void ResetOpensslUsersAfterFork();

} // namespace pelmbaseutil

#endif
