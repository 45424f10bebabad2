// fsync_watch.cpp: the suite's fsync (-Wl,--wrap=fsync), recording paths.
#include "fsync_watch.h"

#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <string>

// With --wrap=fsync the linker sends calls of fsync to __wrap_fsync and binds this name to the
// real function.
extern "C" int __real_fsync(int fd);

namespace {

std::mutex s_mutex;
std::vector<std::string> s_synced;

}  // namespace

extern "C" int __wrap_fsync(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so n gives the length. On failure an empty path is recorded,
    // which keeps one entry per call.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_synced.push_back(n > 0 ? std::string(target, (size_t)n) : std::string());
    }
    return __real_fsync(fd);
}

namespace fsync_watch {

std::vector<std::string> synced()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_synced;
}

void clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_synced.clear();
}

}  // namespace fsync_watch
