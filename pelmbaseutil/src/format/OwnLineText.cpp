#include "format/OwnLineText.h"

#include "format/Utf8.h"

namespace pelmbaseutil
{

namespace
{

constexpr bool IsLowerHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The piece that text starts with, which no cut may split: its bytes, and
// the most it takes in a line.
struct Piece
{
    std::size_t bytes;
    std::size_t lineBytes;
};

Piece FirstPiece(std::string_view text)
{
    // A line feed: its own byte, a continuation indent of four blanks and a
    // journal prefix "<N>".
    constexpr std::size_t kLineFeedBytes = 8;
    // \u00NN in JSON.
    constexpr std::size_t kEscapedByteBytes = 6;
    const char first = text.front();
    if (first == '\\' && text.size() >= 4 && text[1] == 'x' && IsLowerHexDigit(text[2]) &&
        IsLowerHexDigit(text[3]))
    {
        // JSON doubles the backslash.
        return Piece{4, 5};
    }
    if (first == '"' || first == '\\')
    {
        return Piece{1, 2};
    }
    if (first == '\n')
    {
        return Piece{1, kLineFeedBytes};
    }
    const auto byte = static_cast<unsigned char>(first);
    if (byte < 0x20 || byte == 0x7f)
    {
        return Piece{1, kEscapedByteBytes};
    }
    const std::size_t sequence = Utf8SequenceLength(text);
    return sequence == 0 ? Piece{1, kEscapedByteBytes} : Piece{sequence, sequence};
}

} // namespace

std::size_t LineBytesOf(std::string_view text)
{
    std::size_t bytes = 0;
    while (!text.empty())
    {
        const Piece piece = FirstPiece(text);
        bytes += piece.lineBytes;
        text.remove_prefix(piece.bytes);
    }
    return bytes;
}

std::string CutToLineBytes(std::string_view text, std::size_t lineBytes)
{
    if (LineBytesOf(text) <= lineBytes)
    {
        return std::string(text);
    }
    const std::size_t kept = lineBytes > kCutMarkBytes ? lineBytes - kCutMarkBytes : 0;
    std::size_t taken = 0;
    std::size_t end = 0;
    while (end < text.size())
    {
        const Piece piece = FirstPiece(text.substr(end));
        if (taken + piece.lineBytes > kept)
        {
            break;
        }
        taken += piece.lineBytes;
        end += piece.bytes;
    }
    return std::string(text.substr(0, end)).append("...");
}

std::string OwnLineText(std::string_view text, std::string_view fileModule)
{
    // ,"fileModule":"<name>"
    constexpr std::size_t kFileModuleMemberBytes = 16;
    const std::size_t frame =
        kOwnLineFrameBytes +
        (fileModule.empty() ? 0 : kFileModuleMemberBytes + LineBytesOf(fileModule));
    return CutToLineBytes(text, frame < kMaxOwnLineBytes ? kMaxOwnLineBytes - frame : 0);
}

} // namespace pelmbaseutil
