// The files that the project ships for users to copy (examples/rsyslog), as a
// test runs them: read whole, with each @NAME@ placeholder replaced by the
// test's value and nothing else changed.
#ifndef NORV_TESTS_SHIPPEDFILES_H
#define NORV_TESTS_SHIPPEDFILES_H

#include <filesystem>
#include <map>
#include <string>

namespace norv::testing
{

// The file's text; throws when it cannot be read.
std::string ReadShippedFile(const std::filesystem::path &file);

// The file's text with every @NAME@ replaced by values[NAME]. Throws when the
// file lacks one of the names, or holds a placeholder that values does not
// name, so that a test and the file cannot drift apart unseen.
std::string FilledIn(const std::filesystem::path &file,
                     const std::map<std::string, std::string> &values);

// Writes text to file; throws when it cannot.
void WriteFile(const std::filesystem::path &file, const std::string &text);

} // namespace norv::testing

#endif
