/* atomic_file.cpp: temp + fsync + rename replacement of whole files.
** Owns: the temporary name, the flush order and the clean-up of a failed write.
** The rename is the commit point: before it the old file is intact, after it
** the new one is complete on disk (its data was fsynced before the rename). */
#include "config/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The file a write should replace: symbolic links are followed to the end of
// their chain, each relative to the folder of the link that names it, so every
// link the player made keeps pointing at the (new) file.
bool replace_target(const fs::path &file, fs::path &target, std::string &error)
{
    constexpr int kMaxLinks = 40;  // the kernel's own limit for a path lookup
    target = file;
    for (int links = 0;; links++) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)))
            return true;
        if (links == kMaxLinks) {
            error = errno_text("cannot follow the links of", file, ELOOP);
            return false;
        }
        fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            error = errno_text("cannot follow the link", target, ec.value());
            return false;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// A write killed between mkstemp and rename leaves ".<name>.tmp.XXXXXX"
// behind; the next write of the same file removes them. Only regular files of
// exactly that form are touched.
void remove_stale_temporaries(const fs::path &dir, const std::string &name)
{
    const std::string prefix = "." + name + ".tmp.";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec))
            ::unlink(it->path().c_str());
    }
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
    fs::path target;
    if (!replace_target(file, target, error))
        return false;
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    remove_stale_temporaries(dir, target.filename().string());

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
    std::string error;
    return read_whole_file(file, unreadable, error);
}

std::optional<std::string> read_whole_file(const fs::path &file, bool &unreadable, std::string &error)
{
    unreadable = false;
    error.clear();
    auto refuse = [&](const std::string &reason) -> std::optional<std::string> {
        unreadable = true;
        error = "cannot read " + file.string() + ": " + reason;
        return std::nullopt;
    };
    // Checked before the open, so a FIFO or a device is never opened; then
    // again on the descriptor, in case the name was swapped in between.
    // O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking the open.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return refuse(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        return refuse(S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refuse(std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("not a regular file");
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return refuse(std::strerror(err));
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace KorvaneV4
