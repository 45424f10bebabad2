// A fresh folder per test, removed afterwards, plus small file helpers.
#ifndef KORVANE_TESTS_CONFIG_TEMP_DIR_H
#define KORVANE_TESTS_CONFIG_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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

    std::filesystem::path dir_;
};

#endif
