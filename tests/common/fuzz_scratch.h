/* fuzz_scratch.h: the folder of files a fuzz entry hands its input through.
** One per process, made on first use and removed when the process exits, so
** a corpus replay inside a test binary leaves nothing behind; and the empty
** folders an entry works in below it.
*/
#ifndef KORVANE_TESTS_COMMON_FUZZ_SCRATCH_H
#define KORVANE_TESTS_COMMON_FUZZ_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz_scratch {

namespace detail {

/* The process's folder, removed at exit by the process that made it (a
** forked child that ends with _exit leaves its parent's alone). */
struct Scratch {
    std::filesystem::path path;
    pid_t owner = ::getpid();
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~Scratch() { remove(); }
    void remove()
    {
        std::error_code ec;
        if (!path.empty() && owner == ::getpid())
            std::filesystem::remove_all(path, ec);
    }
};

inline Scratch& scratch()
{
    static Scratch folder;
    return folder;
}

} // namespace detail

/* The folder; an empty path when it could not be made (the entry then does
** nothing). */
inline const std::filesystem::path& dir()
{
    return detail::scratch().path;
}

/* Removes the folder now when this process made it: for a child process
** that ends with _exit, whose static objects are never destroyed. */
inline void remove_before_exit()
{
    detail::scratch().remove();
}

/* An empty folder of that name in the scratch folder while it lives,
** removed with what it holds after; an empty path when it could not be
** made (the entry then does nothing). */
class Folder {
public:
    explicit Folder(const char* name)
    {
        if (dir().empty())
            return;
        path_ = dir() / name;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!std::filesystem::create_directories(path_, ec) || ec)
            path_.clear();
    }
    ~Folder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
