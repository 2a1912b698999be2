// norv::CDebugKit: one uniform, thread-safe way for a component to emit
// diagnostic traces through the process-wide trace manager PelmDebugMgr.
#ifndef NORV_DEBUGKIT_H
#define NORV_DEBUGKIT_H

#include <norv/DebugKitExport.h>

#include <ace/Thread_Mutex.h>

#include <atomic>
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
// failure: a message is delivered, held back or dropped silently. The kit
// writes nothing itself and throws nothing of its own; exceptions from memory
// allocation or from the manager reach the caller with the kit unchanged.
//
// Threads: any number of threads may call any member of one kit at the same
// time. Construction and destruction are not synchronised: destroy a kit only
// when no thread is inside one of its members or about to enter one. Held-back
// messages are delivered with the kit's lock held, so the manager must not
// call back into the same kit from Trace or AppTrace: that deadlocks.
class NORV_DEBUGKIT_API CDebugKit
{
public:
    // fileModule is the kit's default file module: where a message that names
    // none goes (empty: the manager's default destination). Registers
    // "<module>_<sub-module>" with the manager unless it is known.
    // When the manager is not initialised, registration waits for the first
    // message that finds it initialised, and the kit's first held-back message
    // says so: "PelmDebugMgr::Instance()->IsInit() has not inited: <key>".
    CDebugKit(const std::string &module, const std::string &subModule,
              const std::string &fileModule);

    // Discards held-back messages undelivered; unregisters nothing.
    ~CDebugKit();

    CDebugKit(const CDebugKit &) = delete;
    CDebugKit &operator=(const CDebugKit &) = delete;

    const std::string GetModuleName() const;
    const std::string GetSubModuleName() const;

    // printf-style message to the kit's default file module, cut to its first
    // 1023 characters.
    void RunLog(char levelCode, const char *format, ...) NORV_PRINTF_FORMAT(3, 4);

    // printf-style message to fileModule (empty: the default file module), cut
    // to its first 1023 characters.
    void RunLog(const std::string &fileModule, char levelCode, const char *format, ...)
        NORV_PRINTF_FORMAT(4, 5);

    // Ready message to fileModule (empty: the default file module). The text
    // reaches the manager up to its first zero character.
    void RunLog(const std::string &message, char levelCode, const std::string &fileModule);

    // message at error, warning or information level to fileModule (empty: the
    // default file module), exactly as given: no line end is added.
    void Error(const std::string &message, const std::string &fileModule);
    void Warn(const std::string &message, const std::string &fileModule);
    void Info(const std::string &message, const std::string &fileModule);

    // message at levelCode to fileModule, with " FileName: <fileName>
    // FileLine: <line>" and, when errorCode is not zero, " ErrCode: <errorCode>"
    // appended when fileName is not empty, and "\n" appended when the text does
    // not already end with one. dirLogType is not read.
    void WriteLog(const DirLogType &dirLogType, const std::string &message, char levelCode,
                  const std::string &fileName, int line, int errorCode,
                  const std::string &fileModule);

private:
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
    std::vector<PendingTrace> pendingTraces;
    ACE_Thread_Mutex traceMutex;
    std::atomic<bool> selfRegistered;
};

} // namespace norv

#endif
