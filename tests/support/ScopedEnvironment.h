// Environment variables of a test: the test starts without any NORV_TRACE_
// variable, sets what it needs, and the environment it started with is back
// when the object goes.
#ifndef NORV_TESTS_SCOPEDENVIRONMENT_H
#define NORV_TESTS_SCOPEDENVIRONMENT_H

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace norv::testing
{

class ScopedEnvironment
{
public:
    ScopedEnvironment()
    {
        for (char **entry = environ; *entry != nullptr; ++entry)
        {
            const std::string variable(*entry);
            if (variable.rfind("NORV_TRACE_", 0) == 0)
            {
                const std::size_t equals = variable.find('=');
                saved.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
            }
        }
        for (const auto &[name, value] : saved)
        {
            ::unsetenv(name.c_str());
        }
    }

    ~ScopedEnvironment()
    {
        for (const std::string &name : set)
        {
            ::unsetenv(name.c_str());
        }
        for (const auto &[name, value] : saved)
        {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void Set(const std::string &name, const std::string &value)
    {
        ::setenv(name.c_str(), value.c_str(), 1);
        set.push_back(name);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> set;
};

} // namespace norv::testing

#endif
