/*
 * Reads and writes whole files in binary mode and fills in the @NAME@ placeholders of a shipped
 * file from a map, with a runtime_error when a step fails.
 */
#include "ShippedFiles.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace norv::testing
{

std::string ReadShippedFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        throw std::runtime_error("cannot read " + file.string());
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string FilledIn(const std::filesystem::path &file,
                     const std::map<std::string, std::string> &values)
{
    const std::string shipped = ReadShippedFile(file);
    // Names are checked in both directions: a value without a placeholder throws here, a
    // placeholder without a value in the loop below.
    for (const auto &[name, value] : values)
    {
        if (shipped.find("@" + name + "@") == std::string::npos)
        {
            throw std::runtime_error(file.string() + " has no placeholder @" + name + "@");
        }
    }
    std::string text;
    const std::regex placeholder("@([A-Z_]+)@");
    auto rest = shipped.cbegin();
    for (std::sregex_iterator found(shipped.cbegin(), shipped.cend(), placeholder), end;
         found != end; ++found)
    {
        const auto value = values.find((*found)[1].str());
        if (value == values.end())
        {
            throw std::runtime_error(file.string() +
                                     " has a placeholder the test does not fill: " + found->str());
        }
        // Copies the stretch since the last match, then the value: with TLS_DIR as /t,
        // "dir=@TLS_DIR@;" becomes "dir=/t;". Values are not searched again, so an @ in one stays
        // as it is.
        text.append(rest, (*found)[0].first).append(value->second);
        rest = (*found)[0].second;
    }
    return text.append(rest, shipped.cend());
}

void WriteFile(const std::filesystem::path &file, const std::string &text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, so that a failure to flush buffered text is seen as well.
    out.close();
    if (!out)
    {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace norv::testing
