// Counting the threads of this process by their name (what ps and top show),
// so that the threads a sanitizer starts of its own are left out.
#ifndef NORV_TESTS_THREADSNAMED_H
#define NORV_TESTS_THREADSNAMED_H

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace norv::testing
{

inline std::size_t ThreadsNamed(const std::string &name)
{
    std::size_t threads = 0;
    for (const std::filesystem::directory_entry &task :
         std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        std::getline(comm, found);
        threads += found == name ? 1u : 0u;
    }
    return threads;
}

} // namespace norv::testing

#endif
