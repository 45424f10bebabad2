// A fresh folder per test, removed afterwards, plus small file helpers.
#ifndef KORVANE_TESTS_CONFIG_TEMP_DIR_H
#define KORVANE_TESTS_CONFIG_TEMP_DIR_H

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// Runs `check` in a forked child and returns its result. With `unprivileged`
// a child run as root first gives `dir` (and all in it) to "nobody" and becomes
// that user, so permission checks bite for root too. A child that hangs (a
// blocking open, say) is ended by an alarm: false.
inline bool run_in_child(const std::filesystem::path &dir, const std::function<bool()> &check,
                         bool unprivileged = false)
{
    constexpr uid_t kNobody = 65534;
    if (unprivileged && ::geteuid() == 0) {
        std::error_code ec;
        for (auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
            (void)!::lchown(e.path().c_str(), kNobody, kNobody);
        (void)!::chown(dir.c_str(), kNobody, kNobody);
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TempDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_cfg_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path path(const std::string &name) const { return dir_ / name; }

    static void write(const std::filesystem::path &p, const std::string &text)
    {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }

    static std::string read(const std::filesystem::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The message of what `load` throws, or "(no error)".
    template <typename Load>
    static std::string error_of_call(Load load)
    {
        try {
            load();
        } catch (const std::exception &e) {
            return e.what();
        }
        return "(no error)";
    }

    // Runs `check` in a forked child of this folder (see run_in_child).
    bool in_child(const std::function<bool()> &check, bool unprivileged = false) const
    {
        return run_in_child(dir_, check, unprivileged);
    }

    std::filesystem::path dir_;
};

#endif
