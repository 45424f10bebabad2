// game_toml_fixture.h: a scratch project folder holding a game.toml for loader tests.
#ifndef KORVANE_TESTS_CONFIG_GAME_TOML_FIXTURE_H
#define KORVANE_TESTS_CONFIG_GAME_TOML_FIXTURE_H

#include "config/game_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvane_test {

// A [game] whose load facts are all given (no EXE is opened), then the
// required [recompiler] table last, so text appended to it lands in
// [recompiler] until the next table header.
inline const char *const MINIMAL_GAME = R"(
[game]
name = "Test Game"
id = "SLUS-00001"
exe = "bin/GAME.EXE"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x1000"
stack_base = "0x801FFFF0"

[recompiler]
seeds = "seeds.toml"
)";

struct ErrorCase {
    const char *toml;     // appended to MINIMAL_GAME unless the case says otherwise
    const char *message;  // exact; "{path}" stands for the absolute game.toml path
};

class ProjectDir {
public:
    ProjectDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane_cfg_XXXXXX").string();
        char *made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root_ = std::filesystem::path(pattern) / "project";
        std::filesystem::create_directories(root_ / ".git");  // project root marker
    }
    ~ProjectDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_.parent_path(), ec);
    }
    ProjectDir(const ProjectDir &) = delete;
    ProjectDir &operator=(const ProjectDir &) = delete;

    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path game_toml() const { return root_ / "game.toml"; }

    std::filesystem::path write(const std::filesystem::path &relative, const std::string &bytes) const
    {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return path;
    }

    // Loads `text` as game.toml.
    bool load(const std::string &text, KorvaneV4::GameConfig &cfg, std::string &error) const
    {
        write("game.toml", text);
        return KorvaneV4::load_game_config(game_toml(), cfg, error);
    }

    // The message with "{path}" replaced by the game.toml path.
    std::string expand(const std::string &message) const
    {
        std::string out = message;
        const std::string path = game_toml().string();
        for (size_t at = out.find("{path}"); at != std::string::npos; at = out.find("{path}", at + path.size()))
            out.replace(at, 6, path);
        return out;
    }

    // Every case must fail with exactly its message.
    void expect_errors(const std::vector<ErrorCase> &cases, bool append_to_minimal = true) const
    {
        for (const ErrorCase &c : cases) {
            SCOPED_TRACE(c.toml);
            KorvaneV4::GameConfig cfg;
            std::string error;
            const std::string text = append_to_minimal ? std::string(MINIMAL_GAME) + c.toml : c.toml;
            EXPECT_FALSE(load(text, cfg, error));
            EXPECT_EQ(error, expand(c.message));
        }
    }

    // `text` appended to MINIMAL_GAME must load.
    KorvaneV4::GameConfig load_ok(const std::string &extra) const
    {
        KorvaneV4::GameConfig cfg;
        std::string error;
        EXPECT_TRUE(load(std::string(MINIMAL_GAME) + extra, cfg, error)) << error;
        return cfg;
    }

private:
    std::filesystem::path root_;
};

// A PS-X EXE: 2,048-byte header (only the words the loader reads) and a
// zero-filled text of `text_bytes`.
inline std::string make_psx_exe(uint32_t entry_pc, uint32_t load_address, uint32_t text_bytes,
                                uint32_t stack_base)
{
    std::string exe(2048 + static_cast<size_t>(text_bytes), '\0');
    exe.replace(0, 8, "PS-X EXE");
    auto put = [&exe](size_t offset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            exe[offset + i] = static_cast<char>(v >> (8 * i));
    };
    put(0x10, entry_pc);
    put(0x18, load_address);
    put(0x1C, text_bytes);
    put(0x30, stack_base);
    return exe;
}

}  // namespace korvane_test

#endif
