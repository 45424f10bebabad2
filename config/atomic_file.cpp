/* atomic_file.cpp: temp + fsync + rename replacement of whole files.
** Owns: the temporary name, the flush order and the clean-up of a failed write.
** The rename is the commit point: before it the old file is intact, after it
** the new one is complete on disk (its data was fsynced before the rename). */
#include "config/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

std::string errno_text(const char *what, const fs::path &p, int err)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(err);
}

bool write_all(int fd, std::string_view content)
{
    const char *p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The file a write should replace: a symbolic link is followed so that the
// link the player made keeps pointing at the (new) file.
fs::path replace_target(const fs::path &file)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        fs::path target = fs::read_symlink(file, ec);
        if (!ec)
            return target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

mode_t new_file_mode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool atomic_write_file(const fs::path &file, std::string_view content, std::string &error)
{
    if (file.empty()) {
        error = "empty file name";
        return false;
    }
    const fs::path target = replace_target(file);
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";

    struct stat old_st;
    const bool had_file = ::stat(target.c_str(), &old_st) == 0;
    const mode_t mode = had_file ? (old_st.st_mode & 07777) : new_file_mode();

    std::string tmpl = (dir / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        error = errno_text("cannot create a temporary file in", dir, errno);
        return false;
    }
    const fs::path tmp = tmpl;
    auto fail = [&](const char *what, const fs::path &p) {
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.c_str());
        error = errno_text(what, p, err);
        return false;
    };

    // Keep the owner when allowed (a run as root must not take the player's
    // file away from them); an ordinary user cannot and need not.
    if (had_file && (old_st.st_uid != ::geteuid() || old_st.st_gid != ::getegid()))
        (void)!::fchown(fd, old_st.st_uid, old_st.st_gid);
    if (::fchmod(fd, mode) != 0)
        return fail("cannot set permissions of", tmp);
    if (!write_all(fd, content))
        return fail("cannot write", tmp);
    if (::fsync(fd) != 0)
        return fail("cannot flush", tmp);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0)
        return fail("cannot close", tmp);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail("cannot replace", target);

    // Make the rename itself durable; a failure here cannot undo the
    // replacement, so it is not reported.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<std::string> read_whole_file(const fs::path &file, bool &unreadable)
{
    unreadable = false;
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (ec && st.type() != fs::file_type::not_found) {
        unreadable = true;
        return std::nullopt;
    }
    if (st.type() == fs::file_type::not_found)
        return std::nullopt;
    if (fs::is_directory(st)) {
        unreadable = true;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        unreadable = true;
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        unreadable = true;
        return std::nullopt;
    }
    return text;
}

}  // namespace KorvaneV4
