/*
 * Reads the descriptor in blocks and cuts them into lines, which may span several blocks, handing
 * each to the callback as soon as it is complete. Lines sent before a read error stay sent.
 */
#include "InputLines.h"

#include "base/ReadAll.h"

#include <cstring>

namespace norv::trace
{

bool ForEachLine(int fd, const std::function<void(const std::string &)> &send, std::string &error)
{
    std::string line;
    // Bytes of the line counted as they came in, each zero byte as one.
    std::size_t lineBytes = 0;
    char buffer[16 * 1024];
    for (;;)
    {
        int readError = 0;
        const std::size_t got = pelmbaseutil::ReadSome(fd, buffer, sizeof buffer, readError);
        if (readError != 0)
        {
            error = std::strerror(readError);
            return false;
        }
        if (got == 0)
        {
            break;
        }
        for (const char c : std::string_view(buffer, got))
        {
            // A line feed just after a full piece ends that piece, so 65536 bytes and a line feed
            // make one call, not a second, empty one.
            if (c == '\n' || lineBytes == kMaxLineBytes)
            {
                send(line);
                line.clear();
                lineBytes = 0;
                if (c == '\n')
                {
                    continue;
                }
            }
            line.append(c == '\0' ? std::string_view("\\x00") : std::string_view(&c, 1));
            ++lineBytes;
        }
    }
    // Input that ends in a line feed leaves nothing here, so no empty line is added.
    if (lineBytes > 0)
    {
        send(line);
    }
    return true;
}

} // namespace norv::trace
