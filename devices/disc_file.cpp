/* disc_file.cpp: the disc reader's face of core/safe_file: regular-file-only
** opening and exact positioned reads for the disc image reader and the cue
** sheet parser (see disc_file_internal.h).
*/
#include "devices/disc_file_internal.h"

#include "core/safe_file.h"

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
    int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    return fd < 0 ? -1 : fd;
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
    return safe_file_read_exact(fd, out, length_bytes, offset_bytes) != 0;
}

void disc_close_file(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace KorvaneV4
