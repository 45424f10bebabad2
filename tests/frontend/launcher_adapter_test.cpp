// The launcher adapter: the PlayStation row by tag, the game-info record as
// filled (renderer labels, languages, callbacks, shortcut labels) and the
// memory-card inspection of card files of every size.
#include "devices/memcard.h"
#include "frontend/bios_resolve.h"
#include "frontend/disc_resolve.h"
#include "frontend/launcher_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(LauncherAdapter, PlayStationTagsInAnyCaseSelectTheRow)
{
    // Mixed spellings show that case is ignored, while the row's own tag stays the lower-case
    // "psx" whichever spelling found it.
    for (const char *tag : {"psx", "PS1", "PlayStation", "PSX", "playstation"}) {
        SCOPED_TRACE(tag);
        const AeConsoleRow *row = ae_console_row(tag);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->display_name, "PLAYSTATION");
        EXPECT_STREQ(row->media_noun, "Disc");
        EXPECT_STREQ(row->tag, "psx");
    }
    // "psxx" shows that a tag must match whole, not just by its beginning; the empty text and a
    // null pointer also find no row.
    for (const char *tag : {"ps2", "", "psxx", "n64"})
        EXPECT_EQ(ae_console_row(tag), nullptr) << tag;
    EXPECT_EQ(ae_console_row(nullptr), nullptr);
}

TEST(LauncherAdapter, RendererLabelsOfferVulkanOnlyWhenTheGameDoes)
{
    for (int vulkan : {0, 1}) {
        SCOPED_TRACE(vulkan);
        TelvarLauncherCGameInfo info;
        // Starting from zeros keeps stack leftovers out of the record, so a field the fill leaves
        // alone reads as zero or null in the checks below.
        std::memset(&info, 0, sizeof info);
        ae_fill_psx_launcher_game_info(&info, "Game", "(USA)", 2, vulkan, 0, 0, 1, nullptr, 0);
        // An assertion that stops the test, because the labels compared next are meaningful only
        // up to this count.
        ASSERT_EQ(info.renderer_count, vulkan ? 3 : 2);
        EXPECT_STREQ(info.renderer_labels[0], "Software");
        EXPECT_STREQ(info.renderer_labels[1], "OpenGL (Recommended)");
        if (vulkan) {
            EXPECT_STREQ(info.renderer_labels[2], "Vulkan");
        }
    }
}

TEST(LauncherAdapter, FillSetsTheConsoleGameCallbacksAndLabels)
{
    const char *const languages[] = {"English", "Español"};
    // The path reaches the record through this global, not through an argument. It is cleared
    // again further down, after the record's text has been compared, so that later tests do not
    // see it.
    g_tui_keybinds_path = "/app/keybinds.ini";
    g_lnch_netplay_available = true; // the fill turns the launcher's netplay checks off
    TelvarLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    ae_fill_psx_launcher_game_info(&info, nullptr, nullptr, 4, 0, 1, 1, 2, languages, 2);
    EXPECT_EQ(info.title, nullptr);
    EXPECT_EQ(info.region_label, nullptr);
    EXPECT_STREQ(info.console_name, "PLAYSTATION");
    EXPECT_STREQ(info.console_tag, "psx");
    EXPECT_STREQ(info.media_word, "Disc");
    EXPECT_STREQ(info.keybinds_path, "/app/keybinds.ini");
    g_tui_keybinds_path.clear();
    EXPECT_EQ(info.config_ini_path, nullptr);
    EXPECT_EQ(info.max_players, 4);
    EXPECT_EQ(info.pad_modes_offered, 1);
    EXPECT_EQ(info.pad_mode_selectable, 0); // locked
    EXPECT_EQ(info.fixed_pad_mode, 2);
    EXPECT_EQ(info.hide_controller_panel, 1);
    EXPECT_EQ(info.language_count, 2);
    // Compares pointers, not texts: the record refers to the caller's own array, which must
    // therefore outlive the record's use.
    EXPECT_EQ(info.language_labels, languages);
    EXPECT_EQ(info.disc_verify, ae_disc_verify);
    EXPECT_EQ(info.memcard_inspect, ae_memcard_inspect);
    EXPECT_EQ(info.bios_verify, ae_bios_verify);
    EXPECT_NE(info.mod_provider, nullptr);
    ASSERT_EQ(info.host_shortcut_count, 4);
    // Copying the labels into strings makes the comparison one of contents and order; comparing
    // the char pointers would test addresses.
    const std::vector<std::string> shortcuts(info.host_shortcut_labels, info.host_shortcut_labels + 4);
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"}));
    EXPECT_EQ(info.netplay_enabled, 0);
    EXPECT_EQ(info.netplay, nullptr);
    EXPECT_FALSE(g_lnch_netplay_available);
    EXPECT_EQ(info.rebuild, nullptr);
    EXPECT_EQ(info.prepare_disc, nullptr);
}

TEST(LauncherAdapter, AnEmptyLanguageListIsStoredAsNone)
{
    const char *const one[] = {"English"};
    // A real label array with a count of 0 or -1 must be dropped as a whole, leaving neither a
    // pointer nor a negative count behind.
    for (int count : {0, -1}) {
        TelvarLauncherCGameInfo info;
        std::memset(&info, 0, sizeof info);
        ae_fill_psx_launcher_game_info(&info, "G", nullptr, 1, 0, 0, 0, 1, one, count);
        EXPECT_EQ(info.language_labels, nullptr);
        EXPECT_EQ(info.language_count, 0);
    }
    TelvarLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    // The opposite mismatch: a count of 3 without an array must become 0, or a reader of the
    // record would index a null pointer.
    ae_fill_psx_launcher_game_info(&info, "G", nullptr, 1, 0, 0, 0, 1, nullptr, 3);
    EXPECT_EQ(info.language_count, 0);
}

// Gives each test its own temporary folder for card files and removes it afterwards. card() names
// a file by its size, so asking for the same size twice rewrites the same file.
class MemcardInspect : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "korvane_card_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why tmpl is a writable string and dir_ is
        // taken from it afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A card file of `bytes` bytes: "MC" first, blocks 2 and 5 in use.
    std::string card(size_t bytes)
    {
        std::vector<uint8_t> image(bytes, 0);
        if (bytes >= 2) {
            image[0] = 'M';
            image[1] = 'C';
        }
        // Block b is marked at byte (b + 1) * 128, past the first 128 bytes that hold "MC": block
        // 2 at 384 and block 5 at 768. The bounds test keeps short images, such as the empty one,
        // from being written past their end.
        for (int block : {2, 5})
            if ((size_t)(block + 1) * 128 < bytes)
                image[(block + 1) * 128] = 0x51;
        const fs::path path = dir_ / ("card" + std::to_string(bytes) + ".mcd");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to the inspection.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
        return path.string();
    }
    fs::path dir_;
};

TEST_F(MemcardInspect, OnlyAWholeCardStartingWithMcIsFormatted)
{
    TelvarLauncherCMemcard out;
    ASSERT_EQ(ae_memcard_inspect(card(131072).c_str(), &out), 1);
    EXPECT_EQ(out.valid, 1);
    EXPECT_EQ(out.used_blocks, 2);
    for (int b = 0; b < TELVAR_LAUNCHER_MEMCARD_BLOCKS; ++b)
        EXPECT_EQ(out.block_in_use[b], b == 2 || b == 5 ? 1 : 0) << b;

    // One byte short, one byte long and empty: the first two still begin with "MC" and carry the
    // block marks, so it is the size alone that makes them invalid.
    for (size_t bytes : {size_t(131071), size_t(131073), size_t(0)}) {
        SCOPED_TRACE(bytes);
        // Filling the record with 0x5A first proves that the zeros below were written by the call
        // and are not left over.
        std::memset(&out, 0x5A, sizeof out);
        ASSERT_EQ(ae_memcard_inspect(card(bytes).c_str(), &out), 1);
        EXPECT_EQ(out.valid, 0);
        EXPECT_EQ(out.used_blocks, 0);
        EXPECT_EQ(out.block_in_use[2], 0);
    }
    // A file that cannot be opened still answers 1: the return value says that the record was
    // filled, and valid says whether a card was found.
    ASSERT_EQ(ae_memcard_inspect((dir_ / "missing.mcd").c_str(), &out), 1);
    EXPECT_EQ(out.valid, 0);
}

TEST_F(MemcardInspect, NoPathOrNoRecordAnswersZero)
{
    TelvarLauncherCMemcard out;
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(ae_memcard_inspect(nullptr, &out), 0);
    EXPECT_EQ(ae_memcard_inspect("", &out), 0);
    // Four bytes of 0x5A read as one int, so the calls that answered 0 wrote nothing to this
    // field.
    EXPECT_EQ(out.valid, 0x5A5A5A5A); // untouched
    EXPECT_EQ(ae_memcard_inspect(card(131072).c_str(), nullptr), 0);
}

}  // namespace
