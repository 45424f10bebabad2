// Memory-card slots and the player-count rules of the launcher model.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/checksums.h"
#include "launcher/launcher_model.h"
#include "bind_stores_fixture.h"
#include "launcher_fixture.h"
#include "launcher_model_fixture.h"
#include "temp_cwd.h"

namespace {

using launcher_test::built_model;
using launcher_test::psx_game_info;
using launcher_test::read_file;
using launcher_test::write_file;
using launcher_test::zero_settings;

// Blocks 2 and 4 hold saves on any card whose name has "saves" in it.
int inspect_card(const char *path, TelvarLauncherCMemcard *out)
{
    // The card counts as valid for any path, since only the name is looked at and no file is
    // opened. Tests can therefore use paths such as /cards/saves.mcd that need not exist.
    out->valid = 1;
    if (std::strstr(path, "saves")) {
        out->block_in_use[1] = 1;
        // Any value other than 0 has to count as in use, so this block gets something other than
        // 1. Code that copied the value into the mask instead of testing it would give a wrong
        // result.
        out->block_in_use[3] = 0x51;
        out->used_blocks = 2;
    }
    return 1;
}

TEST(LauncherModelCards, TheInspectorsBlocksBecomeTheMask)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.memcard_inspect = inspect_card;
    TelvarLauncherCSettings s = zero_settings();
    std::strcpy(s.memcard_path[0], "/cards/saves.mcd");
    std::strcpy(s.memcard_path[1], "/cards/empty.mcd");
    auto model = built_model(&s, &gi);
    // Array entries 1 and 3 become bits 1 and 3 of the mask: 2 + 8 = 10.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 10);
    EXPECT_TRUE(model->memcard_valid[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 1), 0);
    // Slot 1 also has a mask of 0, but it was inspected and found empty. This flag is what tells
    // it apart from a slot nobody looked at.
    EXPECT_TRUE(model->memcard_inspected[1]);

    // A null path empties the slot, and the mask of 10 from the old card must go with it.
    launcher_model_set_memcard_path(model.get(), 0, nullptr);
    EXPECT_FALSE(model->memcard_inspected[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0) << "an empty path with an inspector: empty";
    // Index 2 lies past the two card slots and answers 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 2), 0);

    launcher_model_toggle_memcard(model.get(), 1);
    EXPECT_EQ(model->settings.memcard_enabled[1], 0);
    // There is nothing to expect here: toggling a slot that does not exist only has to return
    // without harm.
    launcher_model_toggle_memcard(model.get(), 5);
}

TEST(LauncherModelCards, WithoutAnInspectorTheStripShowsNoBlocks)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    TelvarLauncherCSettings s = zero_settings();
    // The name contains "saves", so the fake inspector would have reported blocks. The mask of 0
    // therefore comes from the host having no inspector, and the inspected flag stays false to say
    // so.
    std::strcpy(s.memcard_path[0], "/cards/saves.mcd");
    auto model = built_model(&s, &gi);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 1), 0);
    EXPECT_FALSE(model->memcard_inspected[0]);
}

TEST(LauncherModelCards, ANewCardIsUsedOnlyOnceItIsOnDisk)
{
    TempCwd cwd;
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.memcard_inspect = inspect_card;
    TelvarLauncherCSettings s = zero_settings();
    std::strcpy(s.memcard_path[0], "/cards/saves.mcd");
    auto model = built_model(&s, &gi);

    std::string unwritable = (cwd.dir() / "no-such-folder" / "new.mcd").string();
    // Confirmation is given, yet the parent folder does not exist, so the file cannot be made. The
    // old path and its mask of 10 must both survive, which means the slot may change only after
    // the write has succeeded.
    launcher_model_new_memcard(model.get(), 0, unwritable.c_str(), true);
    EXPECT_STREQ(model->settings.memcard_path[0], "/cards/saves.mcd");
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 10);

    std::string fresh = (cwd.dir() / "fresh.mcd").string();
    launcher_model_new_memcard(model.get(), 0, fresh.c_str(), false);
    EXPECT_EQ(model->settings.memcard_path[0], fresh);
    EXPECT_TRUE(model->memcard_fresh[0]);
    // 131072 bytes is 128 KiB, the size of a PlayStation memory card image.
    EXPECT_EQ(read_file(fresh).size(), 131072u);
    // The new name has no "saves" in it, so the fake reports no blocks; a mask still at 10 would
    // mean the old card's result was kept.
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0), 0);
}

// A new card that cannot be written (no such folder, a full disk, a folder
// the player may not write) changes nothing, and the status line says so
// with the file's name and the reason, as the "already exists" case does.
TEST(LauncherModelCards, ANewCardThatCannotBeWrittenSaysWhyAndChangesNothing)
{
    TempCwd cwd;
    TelvarLauncherCGameInfo gi = psx_game_info();
    TelvarLauncherCSettings s = zero_settings();
    std::strcpy(s.memcard_path[0], "/cards/saves.mcd");
    auto model = built_model(&s, &gi);
    const std::filesystem::path folder = cwd.dir() / "cards";
    std::filesystem::create_directories(folder);

    const std::string missing = (cwd.dir() / "no-such-folder" / "new.mcd").string();
    launcher_model_new_memcard(model.get(), 0, missing.c_str(), false);
    // The message names only the last part of the path, followed by the system's own text for the
    // error.
    EXPECT_STREQ(model->status_message, "Could not create new.mcd: No such file or directory.");
    EXPECT_STREQ(model->settings.memcard_path[0], "/cards/saves.mcd");

    // One way for a write to fail, with the file name to try and the exact status line it must
    // give.
    struct Case {
        bind_test::FailureKind kind;
        const char *name, *status;
    };
    // The two failures hit at different moments: the size limit lets the file be created and stops
    // it while it grows, whereas the read-only folder refuses to create it at all.
    const Case cases[] = {
        {bind_test::kFileSizeLimit, "full.mcd", "Could not create full.mcd: File too large."},
        {bind_test::kReadOnlyFolder, "locked.mcd", "Could not create locked.mcd: Permission denied."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        std::string seen;
        // The model is checked inside the callback, in the same place where the failing call ran,
        // and just one bool comes back. Checks on the model after this call would not be a
        // substitute if the callback works on its own copy.
        const bool as_expected = bind_test::in_failing_child(folder, c.kind, [&] {
            launcher_model_new_memcard(model.get(), 0, path.c_str(), false);
            return std::strcmp(model->status_message, c.status) == 0 &&
                   std::strcmp(model->settings.memcard_path[0], "/cards/saves.mcd") == 0 &&
                   !model->memcard_fresh[0];
        });
        EXPECT_TRUE(as_expected) << "the status line or the slot is not as expected";
        // The disk can be checked from out here. This matters most for the size limit, where a
        // half-written card could be left under the final name.
        EXPECT_FALSE(std::filesystem::exists(path)) << "no part of a card is left";
    }

    const std::string fresh = (folder / "fresh.mcd").string();
    launcher_model_new_memcard(model.get(), 0, fresh.c_str(), false);
    // The missing-folder attempt above put its complaint on this same model, so an empty status
    // shows that success removes it.
    EXPECT_STREQ(model->status_message, "") << "a card made clears the old complaint";
    EXPECT_EQ(model->settings.memcard_path[0], fresh);
}

TEST(LauncherModelCards, ANewCardOverASaveNeedsTheConfirmation)
{
    TempCwd cwd;
    std::string card = (cwd.dir() / "saves.mcd").string();
    // The file is as long as a real card but filled with 0x42, so its length would not give a
    // replacement away; only its contents do.
    std::vector<uint8_t> held(131072, 0x42);
    write_file(card, held);
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.memcard_inspect = inspect_card;
    TelvarLauncherCSettings s = zero_settings();
    std::strcpy(s.memcard_path[1], "/cards/other.mcd");
    auto model = built_model(&s, &gi);

    // Without confirmation three things hold together: the file keeps its bytes, the slot keeps
    // its old path, and the player is told what to do next.
    launcher_model_new_memcard(model.get(), 1, card.c_str(), false);
    EXPECT_EQ(read_file(card), held);
    EXPECT_STREQ(model->settings.memcard_path[1], "/cards/other.mcd");
    EXPECT_STREQ(model->status_message, "That file already exists; confirm to replace it.");

    // The same call with the last argument true replaces the file, and only now does the slot move
    // to it and get marked as fresh.
    launcher_model_new_memcard(model.get(), 1, card.c_str(), true);
    EXPECT_NE(read_file(card), held);
    EXPECT_EQ(model->settings.memcard_path[1], card);
    EXPECT_TRUE(model->memcard_fresh[1]);
}

TEST(LauncherModelPlayers, TheMultitapShowsTheGamesPlayers)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.max_players = 4;
    auto model = built_model(nullptr, &gi);
    EXPECT_TRUE(launcher_model_multitap_available(model.get()));
    // The game allows four players, but two are shown until the multitap is on.
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 2);
    launcher_model_toggle_multitap(model.get());
    EXPECT_TRUE(launcher_model_multitap_enabled(model.get()));
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 4);
    // Players are counted from 0, so 3 is the fourth player, who disappears when the multitap goes
    // off. The open view has to fall back to index 1, or it would point at a player no longer
    // shown.
    launcher_model_open_config(model.get(), 3);
    launcher_model_toggle_multitap(model.get());
    EXPECT_EQ(launcher_model_visible_player_count(model.get()), 2);
    EXPECT_EQ(model->config_player, 1) << "the view moves to the last visible player";

    // Only models built after this change see it, so the one above keeps its four players.
    gi.max_players = 2;
    auto two = built_model(nullptr, &gi);
    EXPECT_FALSE(launcher_model_multitap_available(two.get()));
    // The toggle itself checks availability: for a two-player game the setting stays 0 even when
    // the call is made directly.
    launcher_model_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
    // A null model still gives one player, so a caller may ask before a model exists.
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    TelvarLauncherCGameInfo snes = psx_game_info();
    // Only the console name and the player limit differ from the PlayStation setup. The name alone
    // takes the multitap rule away, and all four players show at once.
    snes.console_name = "NINTENDO 64";
    snes.max_players = 4;
    EXPECT_EQ(launcher_model_visible_player_count(built_model(nullptr, &snes).get()), 4) << "no multitap off the PS1";
}

TEST(LauncherModelPlayers, MultitapAnalogIsNotOfferedForFixedDigitalPads)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.max_players = 4;
    // The game fixes its pad mode, and 2 is the digital one. Four players keep the multitap itself
    // available, so the refusal can only come from the pad mode.
    gi.pad_mode_selectable = 0;
    gi.fixed_pad_mode = 2;
    auto model = built_model(nullptr, &gi);
    EXPECT_FALSE(launcher_model_multitap_analog_available(model.get()));
    launcher_model_toggle_multitap_analog(model.get());
    EXPECT_EQ(model->settings.multitap_analog, 0);

    // With mode 1 the same toggle works, although this test never switches the multitap on.
    gi.fixed_pad_mode = 1;
    auto analog = built_model(nullptr, &gi);
    launcher_model_toggle_multitap_analog(analog.get());
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(analog.get()));
}

TEST(LauncherModelPlayers, VirtualStylusZeroCountsAsOn)
{
    TelvarLauncherCGameInfo gi = psx_game_info();
    gi.virtual_stylus_offered = 1;
    auto model = built_model(nullptr, &gi);
    EXPECT_TRUE(launcher_model_virtual_stylus_enabled(model.get()));
    launcher_model_toggle_virtual_stylus(model.get());
    // The setting has three states: 0 for never chosen, which reads as on, -1 for off and 1 for
    // on. Toggling goes from 0 to -1 to 1 and does not return to 0, so a zeroed settings struct
    // starts with the stylus on while an explicit off is still remembered.
    EXPECT_EQ(model->settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(model.get());
    EXPECT_EQ(model->settings.virtual_stylus, 1);

    gi.virtual_stylus_offered = 0;
    auto plain = built_model(nullptr, &gi);
    launcher_model_toggle_virtual_stylus(plain.get());
    // When the host does not offer the stylus, the toggle leaves 0 alone, and here 0 does not
    // count as on.
    EXPECT_EQ(plain->settings.virtual_stylus, 0);
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(plain.get()));
}

} // namespace
