// The manager's warnings about its settings, which come before a destination
// is open or concern none: one trace line each on standard error.
#ifndef PELMBASEUTIL_OWNWARNING_H
#define PELMBASEUTIL_OWNWARNING_H

#include "format/TraceLineFormat.h"

#include <cstddef>
#include <string>
#include <utility>

namespace pelmbaseutil
{

// Writes "<time> [warning] [pelmbaseutil] <text>" to standard error.
void WarnOnStandardError(const std::string &text);

// The same in style: in a session's format.
void WarnOnStandardError(const LineStyle &style, const std::string &text);

// The warnings of one read of settings (the environment, or a settings file at
// start-up or at a reopen): the first few are written, the rest only counted,
// and when it goes one line says how many were not written. So a source full
// of bad lines costs a few lines of standard error, not one per line.
class WarningsOfOneRead
{
public:
    static constexpr std::size_t kWritten = 5;

    // source names what is read, for the closing line: "the settings file
    // \"/etc/trace.conf\"".
    explicit WarningsOfOneRead(std::string source) : source_(std::move(source)) {}
    ~WarningsOfOneRead();
    WarningsOfOneRead(const WarningsOfOneRead &) = delete;
    WarningsOfOneRead &operator=(const WarningsOfOneRead &) = delete;

    void Warn(const std::string &text);
    // Warnings so far, written or not.
    std::size_t Count() const { return count_; }

private:
    std::string source_;
    std::size_t count_ = 0;
};

} // namespace pelmbaseutil

#endif
