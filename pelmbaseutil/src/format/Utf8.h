// Well-formed UTF-8, as RFC 3629 defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#ifndef PELMBASEUTIL_UTF8_H
#define PELMBASEUTIL_UTF8_H

#include <cstddef>
#include <string_view>

namespace pelmbaseutil
{

// The length of the well-formed UTF-8 sequence that bytes start with (1 to
// 4), or 0 when they start with none (an empty view too).
constexpr std::size_t Utf8SequenceLength(std::string_view bytes)
{
    if (bytes.empty())
    {
        return 0;
    }
    const auto byteAt = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byteAt(0);
    if (lead < 0x80)
    {
        return 1;
    }
    std::size_t length = 0;
    // The range of the second byte, which rules out overlong forms,
    // surrogates and code points above U+10FFFF; later ones are 80 to BF.
    unsigned low = 0x80;
    unsigned high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
    {
        return 0;
    }
    if (bytes.size() < length || byteAt(1) < low || byteAt(1) > high)
    {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i)
    {
        if (byteAt(i) < 0x80 || byteAt(i) > 0xbf)
        {
            return 0;
        }
    }
    return length;
}

// The bytes of the character at the start of bytes: a whole well-formed
// UTF-8 sequence, else one byte.
constexpr std::size_t CharacterBytes(std::string_view bytes)
{
    const std::size_t length = Utf8SequenceLength(bytes);
    return length > 0 ? length : 1;
}

// At most limit bytes of value, less a UTF-8 sequence that the limit splits.
constexpr std::string_view CutAtCharacter(std::string_view value, std::size_t limit)
{
    std::size_t end = 0;
    while (end < value.size())
    {
        const std::size_t length = CharacterBytes(value.substr(end));
        if (end + length > limit)
        {
            break;
        }
        end += length;
    }
    return value.substr(0, end);
}

} // namespace pelmbaseutil

#endif
