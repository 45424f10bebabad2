// bind_stores_fixture.h: a working folder per test for the binding stores,
// and the checks of a write that must fail without touching the old file.
#ifndef KORVANE_TESTS_LAUNCHER_BIND_STORES_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_BIND_STORES_FIXTURE_H

#include "bind_stores_reset.h"
#include "core/checksum.h"
#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/pad_binds.h"
#include "launcher/psx_binds.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The PSX pad's inputs in their bind-slot order.
enum PsxPadInput {
    PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_TRIANGLE, PAD_CIRCLE, PAD_CROSS, PAD_SQUARE,
    PAD_L1, PAD_L2, PAD_R1, PAD_R2, PAD_L3, PAD_R3, PAD_START, PAD_SELECT,
    PAD_LS_UP, PAD_LS_DOWN, PAD_LS_LEFT, PAD_LS_RIGHT, PAD_RS_UP, PAD_RS_DOWN, PAD_RS_LEFT, PAD_RS_RIGHT,
};

namespace bind_test {

inline std::string read_text(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::filesystem::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string sha256_of(const std::filesystem::path &p)
{
    std::string bytes = read_text(p);
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return hex;
}

// Runs `body` in a forked child and answers whether it returned true.
// kFileSizeLimit: the child may write no file larger than 16 bytes (SIGXFSZ
// ignored, so the write fails with EFBIG). kReadOnlyFolder: the folder is
// made read-only, and a child running as root becomes "nobody" so the
// permission bites.
enum FailureKind { kFileSizeLimit, kReadOnlyFolder };

inline bool in_failing_child(const std::filesystem::path &folder, FailureKind kind,
                             const std::function<bool()> &body)
{
    constexpr uid_t kNobody = 65534;
    if (kind == kReadOnlyFolder && ::geteuid() == 0) {
        for (auto &e : std::filesystem::directory_iterator(folder))
            (void)!::lchown(e.path().c_str(), kNobody, kNobody);
        (void)!::chown(folder.c_str(), kNobody, kNobody);
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        if (kind == kFileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {16, 16};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
        } else {
            if (::chmod(folder.c_str(), 0555) != 0)
                ::_exit(2);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                                     ::setuid(kNobody) != 0))
                ::_exit(2);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (kind == kReadOnlyFolder) {
        ::chmod(folder.c_str(), 0755);
        if (::geteuid() == 0) {
            (void)!::chown(folder.c_str(), 0, 0);
            for (auto &e : std::filesystem::directory_iterator(folder))
                (void)!::lchown(e.path().c_str(), 0, 0);
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bind_test

#endif
