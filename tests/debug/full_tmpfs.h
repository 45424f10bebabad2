// full_tmpfs.h: runs a check in a child process that sees one folder as a
// small tmpfs with no room left, so writes into it fail as on a full disk,
// or as a read-only mount, so nothing in it can be created or replaced (even
// by root, whom permission bits do not stop). The child has a mount
// namespace of its own (a user namespace too when not root), so the mount is
// never seen outside it and goes away with it.
#ifndef KORVANE_TESTS_DEBUG_FULL_TMPFS_H
#define KORVANE_TESTS_DEBUG_FULL_TMPFS_H

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

struct FullTmpfsResult {
    bool mounted = false; // false: no mount namespace here; `answer` says why
    std::string answer;   // what the check returned
};

namespace full_tmpfs_detail {

inline bool write_text(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// In the child: a mount namespace of its own whose mounts stay private.
inline std::string private_mounts()
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into its namespace";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return "";
}

// In the child: `dir` a full 64 KiB tmpfs.
inline std::string mount_full(const std::filesystem::path &dir)
{
    const std::string why = private_mounts();
    if (!why.empty())
        return why;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    const std::string fill = (dir / "fill").string();
    const int fd = open(fill.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string("fill: ") + std::strerror(errno);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
    return "";
}

// In the child: `dir` mounted over itself read-only.
inline std::string mount_read_only(const std::filesystem::path &dir)
{
    const std::string why = private_mounts();
    if (!why.empty())
        return why;
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount: ") + std::strerror(errno);
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("read-only remount: ") + std::strerror(errno);
    return "";
}

// Mounts with `prepare` in a child, runs the check there, brings its text back.
inline FullTmpfsResult run_in_child(const std::function<std::string()> &prepare,
                                    const std::function<std::string()> &check)
{
    FullTmpfsResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.answer = "no pipe";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string why = prepare();
        const std::string text = why.empty() ? "+" + check() : "-" + why;
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (text.empty()) {
        result.answer = "the child gave no answer";
        return result;
    }
    result.mounted = text[0] == '+';
    result.answer = text.substr(1);
    return result;
}

} // namespace full_tmpfs_detail

// `dir` must exist. The check runs in the child; its text comes back.
inline FullTmpfsResult run_on_full_tmpfs(const std::filesystem::path &dir, const std::function<std::string()> &check)
{
    return full_tmpfs_detail::run_in_child([&] { return full_tmpfs_detail::mount_full(dir); }, check);
}

// The same with `dir` (which must exist) read-only.
inline FullTmpfsResult run_on_read_only_dir(const std::filesystem::path &dir,
                                            const std::function<std::string()> &check)
{
    return full_tmpfs_detail::run_in_child([&] { return full_tmpfs_detail::mount_read_only(dir); }, check);
}

// Where no mount namespace can be had: the check runs in a child whose
// files cannot grow past `limit_bytes` (SIGXFSZ ignored, so a write past it
// fails instead of ending the child).
inline FullTmpfsResult run_with_file_size_limit(rlim_t limit_bytes, const std::function<std::string()> &check)
{
    return full_tmpfs_detail::run_in_child(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {limit_bytes, limit_bytes};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::string("setrlimit: ") + std::strerror(errno);
        },
        check);
}

#endif
