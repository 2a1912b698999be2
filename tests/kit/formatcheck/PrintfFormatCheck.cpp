// Compiled, not run: a printf-style RunLog call whose argument is given by
// FORMAT_ARGUMENT. With -Werror=format the compiler must reject a mismatched
// argument, which it can only do when the form carries the printf attribute.
// WITH_FILE_MODULE selects the form that names a file module.
#include <norv/DebugKit.h>

#include <string>

void SendFormatted(norv::CDebugKit &kit)
{
#if defined(WITH_FILE_MODULE)
    kit.RunLog(std::string("File"), 3, "%d", FORMAT_ARGUMENT);
#else
    kit.RunLog(3, "%d", FORMAT_ARGUMENT);
#endif
}
