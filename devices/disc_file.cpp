/* disc_file.cpp: the regular-file test of disc image candidates (see
** disc_file_internal.h).
*/
#include "devices/disc_file_internal.h"

namespace KorvaneV4 {

bool disc_is_regular_file(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

} // namespace KorvaneV4
