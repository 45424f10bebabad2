// The binding model (stores per console kind, labels, bind and reset
// requests) and the PS1 players' gamepads: pad assignment each frame and at
// launch, shown names, and the profile operations on input.ini.
#include "launcher/launcher_binds.h"

#include "bind_stores_fixture.h"
#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "launcher/snes_gamepad_map.h"
#include "launcher_model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

using bind_test::read_text;
using launcher_test::pad;
using bind_test::sha256_of;
using bind_test::write_text;

// Two different pad identities. The last eight characters of the second one, 01000000, return in
// the fallback names expected below.
const char kGuidA[] = "030000005e0400008e02000010010000";
const char kGuidB[] = "03000000de280000ff11000001000000";

// Builds a model for one console kind in a temporary working folder, so the bare file names in the
// tests resolve there. Tests pick another console by calling build() again, then load the
// bindings, and mostly check three places: the model's labels, its settings and the text of the
// file.
class LauncherBinds : public ::testing::Test {
protected:
    void SetUp() override { build("PLAYSTATION"); }
    // The stores are not part of model_ and would outlive it, so they are unloaded or the next
    // test would see this one's bindings.
    void TearDown() override { bind_test::unload_binding_stores(); }
    // Replaces model_, so pointers and settings taken from an earlier model are void, and
    // launcher_binds_load has to be called for the new one.
    void build(const char *console_name)
    {
        TelvarLauncherCGameInfo gi = launcher_test::psx_game_info();
        gi.console_name = console_name;
        gi.max_players = 8;
        TelvarLauncherCSettings s = launcher_test::zero_settings();
        s.multitap = 1;
        model_ = launcher_test::built_model(&s, &gi);
        model_->settings.multitap = 1;
    }
    // Puts a player on a gamepad; input source 2 is a gamepad and 1 the keyboard. An empty guid
    // means that no pad is chosen yet, and instance id 0 that no connected one is matched. p
    // counts from 0 like the model's arrays, while most launcher_binds requests count players from
    // 1.
    void gamepad(int p, const char *guid = "", const char *name = "Gamepad")
    {
        model_->settings.input_source[p] = 2;
        std::snprintf(model_->settings.pad_guid[p], sizeof model_->settings.pad_guid[p], "%s", guid);
        std::snprintf(model_->pad_name[p], sizeof model_->pad_name[p], "%s", name);
        model_->pad_instance_id[p] = 0;
    }
    std::string in_cwd(const char *name) const { return (cwd_.dir() / name).string(); }
    TempCwd cwd_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(LauncherBinds, WithoutPathsPs1BindingsAndHotkeysComeFromTheWorkingFolder)
{
    write_text(in_cwd("keybinds.ini"), "[player1]\ncross = K\n");
    write_text(in_cwd("input.ini"), "[mapping]\ncross = b\n");
    write_text(in_cwd("config.ini"), "[KeyMap]\nTurbo = F9\n");
    // With null for both paths the three files just written are found by their bare names. They
    // have to exist before this call, which reads them.
    launcher_binds_load(model_.get(), nullptr, nullptr);
    EXPECT_STREQ(model_->key_labels[0][PAD_CROSS], "K");
    EXPECT_STREQ(model_->pad_labels[0][PAD_CROSS], "b") << "a player without a pad shows [mapping]";
    EXPECT_STREQ(model_->pad_labels[0][0], "dpup") << "and the defaults where [mapping] is silent";
    // The last of the eight players also falls back to [mapping], so the fallback is not tied to
    // player 1.
    EXPECT_STREQ(model_->pad_labels[7][PAD_CROSS], "b");
    EXPECT_STREQ(model_->hotkey_texts[4], "F9");
}

// A FIFO or a folder at a binding file's name is not read (nor waited on):
// the bindings stay at their defaults, the file is left as it is, and one
// line says so.
TEST_F(LauncherBinds, ABindingFileThatIsAFifoOrAFolderIsSkippedWithOneLine)
{
    for (const char *name : {"keybinds.ini", "input.ini", "config.ini"}) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a folder"));
            // Each of the six rounds needs fresh stores and a fresh model; otherwise bindings
            // loaded in the round before could pass for the defaults.
            bind_test::unload_binding_stores();
            build("PLAYSTATION");
            // All three names are cleared, since the load of the previous round may have created
            // the other two and this round puts its own kind of entry at one of them.
            for (const char *file : {"keybinds.ini", "input.ini", "config.ini"})
                std::filesystem::remove_all(in_cwd(file));
            const std::string path = in_cwd(name);
            if (fifo)
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            testing::internal::CaptureStderr();
            launcher_binds_load(model_.get(), nullptr, nullptr);
            const std::string err = testing::internal::GetCapturedStderr();
            // The stores name their files as they were given: here, bare names.
            const std::string line = std::string("[launcher] cannot read ") + name + ": " +
                                     (fifo ? "not a regular file" : "it is a folder") +
                                     "; using the default bindings and leaving the file alone\n";
            EXPECT_NE(err.find(line), std::string::npos) << err;
            // The first and the last match being the same place means that the line was printed
            // once.
            EXPECT_EQ(err.find(line), err.rfind(line)) << "one line: " << err;
            EXPECT_STREQ(model_->key_labels[0][PAD_CROSS], "X") << "the default bindings";
            struct stat st;
            // lstat looks at the entry itself, so a FIFO or folder replaced by a regular file or a
            // link would be noticed.
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
        }
    }
}

TEST_F(LauncherBinds, KeyLabelsNameMouseButtonsAndNamelessScancodesAreUnbound)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // Mouse buttons share the number space of the keys: 516 is stored like a scancode but labelled
    // as a mouse button.
    launcher_binds_set_button(model_.get(), 1, PAD_CROSS, 516);
    EXPECT_STREQ(model_->key_labels[0][PAD_CROSS], "Mouse4");
    // The last but one argument picks the slot, and 1 is the alternate key. SDL has no name for
    // scancode 170, so the label falls back to "(unbound)" instead of being empty.
    launcher_binds_set_button_slot(model_.get(), 1, 0, 1, 170);
    EXPECT_STREQ(model_->alt_key_labels[0][0], "(unbound)");
    launcher_binds_set_button_slot(model_.get(), 2, PAD_CROSS, 1, 44);
    EXPECT_STREQ(model_->alt_key_labels[1][PAD_CROSS], "Space");
    // The store counts players from 0, so the binding set for player 2 above is read back as
    // player 1.
    EXPECT_EQ(tui_psx_binds_get_slot("keybinds.ini", 1, PAD_CROSS, 1), 44);
}

TEST_F(LauncherBinds, Ps1PlayersSixToEightHaveNoKeyboardBindings)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // The hash is taken after the load, which may itself create the file, so a difference later
    // can only come from the refused requests.
    const std::string before = sha256_of(in_cwd("keybinds.ini"));
    EXPECT_STREQ(model_->key_labels[6][PAD_CROSS], "(unbound)");
    launcher_binds_set_button(model_.get(), 7, PAD_CROSS, 44);
    EXPECT_STREQ(model_->status_message, "Keyboard bindings exist for players 1 to 5 only.");
    // Cleared so that the same message after the reset proves that the reset reported it too.
    model_->status_message[0] = '\0';
    launcher_binds_reset_player(model_.get(), 8);
    EXPECT_STREQ(model_->status_message, "Keyboard bindings exist for players 1 to 5 only.");
    EXPECT_EQ(sha256_of(in_cwd("keybinds.ini")), before);
    EXPECT_STREQ(model_->key_labels[6][PAD_CROSS], "(unbound)");

    gamepad(6, kGuidA);
    // Kind 1 is a button, 3 its SDL number and 0 the unused direction. The row index is 6 for
    // player 7.
    launcher_binds_set_pad_button(model_.get(), 7, PAD_CROSS, 1, 3, 0);
    EXPECT_STREQ(model_->pad_labels[6][PAD_CROSS], "y") << "their gamepad bindings work";
}

TEST_F(LauncherBinds, GameBoyHasLabelsForPlayerOneOnly)
{
    build("GAME BOY");
    ASSERT_STREQ(model_->profile->tag, "gb");
    launcher_binds_load(model_.get(), nullptr, nullptr);
    EXPECT_STREQ(model_->key_labels[0][4], "Z");
    EXPECT_STREQ(model_->key_labels[1][4], "(unbound)");
    // A request for player 2 must not fall through to player 1: the stored key is still 29, the
    // scancode of Z.
    launcher_binds_set_button(model_.get(), 2, 4, 44);
    EXPECT_STREQ(model_->key_labels[1][4], "(unbound)");
    EXPECT_EQ(tui_gb_binds_get("runtime_prefs.ini", 4), 29);
    launcher_binds_set_button(model_.get(), 1, 4, 44);
    EXPECT_NE(read_text(in_cwd("runtime_prefs.ini")).find("keyboard.a.0=key:44\n"), std::string::npos);
}

TEST_F(LauncherBinds, OnePadIsSharedWhenNoOtherIsFree)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // Both players ask for a gamepad without naming one.
    gamepad(0);
    gamepad(1);
    LauncherPadInfo pads[] = {pad(7, "Pad One", kGuidA)};
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
    EXPECT_STREQ(model_->settings.pad_guid[1], kGuidA);
    // The second player shares the instance as well as the guid, so both rows point at the same
    // connected device.
    EXPECT_EQ(model_->pad_instance_id[1], 7u);
}

TEST_F(LauncherBinds, APlayerGetsThePadNoOtherPlayerHolds)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // The first player already holds the second pad in the list. Handing out pads by position
    // would give that player's neighbour the wrong one, so the free pad must be found by guid.
    gamepad(0, kGuidB, "Pad Two");
    gamepad(1);
    LauncherPadInfo pads[] = {pad(3, "Pad One", kGuidA), pad(4, "Pad Two", kGuidB)};
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
    EXPECT_STREQ(model_->settings.pad_guid[1], kGuidA);
    EXPECT_EQ(model_->pad_instance_id[1], 3u);
    EXPECT_EQ(model_->pad_instance_id[0], 4u);
}

TEST_F(LauncherBinds, WithoutPadsKnownProfilesAreDealtOutOnePerPlayer)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // The last two arguments are the custom-name flag and the dead zone. The second profile gets
    // an empty name to bring out the fallback made from the guid's end.
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kGuidA, "First", 0, 20), 1);
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kGuidB, "", 0, 20), 1);
    gamepad(0);
    gamepad(1);
    launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
    EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
    EXPECT_STREQ(model_->settings.pad_guid[1], kGuidB);
    EXPECT_STREQ(model_->pad_name[0], "First");
    EXPECT_STREQ(model_->pad_name[1], "Controller \u202601000000");
    // A profile is no connected device, so the players get a guid and a name but no instance id.
    EXPECT_EQ(model_->pad_instance_id[0], 0u);
    EXPECT_EQ(model_->pad_instance_id[1], 0u);
}

TEST_F(LauncherBinds, CustomNamesStayAndSdlNamesAreRecordedOnce)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    // The flag 1 marks the name as the user's own, so SDL's name for the same pad must not replace
    // it.
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kGuidA, "My Pad", 1, 20), 1);
    gamepad(0, kGuidA);
    gamepad(1, kGuidB);
    LauncherPadInfo pads[] = {pad(1, "Xbox Controller", kGuidA), pad(2, "DualSense", kGuidB)};
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
    EXPECT_STREQ(model_->pad_name[0], "My Pad");
    EXPECT_STREQ(model_->pad_name[1], "DualSense");
    const std::string text = read_text(in_cwd("input.ini"));
    EXPECT_NE(text.find("DualSense"), std::string::npos);
    struct stat first {};
    // The sync runs every frame, so it must not save without a change. Comparing inodes finds a
    // file that was replaced by one with the same text, which comparing the text alone would miss.
    ASSERT_EQ(::stat("input.ini", &first), 0);
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 2);
    struct stat second {};
    ASSERT_EQ(::stat("input.ini", &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino) << "an unchanged name is not written again";
    EXPECT_EQ(read_text(in_cwd("input.ini")), text);
}

TEST_F(LauncherBinds, DeviceNamesAreShownAsTheFileHoldsThem)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    gamepad(0, kGuidA);
    // The name carries a newline and a DEL character; both are dropped from the label and from the
    // file.
    LauncherPadInfo pads[] = {pad(1, "Evil\nPad\x7f", kGuidA)};
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_STREQ(model_->pad_name[0], "EvilPad");
    struct stat first {};
    ASSERT_EQ(::stat("input.ini", &first), 0);
    // The comparison with the stored name has to use the filtered one. The raw name never equals
    // what the file holds, so comparing that would cause a save on every frame.
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    struct stat second {};
    ASSERT_EQ(::stat("input.ini", &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    char name[64];
    tui_psx_pad_binds_name("input.ini", kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "EvilPad");
}

TEST_F(LauncherBinds, AnUnpluggedPadShowsItsProfileNameOrTheGuidsEnd)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kGuidA, "Stored", 0, 20), 1);
    gamepad(0, kGuidA);
    gamepad(1, kGuidB);
    // A leftover id of a pad that is no longer there; the sync must reset it to 0 or the player
    // would stay tied to a missing device.
    model_->pad_instance_id[0] = 9;
    // The one connected pad matches neither player. Both have a guid already, so they wait for
    // their own pads and do not take this one.
    LauncherPadInfo pads[] = {pad(5, "Other", "0300000011110000aaaa000000000000")};
    launcher_binds_sync_psx_pad_sources(model_.get(), pads, 1);
    EXPECT_STREQ(model_->pad_name[0], "Stored");
    EXPECT_EQ(model_->pad_instance_id[0], 0u);
    EXPECT_STREQ(model_->pad_name[1], "Controller \u202601000000");
}

TEST_F(LauncherBinds, DeletingASharedProfileSwitchesEveryHolderToKeyboard)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    ASSERT_EQ(tui_psx_pad_binds_save_profile("input.ini", kGuidA, "Shared", 0, 20), 1);
    gamepad(0, kGuidA, "Shared");
    gamepad(1, kGuidB, "Other");
    gamepad(2, kGuidA, "Shared");
    // Asked for by player 1, but player 3 holds the same guid and must be switched too, or that
    // player would be left on a profile that no longer exists. Player 2 has another guid and stays
    // on the gamepad.
    launcher_binds_delete_psx_gamepad(model_.get(), 1);
    EXPECT_EQ(model_->settings.input_source[0], 1);
    EXPECT_EQ(model_->settings.input_source[2], 1);
    EXPECT_STREQ(model_->settings.pad_guid[2], "");
    EXPECT_EQ(model_->settings.input_source[1], 2);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(LauncherBinds, PlayCreatesTheMissingProfileWithThePlayersDeadZone)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    gamepad(0, kGuidA, "Arcade Stick");
    model_->settings.pad_deadzone[0] = 37;
    // This player has no guid yet, so the launch must first assign the connected pad and then
    // create the profile under that pad's guid.
    gamepad(1);
    // Above the range on purpose: the profile is written with 100.
    model_->settings.pad_deadzone[1] = 150;
    LauncherPadInfo pads[] = {pad(2, "Pad Two", kGuidB)};
    launcher_binds_prepare_psx_launch(model_.get(), pads, 1);
    const std::string text = read_text(in_cwd("input.ini"));
    EXPECT_NE(text.find(std::string("[mapping.") + kGuidA + "]"), std::string::npos);
    EXPECT_EQ(tui_psx_pad_binds_deadzone("input.ini", kGuidA), 37);
    EXPECT_STREQ(model_->settings.pad_guid[1], kGuidB);
    EXPECT_EQ(tui_psx_pad_binds_deadzone("input.ini", kGuidB), 100);
    char name[64];
    tui_psx_pad_binds_name("input.ini", kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Arcade Stick");
}

TEST_F(LauncherBinds, RenamedProfilesKeepNoControlCharacters)
{
    launcher_binds_load(model_.get(), nullptr, nullptr);
    gamepad(0, kGuidA, "Pad");
    model_->settings.pad_deadzone[0] = 33;
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    // If the line break reached the file, "x=1" would become a key of its own in the profile's
    // section.
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "Pad\r\nx=1");
    EXPECT_STREQ(model_->pad_name[0], "Padx=1");
    char name[64];
    tui_psx_pad_binds_name("input.ini", kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Padx=1");
    // A rename also sets the custom flag, which keeps a later sync from putting SDL's name back.
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    EXPECT_EQ(read_text(in_cwd("input.ini")).find("\nx=1"), std::string::npos);

    // The model's values are spoiled first, so the checks after it can only pass if the name and
    // the dead zone come from the stored profile.
    model_->settings.pad_deadzone[0] = 0;
    std::snprintf(model_->pad_name[0], sizeof model_->pad_name[0], "Gamepad");
    // This call counts players from 0, unlike the rename and save calls above, which count from 1.
    launcher_binds_apply_psx_pad_profile(model_.get(), 0);
    EXPECT_STREQ(model_->pad_name[0], "Padx=1");
    EXPECT_EQ(model_->settings.pad_deadzone[0], 33);
    gamepad(1, kGuidB, "New");
    launcher_binds_apply_psx_pad_profile(model_.get(), 1);
    EXPECT_EQ(model_->settings.pad_deadzone[1], 10) << "the PS1 default without a profile";
    EXPECT_STREQ(model_->pad_name[1], "New");
}

// A request whose file cannot be written says so in the status line, and the
// file on disk stays as it was.
TEST_F(LauncherBinds, AFailedSaveIsTheStatusLineAndLeavesTheFile)
{
    // One row per request that writes a file. The requests are plain function pointers, so a row
    // gets everything it needs from the model it is handed.
    struct Case {
        const char *name;
        const char *console;
        const char *file;                    // the file the request writes
        void (*request)(LauncherModel *);    // run where that write fails
    } cases[] = {
        {"PS1 key", "PLAYSTATION", "keybinds.ini",
         [](LauncherModel *m) { launcher_binds_set_button(m, 1, PAD_CROSS, 29); }},
        {"PS1 key reset", "PLAYSTATION", "keybinds.ini", [](LauncherModel *m) { launcher_binds_reset_player(m, 2); }},
        {"PS1 pad input", "PLAYSTATION", "input.ini",
         [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, PAD_CROSS, 1, 3, 0); }},
        {"PS1 pad rename", "PLAYSTATION", "input.ini",
         [](LauncherModel *m) { launcher_binds_rename_psx_gamepad(m, 1, "Renamed"); }},
        {"PS1 launch", "PLAYSTATION", "input.ini",
         [](LauncherModel *m) { launcher_binds_prepare_psx_launch(m, nullptr, 0); }},
        {"NES camera", "NINTENDO", "keybinds.ini", [](LauncherModel *m) { launcher_binds_set_camera(m, 3, 44); }},
        {"NES light gun", "NINTENDO", "keybinds.ini",
         [](LauncherModel *m) {
             m->zapper_offered = 1;
             launcher_model_toggle_zapper_mouse(m);
         }},
        {"SNES profile", "SUPER NINTENDO", "config.ini",
         [](LauncherModel *m) { launcher_binds_save_snes_gamepad(m, 1); }},
        {"Genesis key", "GENESIS", "settings.ini", [](LauncherModel *m) { launcher_binds_set_button(m, 2, 4, 44); }},
        {"N64 key", "NINTENDO 64", "input.cfg", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 2, 44); }},
        {"Game Boy key", "GAME BOY", "runtime_prefs.ini",
         [](LauncherModel *m) { launcher_binds_set_button(m, 1, 4, 44); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand to drop the stores of the previous row. The folder is emptied after that
        // and the model built last, so neither memory nor disk carries anything into the next
        // console. The fixture calls TearDown once more at the end.
        TearDown();
        for (const auto &e : std::filesystem::directory_iterator(cwd_.dir()))
            std::filesystem::remove_all(e.path());
        build(c.console);
        launcher_binds_load(model_.get(), nullptr, nullptr);
        // The pad requests need a player with a guid, as profiles are stored under it; for the
        // keyboard rows it makes no difference.
        gamepad(0, kGuidA, "Pad");
        // Some stores create no file at load. A foreign section is written then, so there is
        // content whose survival the hash can prove.
        if (!std::filesystem::exists(in_cwd(c.file)))
            write_text(in_cwd(c.file), "[Other]\nkept = 1\n");
        // An empty status before the request makes sure that the message found later belongs to
        // the failed save and not to the load.
        ASSERT_STREQ(model_->status_message, "");
        const std::string before = sha256_of(in_cwd(c.file));
        const std::string want = std::string("Could not save ") + c.file + ": ";
        for (bind_test::FailureKind kind : {bind_test::kFileSizeLimit, bind_test::kReadOnlyFolder}) {
            SCOPED_TRACE(kind);
            // The request and the check of its status run together inside the callback, while the
            // file is compared outside, after the failure condition has ended.
            EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), kind, [&] {
                c.request(model_.get());
                const std::string status = model_->status_message;
                // The prefix is tested first, so back() is not reached with an empty string. The
                // reason between prefix and full stop varies with the kind of failure and is left
                // open.
                return status.rfind(want, 0) == 0 && status.back() == '.';
            }));
            EXPECT_EQ(sha256_of(in_cwd(c.file)), before);
        }
    }
}

TEST_F(LauncherBinds, AFileThatCannotBeCreatedAtLoadIsTheStatusLine)
{
    EXPECT_TRUE(bind_test::in_failing_child(cwd_.dir(), bind_test::kReadOnlyFolder, [&] {
        launcher_binds_load(model_.get(), nullptr, nullptr);
        // Although the file could not be created, the load goes on and the default key is in the
        // label.
        return std::string(model_->status_message).rfind("Could not save ", 0) == 0 &&
               std::strcmp(model_->key_labels[0][PAD_CROSS], "X") == 0;
    }));
    EXPECT_FALSE(std::filesystem::exists(in_cwd("keybinds.ini")));
}

}  // namespace

namespace {

TEST_F(LauncherBinds, NesCameraAndLightGunGoThroughTheNesFile)
{
    build("NINTENDO");
    ASSERT_STREQ(model_->profile->tag, "nes");
    // Just one of the two switches is given, so the crosshair must come from its default, on.
    write_text(in_cwd("keybinds.ini"), "[zapper]\nmouse = no\n");
    launcher_binds_load(model_.get(), nullptr, nullptr);
    EXPECT_FALSE(model_->light_gun_mouse);
    EXPECT_TRUE(model_->light_gun_crosshair);
    EXPECT_STREQ(model_->camera_labels[0], "Keypad 8");
    EXPECT_STREQ(model_->key_labels[1][4], "K");
    EXPECT_STREQ(model_->key_labels[2][4], "(unbound)");
    // Camera entry 11 is the one the file calls toggle.
    launcher_binds_set_camera(model_.get(), 11, 44);
    EXPECT_STREQ(model_->camera_labels[11], "Space");
    // Writes both values to the file without touching the model, which goes on holding the old
    // pair. The toggles below start from the model's values.
    launcher_binds_set_zapper(1, 0);
    const std::string text = read_text(in_cwd("keybinds.ini"));
    EXPECT_NE(text.find("[zapper]\nmouse = true\ncrosshair = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Space\n"), std::string::npos);
    launcher_binds_reset_camera(model_.get());
    EXPECT_STREQ(model_->camera_labels[11], "Keypad 0");

    model_->zapper_offered = 1;
    // The crosshair goes from on to off, and both values are saved together, so the file's mouse
    // switch falls back to the model's false.
    launcher_model_toggle_zapper_crosshair(model_.get());  // the model held mouse off, crosshair on
    EXPECT_NE(read_text(in_cwd("keybinds.ini")).find("mouse = false\ncrosshair = false\n"), std::string::npos);
    launcher_model_toggle_zapper_mouse(model_.get());
    EXPECT_NE(read_text(in_cwd("keybinds.ini")).find("mouse = true\ncrosshair = false\n"), std::string::npos);
}

}  // namespace

namespace {

// The same fixture with a SNES model whose bindings are already loaded, so the tests can write
// config.ini and refresh or send requests at once.
class SnesGamepadMap : public LauncherBinds {
protected:
    void SetUp() override
    {
        build("SUPER NINTENDO");
        ASSERT_STREQ(model_->profile->tag, "snes");
        launcher_binds_load(model_.get(), nullptr, nullptr);
    }
    // The twelve pad labels of one player, counted from 0, as strings: comparing the char arrays
    // directly would compare addresses.
    std::vector<std::string> labels(int p) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < 12; i++)
            out.push_back(model_->pad_labels[p][i]);
        return out;
    }
};

TEST_F(SnesGamepadMap, ListsStartFromTheDefaultsAndAShortListChangesItsFirstNames)
{
    EXPECT_EQ(labels(0), (std::vector<std::string>{"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                                                   "Y", "X", "L1", "R1", "Start", "Back"}));
    // Blank entries are skipped, so four names remain: A, B, X and Y. They replace the first four
    // defaults, and the eight after them stay. The section name matches in any case, the text
    // after # is ignored, and so is the Controls line of another section.
    write_text(in_cwd("config.ini"), "[gamepadmap]\nControls = A, ,B, X,, Y # old\n[Other]\nControls = Z\n");
    launcher_binds_refresh(model_.get());
    EXPECT_EQ(labels(0), (std::vector<std::string>{"A", "B", "X", "Y", "B", "A", "Y", "X", "L1", "R1", "Start",
                                                   "Back"}));
    // Player 2 has a list of their own, ControlsP2, and keeps the defaults.
    EXPECT_EQ(labels(1)[0], "D-Pad Up");
}

TEST_F(SnesGamepadMap, OnlyButtonsAndTriggersPressedForwardAreBound)
{
    // Places in the label order. The file has another order, with Back and Start right behind the
    // directions: Start is label 10 but the sixth name in the file.
    enum { L = 8, R = 9, START = 10 };
    // Kind 2 is an axis, 4 the left trigger and 1 the positive direction, so the trigger is stored
    // by the name L2.
    launcher_binds_set_pad_button(model_.get(), 1, L, 2, 4, 1);
    EXPECT_STREQ(model_->pad_labels[0][L], "L2");
    std::string text = read_text(in_cwd("config.ini"));
    EXPECT_NE(text.find("[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, "
                        "L2, Rb\n"),
              std::string::npos)
        << text;
    // A trigger pulled the negative way and a button number without a name in the map are both
    // dropped: file and label stay as they were.
    launcher_binds_set_pad_button(model_.get(), 1, R, 2, 5, -1);
    launcher_binds_set_pad_button(model_.get(), 1, START, 1, 16, 0);
    EXPECT_EQ(read_text(in_cwd("config.ini")), text);
    EXPECT_STREQ(model_->pad_labels[0][R], "R1");
    // Button 5 is the guide button. The first player's line is not touched, as player 2 is written
    // to ControlsP2.
    launcher_binds_set_pad_button(model_.get(), 2, START, 1, 5, 0);
    EXPECT_STREQ(model_->pad_labels[1][START], "Guide");
    EXPECT_NE(read_text(in_cwd("config.ini")).find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Guide,"),
              std::string::npos);
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STREQ(model_->pad_labels[0][L], "L1");
}

TEST_F(SnesGamepadMap, ProfilesAreSavedInOneSectionAndDeletedToEmptyValues)
{
    gamepad(0, kGuidA, "Pro Pad");
    model_->settings.pad_deadzone[0] = 25;
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
    launcher_binds_save_snes_gamepad(model_.get(), 1);
    model_->settings.pad_deadzone[0] = 30;
    // The second save must update the section in place. A second section of the same name would
    // leave it open which dead zone counts.
    launcher_binds_save_snes_gamepad(model_.get(), 1);
    std::string text = read_text(in_cwd("config.ini"));
    const std::string section = std::string("[Controller.") + kGuidA + "]";
    EXPECT_EQ(text.find(section), text.rfind(section));
    EXPECT_NE(text.find("Deadzone = 30\n"), std::string::npos) << text;
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 1);
    launcher_binds_rename_snes_gamepad(model_.get(), 1, "Mine\nName=x");
    EXPECT_STREQ(model_->pad_name[0], "MineName=x");

    launcher_binds_delete_snes_gamepad(model_.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
    text = read_text(in_cwd("config.ini"));
    // Deleting empties the values but keeps the section header, so a profile exists by its content
    // and not by its header.
    EXPECT_NE(text.find(section), std::string::npos);
    EXPECT_NE(text.find("NameCustom = 0"), std::string::npos);
}

TEST_F(SnesGamepadMap, ApplyingAProfileWithoutDeadZoneKeepsThePlayers)
{
    // The dead zone key is there without a value. That must count as not set, since reading it as
    // 0 would overwrite the player's 42.
    write_text(in_cwd("config.ini"), std::string("[Controller.") + kGuidA +
                                         "]\nControls = A, B\nDeadzone =\nName = Saved Pad\n");
    gamepad(1, kGuidA, "Gamepad");
    model_->settings.pad_deadzone[1] = 42;
    // Counts players from 1, unlike the PS1 call for the same job: 2 is the player at index 1.
    launcher_binds_apply_snes_pad_profile(model_.get(), 2);
    EXPECT_EQ(model_->settings.pad_deadzone[1], 42);
    EXPECT_STREQ(model_->pad_name[1], "Saved Pad");
    EXPECT_STREQ(model_->pad_labels[1][0], "A");
    EXPECT_STREQ(model_->pad_labels[1][1], "B");
    // Applying a profile also writes its list to the player's own line, so the map in the file and
    // the labels agree.
    EXPECT_NE(read_text(in_cwd("config.ini")).find("[GamepadMap]\nControlsP2 = A, B\n"), std::string::npos);

    LauncherPadInfo pads[] = {pad(6, "Live Name", kGuidB)};
    gamepad(0, kGuidB, "Gamepad");
    launcher_binds_hydrate_snes_pad_names(model_.get(), pads, 1);
    EXPECT_STREQ(model_->pad_name[0], "Live Name");
    EXPECT_EQ(model_->pad_instance_id[0], 6u);
    // This player's pad is not connected, so the name from the profile stays while the other one
    // takes the live name.
    EXPECT_STREQ(model_->pad_name[1], "Saved Pad");
}

}  // namespace

namespace {

TEST_F(LauncherBinds, N64PadBindsMirrorIntoInputCfgWithNegativeAxesAsKindFour)
{
    build("NINTENDO 64");
    ASSERT_STREQ(model_->profile->tag, "n64");
    launcher_binds_load(model_.get(), nullptr, nullptr);
    EXPECT_STREQ(model_->key_labels[0][0], "X");
    // Keys belong to one keyboard device and not to a player, so the label is the same at index 5.
    EXPECT_STREQ(model_->key_labels[5][0], "X") << "every player shows the keyboard device";
    gamepad(1, kGuidA, "Stick");
    // Axis 1 in direction -1 is a push up on the left stick. input.cfg has a separate kind for
    // negative axes and writes it as axis-:1, while input.ini gets the binding under the pad's
    // guid.
    launcher_binds_set_pad_button(model_.get(), 2, 14, 2, 1, -1);
    EXPECT_STREQ(model_->pad_labels[1][14], "lefty-");
    EXPECT_NE(read_text(in_cwd("input.cfg")).find("pad.STICK_UP.0=axis-:1\n"), std::string::npos);
    EXPECT_NE(read_text(in_cwd("input.ini")).find(std::string("[mapping.") + kGuidA + "]"), std::string::npos);

    // Sets a binding by its raw kind and value: kind 5 is written as joybtn, here with number 9.
    launcher_binds_set_field(model_.get(), 2, 0, 0, 5, 9);
    EXPECT_NE(read_text(in_cwd("input.cfg")).find("pad.A.0=joybtn:9\n"), std::string::npos);
    // Asked for by player 2, yet player 1's label changes as well, because the keyboard bindings
    // are shared.
    launcher_binds_set_button(model_.get(), 2, 0, 44);
    EXPECT_NE(read_text(in_cwd("input.cfg")).find("kb.A.0=key:44\n"), std::string::npos);
    EXPECT_STREQ(model_->key_labels[0][0], "Space");
    // The reset returns the pad binding of A to button 0 but leaves the shared key at 44;
    // restoring that would change every player's keyboard.
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_NE(read_text(in_cwd("input.cfg")).find("pad.A.0=button:0\n"), std::string::npos);
    EXPECT_NE(read_text(in_cwd("input.cfg")).find("kb.A.0=key:44\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(LauncherBinds, GenesisKeysAndPadBindsShareItsSettingsFile)
{
    build("SEGA GENESIS");
    ASSERT_STREQ(model_->profile->tag, "genesis");
    launcher_binds_load(model_.get(), nullptr, nullptr);
    EXPECT_STREQ(model_->key_labels[1][0], "I");
    EXPECT_STREQ(model_->pad_labels[0][5], "a") << "button 0 by SDL's name";
    // The third player has no default pad binding, unlike the first one.
    EXPECT_STREQ(model_->pad_labels[2][5], "(unbound)");
    // The file keeps the direction as a sign behind the axis number: axis 5 and 1 become axis:5:+,
    // and axis 1 with -1 below becomes axis:1:-.
    launcher_binds_set_pad_button(model_.get(), 2, 11, 2, 5, 1);
    EXPECT_STREQ(model_->pad_labels[1][11], "righttrigger+");
    launcher_binds_set_pad_button(model_.get(), 2, 10, 2, 1, -1);
    EXPECT_STREQ(model_->pad_labels[1][10], "lefty-");
    // Changes one key, but the saved section also holds those left at their defaults, such as Up
    // with scancode 82.
    launcher_binds_set_button(model_.get(), 1, 7, 44);
    const std::string text = read_text(in_cwd("settings.ini"));
    EXPECT_NE(text.find("[input.p1]\nkey.Up = 82\n"), std::string::npos) << text;
    EXPECT_NE(text.find("key.Start = 44\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = axis:5:+\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Z = axis:1:-\n"), std::string::npos);
    // Resets player 2 alone, so Mode goes from the right trigger back to the default back button.
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(model_->pad_labels[1][11], "back");
}

}  // namespace
