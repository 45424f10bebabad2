// temp_cwd.h: runs the rest of a test inside a fresh temporary folder.
// The runtime writes its reports ("psx_last_run_report.json", freeze dumps,
// "psx_crash.txt") into the current directory, death-test children too; a
// test that can end in one holds a TempCwd, so no report lands in the build
// folder and no stale report from another test is ever read.
#ifndef KORVANE_TESTS_COMMON_TEMP_CWD_H
#define KORVANE_TESTS_COMMON_TEMP_CWD_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class TempCwd {
public:
    TempCwd()
    {
        previous_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_cwd_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~TempCwd()
    {
        if (dir_.empty())
            return;
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TempCwd(const TempCwd &) = delete;
    TempCwd &operator=(const TempCwd &) = delete;

    const std::filesystem::path &dir() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

#endif
