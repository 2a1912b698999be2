// What a forked child found, for its parent to check: one "key value" line
// each, appended to a file of the test's folder, which outlives the child.
#ifndef NORV_TESTS_CHILDFINDINGS_H
#define NORV_TESTS_CHILDFINDINGS_H

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace norv::testing
{

class ChildFindings
{
public:
    explicit ChildFindings(std::filesystem::path path) : file(std::move(path)) {}

    // In the child. A value holds no line feed.
    void Note(const std::string &key, const std::string &value) const
    {
        std::ofstream(file, std::ios::app) << key << ' ' << value << '\n';
    }

    // In the parent, after the child ended: the last value noted of each key.
    std::map<std::string, std::string> Read() const
    {
        std::map<std::string, std::string> found;
        std::ifstream in(file);
        for (std::string key, value; in >> key && std::getline(in >> std::ws, value);)
        {
            found[key] = value;
        }
        return found;
    }

private:
    std::filesystem::path file;
};

} // namespace norv::testing

#endif
