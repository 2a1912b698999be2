// Standard error into a file for a test that checks the manager's warnings,
// and the lines of such a file that hold a text.
#ifndef NORV_TESTS_STANDARDERRORTOFILE_H
#define NORV_TESTS_STANDARDERRORTOFILE_H

#include "WaitUntil.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace norv::testing
{

// The lines of file that hold part.
inline std::vector<std::string> LinesWith(const std::filesystem::path &file,
                                          const std::string &part)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(part) != std::string::npos)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

// Standard error goes to a file for the life of this object.
class StandardErrorToFile
{
public:
    explicit StandardErrorToFile(const std::filesystem::path &file)
        : path(file), saved(::dup(STDERR_FILENO))
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorToFile()
    {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    StandardErrorToFile(const StandardErrorToFile &) = delete;
    StandardErrorToFile &operator=(const StandardErrorToFile &) = delete;

    // The lines written so far that hold part.
    std::vector<std::string> LinesWith(const std::string &part) const
    {
        return norv::testing::LinesWith(path, part);
    }

    // Polls until count lines hold part, at most a minute.
    std::vector<std::string> WaitForLinesWith(const std::string &part, std::size_t count) const
    {
        std::vector<std::string> lines;
        WaitUntil(DeadlineIn(std::chrono::seconds(60)),
                  [&]
                  {
                      lines = LinesWith(part);
                      return lines.size() >= count;
                  });
        return lines;
    }

private:
    std::filesystem::path path;
    int saved;
};

} // namespace norv::testing

#endif
