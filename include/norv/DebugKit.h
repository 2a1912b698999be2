// norv::CDebugKit: one uniform, thread-safe way for a component to emit
// diagnostic traces through the process-wide trace manager PelmDebugMgr.
#ifndef NORV_DEBUGKIT_H
#define NORV_DEBUGKIT_H

#include <norv/DebugKitExport.h>

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#if defined(__GNUC__)
// Lets the compiler check a printf-style call's arguments against its format.
#define NORV_PRINTF_FORMAT(formatIndex, firstArgIndex)                                             \
    __attribute__((format(printf, formatIndex, firstArgIndex)))
#else
#define NORV_PRINTF_FORMAT(formatIndex, firstArgIndex)
#endif

namespace norv
{

// Where a WriteLog caller means its message to go. The kit reads no value of
// it: the destination is always chosen from the file module.
enum DirLogType : int
{
    DirLogDefault = 0,
    DirLogFileModule = 1
};

// A component's trace sender. Make one kit for a module and sub-module pair
// and a default file module, then hand it messages at three levels: error (1),
// warning (2) and information (3). A level code is a char holding one of
// these numbers, not a digit character; any other value is information.
//
// Every message goes to PelmDebugMgr under the sender name "<module>
// <sub-module>": to its default destination, or through AppTrace to a file
// module (the one the message names, else the kit's default file module; when
// both are empty, the default destination). The kit registers its sub-module
// under "<module>_<sub-module>" unless the manager knows it already. While the
// manager is not initialised the kit holds up to 1000 messages back, the rest
// dropped, and replays them oldest first ahead of the first message that finds
// the manager initialised and the sub-module known. No member reports a
// failure: a message is delivered, held back or dropped silently, and the kit
// writes nothing itself.
//
// Exceptions: the kit throws nothing of its own and catches nothing; one from
// memory allocation or from the manager reaches the caller, and the kit's lock
// is released on the way. A message being held back is then not held. One
// thrown while held-back messages are replayed leaves all of them held, those
// already delivered included, so the next replay delivers them again; the
// current message is not delivered.
//
// Threads: any number of threads may call the members of one kit at the same
// time. Construction and destruction are not synchronised: destroy a kit only
// when no thread is inside one of its members or about to enter one. The
// held-back messages are replayed with the kit's lock held, so the manager's
// Trace or AppTrace must not call back into the same kit during a replay: that
// deadlocks. A message held back while another thread replays may reach the
// manager after messages sent later, at the next replay, or never, if the kit
// is destroyed first. The class is 64-byte aligned, so that its lock has cache
// lines of its own wherever a kit lies; new honours that from C++17 on.
class NORV_DEBUGKIT_API CDebugKit
{
public:
    // A kit for module and subModule whose messages that name no file module
    // go to fileModule (empty: the manager's default destination). Registers
    // "<module>_<sub-module>" with the manager unless the manager knows it.
    // When the manager is not initialised, registration waits for the first
    // message that finds it initialised, and the kit holds back, as its first
    // message, the information "PelmDebugMgr::Instance()->IsInit() has not
    // inited: <module>_<sub-module>" (cut to 1023 characters; sent at once if
    // another thread initialises the manager meanwhile).
    CDebugKit(const std::string &module, const std::string &subModule,
              const std::string &fileModule);

    // Discards held-back messages undelivered; calls nothing, unregisters
    // nothing.
    ~CDebugKit();

    CDebugKit(const CDebugKit &) = delete;
    CDebugKit &operator=(const CDebugKit &) = delete;

    // The names exactly as the constructor received them.
    const std::string GetModuleName() const;
    const std::string GetSubModuleName() const;

    // Formats a printf-style message, cut to its first 1023 characters and
    // ended at its first zero character, and sends it at levelCode to the
    // kit's default file module (when that is empty, to the manager's default
    // destination). Reports nothing.
    void RunLog(char levelCode, const char *format, ...) NORV_PRINTF_FORMAT(3, 4);

    // As above, to fileModule (empty: as above).
    void RunLog(const std::string &fileModule, char levelCode, const char *format, ...)
        NORV_PRINTF_FORMAT(4, 5);

    // Sends message at levelCode to fileModule (empty: the kit's default file
    // module, or the manager's default destination when that is empty too).
    // The manager receives the text up to its first zero character.
    // Reports nothing. Pass fileModule as a std::string: with a string literal
    // the printf-style form above is the better match and takes the literal as
    // its format.
    void RunLog(const std::string &message, char levelCode, const std::string &fileModule);

    // Send message at error (1), warning (2) or information (3) level to
    // fileModule (empty: as for RunLog), exactly as given: no line end is
    // added. Report nothing.
    void Error(const std::string &message, const std::string &fileModule);
    void Warn(const std::string &message, const std::string &fileModule);
    void Info(const std::string &message, const std::string &fileModule);

    // Sends message at levelCode to fileModule (empty: as for RunLog) with its
    // source location: when fileName is not empty, " FileName:
    // <fileName> FileLine: <line>" and, when errorCode is not zero, " ErrCode:
    // <errorCode>" are appended (without a fileName, line and errorCode are
    // dropped); then "\n", unless the text already ends with one. dirLogType
    // changes nothing. Reports nothing.
    void WriteLog(const DirLogType &dirLogType, const std::string &message, char levelCode,
                  const std::string &fileName, int line, int errorCode,
                  const std::string &fileModule);

private:
    // One held-back message. Only declared here: its definition names the
    // manager's level type, and the manager's header stays out of this one,
    // so that a client needs the kit's header and ACE's only. Hence the
    // destructor is defined out of line, where the type is complete.
    struct PendingTrace;

    static constexpr std::size_t MaxPendingTraces = 1000;

    void RunLog_i(const std::string &message, char levelCode, const std::string &fileModule,
                  bool runLogFlag);

    std::string GetDstFileModule(const std::string &fileModule) const;

    // output = "<leadingText> <module> <sub-module> : <message>".
    void GetOutputString(const std::string &message, const std::string &leadingText,
                         std::string &output) const;

    std::string moduleName;
    std::string subModuleName;
    std::string subModuleKey;
    std::string defaultFileModule;
    // The queue and its lock start a cache line, and selfRegistered the one
    // after theirs: threads that contend for the lock then never fight over
    // a line holding the names or selfRegistered, which every dispatch reads
    // outside the lock.
    alignas(64) std::vector<PendingTrace> pendingTraces;
    // Guards pendingTraces and nothing else; held through a whole replay.
    ACE_Thread_Mutex traceMutex;
    // Read and set without traceMutex, by dispatches that may run at the
    // same time: hence atomic. Set once, after this kit's own registration.
    alignas(64) std::atomic<bool> selfRegistered;
};

} // namespace norv

#undef NORV_PRINTF_FORMAT

#endif
