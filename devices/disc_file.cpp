/* disc_file.cpp: regular-file-only opening and exact positioned reads for
** the disc image reader and the cue sheet parser (see disc_file_internal.h).
*/
#include "devices/disc_file_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvaneV4 {

bool disc_is_regular_file(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

int disc_open_regular_file(const std::filesystem::path& path)
{
    /* The check before the open keeps devices from ever being opened; the
    ** fstat after it closes the window in which the name could be swapped.
    ** O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking the open. */
    if (!disc_is_regular_file(path))
        return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int64_t disc_file_size(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool disc_read_exact(int fd, void* out, std::size_t length_bytes, uint64_t offset_bytes)
{
    if (fd < 0 || offset_bytes > static_cast<uint64_t>(INT64_MAX) - length_bytes)
        return false;
    auto* dst = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < length_bytes) {
        ssize_t n = ::pread(fd, dst + done, length_bytes - done,
                            static_cast<off_t>(offset_bytes + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void disc_close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace KorvaneV4
