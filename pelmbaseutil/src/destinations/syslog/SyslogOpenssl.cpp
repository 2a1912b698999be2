#include "destinations/syslog/SyslogOpenssl.h"

#include "base/ForkSafe.h"
#include "destinations/syslog/SyslogClient.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace pelmbaseutil
{

namespace
{

struct OpensslUsers
{
    ForkSafe<std::mutex> mutex;
    std::vector<SyslogClient *> clients;
};

OpensslUsers &TheOpensslUsers()
{
    // Never destroyed: the handlers run while the process ends.
    static OpensslUsers *const users = new OpensslUsers;
    return *users;
}

// atexit(), before any cleanup of OpenSSL: the clients send what they hold
// within their bound, and their threads end.
void ShutDownAtExit()
{
    OpensslUsers &users = TheOpensslUsers();
    const std::lock_guard<std::mutex> lock(users.mutex.Get());
    // Each one's bound starts now, not after the others have ended.
    for (SyslogClient *client : users.clients)
    {
        client->BeginShutdown();
    }
    for (SyslogClient *client : users.clients)
    {
        client->ShutdownAtExit();
    }
}

// OPENSSL_cleanup calls it before it frees anything.
void ShutDownBeforeOpensslCleanup()
{
    OpensslUsers &users = TheOpensslUsers();
    const std::lock_guard<std::mutex> lock(users.mutex.Get());
    for (SyslogClient *client : users.clients)
    {
        client->ShutdownBeforeOpensslCleanup();
    }
}

void SetUpOpenssl()
{
    // A failure here shows as the connection's, which says why.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                         OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
    std::atexit(ShutDownAtExit);
    OPENSSL_atexit(ShutDownBeforeOpensslCleanup);
}

} // namespace

void AddOpensslUser(SyslogClient &client)
{
    static const bool setUp = (SetUpOpenssl(), true);
    static_cast<void>(setUp);
    OpensslUsers &users = TheOpensslUsers();
    const std::lock_guard<std::mutex> lock(users.mutex.Get());
    users.clients.push_back(&client);
}

void RemoveOpensslUser(SyslogClient &client)
{
    OpensslUsers &users = TheOpensslUsers();
    const std::lock_guard<std::mutex> lock(users.mutex.Get());
    users.clients.erase(std::remove(users.clients.begin(), users.clients.end(), &client),
                        users.clients.end());
}

void ResetOpensslUsersAfterFork()
{
    TheOpensslUsers().mutex.ResetAfterFork();
}

} // namespace pelmbaseutil
