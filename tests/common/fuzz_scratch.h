/* fuzz_scratch.h: the folder of files a fuzz entry hands its input through.
** One per process, made on first use and removed when the process exits, so
** a corpus replay inside a test binary leaves nothing behind.
*/
#ifndef KORVANE_TESTS_COMMON_FUZZ_SCRATCH_H
#define KORVANE_TESTS_COMMON_FUZZ_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_scratch {

/* The folder; an empty path when it could not be made (the entry then does
** nothing). */
inline const std::filesystem::path& dir()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
            if (::mkdtemp(tmpl.data()))
                path = tmpl;
        }
        ~Folder()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

/* Replaces `name` in the folder with the bytes; returns its path. */
inline std::filesystem::path write(const std::string& name, const uint8_t* data, std::size_t size)
{
    const std::filesystem::path p = dir() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p;
}

} // namespace fuzz_scratch

#endif
