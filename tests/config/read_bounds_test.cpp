// Each configuration reader refuses a file past its own bound before reading
// it, as a file it cannot read, and reads one at the bound.
#include "config/bios_profile.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/keybinds.h"
#include "config/user_settings.h"

#include "temp_dir.h"

#include <functional>

namespace KorvaneV4 {
namespace {

class ReadBounds : public TempDirTest {
protected:
    void TearDown() override
    {
        psx_keybinds_reset();
        TempDirTest::TearDown();
    }
};

// A sparse file of zero bytes: cheap at any size.
void sized_file(const std::filesystem::path &p, uint64_t size_bytes)
{
    std::ofstream(p, std::ios::binary).close();
    std::filesystem::resize_file(p, size_bytes);
}

TEST_F(ReadBounds, EachReaderRefusesAFileOverItsBoundUnread)
{
    struct Case {
        const char *file;
        uint64_t bound;
        // The reader's verdict: true when it refused the file as unreadable.
        std::function<bool(const std::filesystem::path &)> refused;
    };
    const Case cases[] = {
        {"settings.toml", kSettingsTomlMaxBytes,
         [](const std::filesystem::path &p) { return load_user_settings(p).read_failed; }},
        {"game.toml", kGameTomlMaxBytes,
         [](const std::filesystem::path &p) {
             GameConfig cfg;
             std::string error;
             load_game_config(p, cfg, error);
             return error.find("larger than") != std::string::npos;
         }},
        {"game_options.toml", kGameOptionsTomlMaxBytes,
         [](const std::filesystem::path &p) {
             return error_of_call([&] { load_game_options(p); }).find("larger than") != std::string::npos;
         }},
        {"bios.toml", kBiosProfileMaxBytes,
         [](const std::filesystem::path &p) {
             return error_of_call([&] { load_bios_config(p); }).find("larger than") != std::string::npos;
         }},
        {"keybinds.ini", PSX_KEYBINDS_FILE_MAX_BYTES,
         [](const std::filesystem::path &p) {
             psx_keybinds_init((p.parent_path().string() + "/").c_str());
             return !psx_keybinds_save();   // a file it could not read is never replaced
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path p = path(c.file);
        sized_file(p, c.bound + 1);
        EXPECT_TRUE(c.refused(p));
        EXPECT_EQ(std::filesystem::file_size(p), c.bound + 1);
        sized_file(p, c.bound);
        EXPECT_FALSE(c.refused(p));
    }
}

}  // namespace
}  // namespace KorvaneV4
