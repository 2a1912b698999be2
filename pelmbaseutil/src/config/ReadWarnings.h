// The warnings of one read of the environment or of a settings file: the
// first kWritten on standard error, then one line that says how many more
// there were, so that a huge bad file cannot flood it.
#ifndef PELMBASEUTIL_READWARNINGS_H
#define PELMBASEUTIL_READWARNINGS_H

#include <cstddef>
#include <string>
#include <utility>

namespace pelmbaseutil
{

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
