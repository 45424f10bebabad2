// launcher_fixture.h: small file helpers shared by the launcher tests.
#ifndef KORVANE_TESTS_LAUNCHER_LAUNCHER_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_LAUNCHER_FIXTURE_H

#include "launcher/memcard_format.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launcher_test {

inline std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A blank card as the formatter writes one; made at scratch, read and
// removed again.
inline std::vector<uint8_t> formatted_card(const std::filesystem::path &scratch)
{
    EXPECT_EQ(telvarui_memcard_format_file(scratch.c_str(), 1), 0);
    std::vector<uint8_t> bytes = read_file(scratch);
    std::filesystem::remove(scratch);
    return bytes;
}

// The folder's entries, sorted: shows that no temporary file was left behind.
inline std::vector<std::string> folder_names(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and returns its exit status (-1 when it did
// not exit normally). The child leaves with _exit, so no test state of the
// parent is torn down twice.
template <class Body> int run_in_child(Body body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// run_in_child for a body that must meet the folder permissions: a child of
// root, which writes anywhere, first becomes the unprivileged "nobody".
// Returns kCannotDropPrivileges when it could not.
constexpr int kCannotDropPrivileges = 12;
template <class Body> int run_unprivileged(Body body)
{
    return run_in_child([&body] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return kCannotDropPrivileges;
        return body();
    });
}

} // namespace launcher_test

#endif
