// The process-wide trace manager of the platform library pelmbaseutil, as the
// debug kit uses it. The platform library exports these members; this header
// only declares them, so the kit builds against the platform's library or
// against any library that defines the same members.
#ifndef PELM_DEBUGMGR_H
#define PELM_DEBUGMGR_H

#include <bitset>
#include <string>

#if defined(__GNUC__)
#define PELM_DEBUGMGR_API __attribute__((visibility("default")))
#else
#define PELM_DEBUGMGR_API
#endif

// Severity of one trace, most severe first.
enum PelmLogLevel : int
{
    PELM_LOG_ERROR = 1,
    PELM_LOG_WARNING = 2,
    PELM_LOG_INFO = 3
};

// Structured payload of a trace; the kit only ever passes a null pointer.
class AsnType;

class PELM_DEBUGMGR_API PelmDebugMgr
{
public:
    static PelmDebugMgr *Instance();

    bool IsInit() const;

    // True when the sub-module key is known to the manager.
    bool GetSubModuleInfo(const std::string &subModuleKey, std::bitset<32> &flags,
                          std::bitset<32> &mask);

    bool RegSubModuleInfo(const std::string &subModuleKey, const std::bitset<32> &flags,
                          const std::bitset<32> &mask, bool enabled);

    // Writes one trace to the manager's default destination.
    bool Trace(const std::string &traceName, PelmLogLevel level, const char *text,
               const AsnType *asnData, bool asnDecode, bool runLogFlag);

    // Writes one trace to the named file module.
    bool AppTrace(const std::string &traceName, PelmLogLevel level, const char *text,
                  const AsnType *asnData, bool asnDecode, bool runLogFlag,
                  const std::string &fileModule);

    PelmDebugMgr(const PelmDebugMgr &) = delete;
    PelmDebugMgr &operator=(const PelmDebugMgr &) = delete;

private:
    // The one instance is made by Instance().
    PelmDebugMgr() = default;
    ~PelmDebugMgr() = default;
};

#endif
