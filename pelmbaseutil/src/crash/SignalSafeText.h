// A line composed without allocating, locking or the C library's formatting,
// for a signal handler: a fixed buffer that cuts what does not fit.
#ifndef PELMBASEUTIL_SIGNALSAFETEXT_H
#define PELMBASEUTIL_SIGNALSAFETEXT_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace pelmbaseutil
{

class SignalSafeText
{
public:
    SignalSafeText &Char(char c)
    {
        if (size_ < kCapacity)
        {
            bytes_[size_++] = c;
        }
        return *this;
    }
    SignalSafeText &Text(const char *text)
    {
        while (*text != '\0')
        {
            Char(*text++);
        }
        return *this;
    }
    // value in decimal, at least digits wide with leading zeros.
    SignalSafeText &Number(long long value, int digits)
    {
        if (value < 0)
        {
            Char('-');
        }
        unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
        char reversed[24];
        int count = 0;
        do
        {
            reversed[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (int pad = count; pad < digits; ++pad)
        {
            Char('0');
        }
        while (count > 0)
        {
            Char(reversed[--count]);
        }
        return *this;
    }
    // "0x" and value in lower-case hexadecimal.
    SignalSafeText &Hex(std::uintptr_t value)
    {
        Text("0x");
        int shift = static_cast<int>(sizeof(value) * 8) - 4;
        while (shift > 0 && ((value >> shift) & 0xf) == 0)
        {
            shift -= 4;
        }
        for (; shift >= 0; shift -= 4)
        {
            Char("0123456789abcdef"[(value >> shift) & 0xf]);
        }
        return *this;
    }
    void WriteTo(int fd) const
    {
        std::size_t done = 0;
        while (done < size_)
        {
            const ssize_t written = write(fd, bytes_ + done, size_ - done);
            if (written <= 0)
            {
                return;
            }
            done += static_cast<std::size_t>(written);
        }
    }

private:
    static constexpr std::size_t kCapacity = 256;
    char bytes_[kCapacity];
    std::size_t size_ = 0;
};

} // namespace pelmbaseutil

#endif
