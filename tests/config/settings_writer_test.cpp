// settings.toml writer: exact lines, section rules, escaping and round trips.
#include "config/settings_writer.h"
#include "config/toml_text.h"

#include "temp_dir.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvaneV4 {
namespace {

// Checks how a UserSettings record becomes settings.toml and what comes back from it. Records are
// filled by hand, where a has_ flag marks a setting as present, then either formatted with
// format_user_settings for exact text or saved with save_user_settings into the test's own folder
// and read back with load_user_settings. The first half covers layout, round trips, failed writes,
// links and ownership. The second half runs awkward strings through the table from text_settings,
// then covers error messages, unreadable files, link chains and leftover temporaries.
const std::string kHeader =
    "# korvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

class SettingsWriter : public TempDirTest {};

TEST_F(SettingsWriter, OnlyRendererAndFrequencyWriteExactlyEightLinesAndReadBack)
{
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;
    s.has_frequency = true;
    s.frequency = 48000;
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
    // The eight lines are the header's three, the last of them blank, and five more: [video],
    // renderer, a blank, [audio] and frequency. Renderer 2 is stored by name, so the reader has to
    // map "vulkan" back to 2.
    EXPECT_EQ(read(path("settings.toml")),
              kHeader + "[video]\nrenderer          = \"vulkan\"\n\n[audio]\nfrequency = 48000\n");

    UserSettings back = load_user_settings(path("settings.toml"));
    EXPECT_FALSE(back.parse_failed);
    EXPECT_TRUE(back.has_renderer);
    EXPECT_EQ(back.renderer, 2);
    EXPECT_TRUE(back.has_frequency);
    EXPECT_EQ(back.frequency, 48000);
    // Keys that were not written must come back as absent, so that a later save does not turn them
    // into explicit settings.
    EXPECT_FALSE(back.has_window_width);
    EXPECT_FALSE(back.has_spu_hq);
    EXPECT_FALSE(back.has_deadzone);
}

TEST_F(SettingsWriter, EmptyRecordWritesVideoAndAudioHeadersOnly)
{
    UserSettings s;
    s.has_player_name = true;  // present but empty: no [netplay]
    s.has_turbo_loads = true;  // retired: never written
    s.turbo_loads = true;
    // [video] and [audio] are written even with no keys under them, while [netplay] appears only
    // when it has something to hold.
    EXPECT_EQ(format_user_settings(s), kHeader + "[video]\n\n[audio]\n");
}

TEST_F(SettingsWriter, ControllerSectionLinesAndSharedDeadZoneFollowPlayerOne)
{
    UserSettings s;
    s.has_player_device[0] = true;
    s.player_device[0] = "keyboard";
    s.has_player_mode[0] = true;
    s.player_mode[0] = 2;
    s.has_player_deadzone[0] = true;
    s.player_deadzone[0] = 2000;
    s.has_player_mode[1] = true;
    s.player_mode[1] = 3;
    // The shared dead zone is set to 5000 on purpose: the last line expected below is player one's
    // 2000, so p1_deadzone wins over this field.
    s.has_deadzone = true;
    s.deadzone = 5000;
    s.has_multitap_analog = true;
    s.multitap_analog = false;
    // Modes are written as words, 2 as "digital" and 3 as "analog". Player two has no dead zone of
    // its own, so there is no p2_deadzone line, and multitap_analog is written although it is
    // false because its flag is set.
    EXPECT_EQ(format_user_settings(s), kHeader + "[video]\n\n[audio]\n\n[controller]\n"
                                                 "p1_device = \"keyboard\"\n"
                                                 "p1_mode   = \"digital\"\n"
                                                 "p1_deadzone = 2000\n"
                                                 "p2_mode   = \"analog\"\n"
                                                 "multitap_analog = false\n"
                                                 "deadzone  = 2000\n");
}

TEST_F(SettingsWriter, EveryKeyRoundTripsThroughTheReader)
{
    UserSettings s;
    // Several values here are zero, false or negative. They must be written because the has_ flag
    // is set; a writer that tested the value itself would drop them.
    s.has_renderer = true, s.renderer = 0;
    s.has_supersampling = true, s.supersampling = 3;
    s.has_window_width = true, s.window_width = 1920;
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_fmv_filter = true, s.fmv_filter = 3;
    s.has_crt_filter = true, s.crt_filter = 2;
    s.has_scanline_strength = true, s.scanline_strength = 1.0;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    // One flag covers both numbers of the ratio, so width and height have to be set together.
    s.has_aspect_ratio = true, s.aspect_width = 21, s.aspect_height = 9;
    s.has_rewind_depth = true, s.rewind_depth = 150;
    s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 1272;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_lobby_url = true, s.lobby_url = "https://lobby.example/x?a=1";
    s.has_bios_path = true, s.bios_path = "/games/bios/SCPH1001.BIN";
    // The string holds single backslashes. In a quoted TOML string a backslash starts an escape,
    // so the writer has to double each one.
    s.has_disc_path = true, s.disc_path = "C:\\games\\disc.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_enable2 = true, s.memcard_enable2 = false;
    s.has_multitap = true, s.multitap = false;
    s.has_language = true, s.language = "ja";
    s.has_quillet_timing_mode = true, s.quillet_timing_mode = "custom";
    s.has_quillet_extra_late = true, s.quillet_extra_late = 12;
    // Neither sub nor sub/dir exists yet, so the save also has to create the missing parent
    // folders.
    ASSERT_TRUE(save_user_settings(path("sub/dir/settings.toml"), s));
    UserSettings b = load_user_settings(path("sub/dir/settings.toml"));
    EXPECT_FALSE(b.parse_failed);
    EXPECT_EQ(b.renderer, 0);
    EXPECT_EQ(b.supersampling, 3);
    EXPECT_EQ(b.window_width, 1920);
    EXPECT_FALSE(b.antialiasing);
    EXPECT_EQ(b.texture_filtering, 1);
    EXPECT_EQ(b.fmv_filter, 3);
    EXPECT_EQ(b.crt_filter, 2);
    EXPECT_TRUE(b.has_scanline_strength);
    EXPECT_EQ(b.scanline_strength, 1.0);
    EXPECT_EQ(b.fullscreen, 2);
    EXPECT_EQ(b.vsync, -1);
    EXPECT_EQ(b.frame_interpolation_fps, 120);
    EXPECT_EQ(b.aspect_width, 21);
    EXPECT_EQ(b.rewind_depth, 150);
    EXPECT_EQ(b.fast_forward_toggle_pad, 1272);
    EXPECT_TRUE(b.skip_launcher);
    EXPECT_EQ(b.lobby_url, s.lobby_url);
    EXPECT_EQ(b.bios_path, s.bios_path);
    EXPECT_EQ(b.disc_path, s.disc_path);  // a backslash survives as itself
    EXPECT_EQ(b.disc_selected, 2);
    // The flag is checked beside the value, since a false memcard_enable2 alone would not tell a
    // key that was read from one that was missing.
    EXPECT_TRUE(b.has_memcard_enable2);
    EXPECT_FALSE(b.memcard_enable2);
    EXPECT_FALSE(b.multitap);
    EXPECT_EQ(b.language, "ja");
    EXPECT_EQ(b.quillet_timing_mode, "custom");
    EXPECT_EQ(b.quillet_extra_late, 12);
    // Writing the second card's switch must not bring the first one's into the file.
    EXPECT_FALSE(b.has_memcard_enable1);
}

TEST_F(SettingsWriter, ScanlineStrengthIsAlwaysWrittenAsAFloat)
{
    // TOML keeps integers and floats apart. 0.0 and 1.0 are the cases that plain number formatting
    // would print as 0 and 1, which are integers in TOML.
    for (double v : {0.0, 1.0, 0.25, 0.333333333}) {
        SCOPED_TRACE(v);
        UserSettings s;
        s.has_scanline_strength = true;
        s.scanline_strength = v;
        ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
        UserSettings b = load_user_settings(path("settings.toml"));
        EXPECT_TRUE(b.has_scanline_strength);
        // The tolerance leaves room for rounding to six decimals: 0.333333 differs from
        // 0.333333333 by about 3.3e-7, which is below 1e-6.
        EXPECT_NEAR(b.scanline_strength, v, 1e-6);
    }
    UserSettings s;
    s.has_scanline_strength = true;
    s.scanline_strength = 0.25;
    // The line break is part of the search text, so padding such as 0.250000 would fail.
    EXPECT_NE(format_user_settings(s).find("scanline_strength = 0.25\n"), std::string::npos);
}

TEST_F(SettingsWriter, QuotesBackslashesAndLineBreaksCannotAddKeysOrSections)
{
    UserSettings s;
    s.has_player_name = true;
    // Written raw, the quote would end the string and the next line would open a [bios] section.
    s.player_name = "a\"\n[bios]";
    s.has_memcard_dir = true;
    // This value tries to add a path key inside its own section, with a backslash before the quote
    // to catch a writer that escapes quotes but not backslashes.
    s.memcard_dir = "cards\\\"x\"\n\tpath = \"/evil\"";
    s.has_language = true;
    s.language = std::string("e\x01\x7f" "n");
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));

    // The text is parsed directly as well as through load_user_settings, because an extra table or
    // key shows in the raw tree even if the loader would ignore it.
    toml::value root = parse_toml_text(read(path("settings.toml")), "settings.toml");
    EXPECT_FALSE(root.as_table().count("bios"));
    // player_name is the one [netplay] setting present, so a second entry could only have come
    // from inside its value.
    EXPECT_EQ(toml::find(root, "netplay").as_table().size(), 1u);
    UserSettings b = load_user_settings(path("settings.toml"));
    EXPECT_FALSE(b.parse_failed);
    EXPECT_EQ(b.player_name, s.player_name);
    EXPECT_EQ(b.memcard_dir, s.memcard_dir);
    EXPECT_EQ(b.language, s.language);
    EXPECT_FALSE(b.has_bios_path);
}

TEST_F(SettingsWriter, FailedWriteReportsFalseAndKeepsTheOldFile)
{
    write(path("settings.toml"), "[video]\nrenderer = \"opengl\"\n");
    // A file where the parent folder should be: the folder cannot be created.
    write(path("blocker"), "x");
    UserSettings s;
    s.has_renderer = true;
    EXPECT_FALSE(save_user_settings(path("blocker/settings.toml"), s));
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directories(path("taken.toml") / "inner");
    EXPECT_FALSE(save_user_settings(path("taken.toml"), s));
    // A folder that still has its child was neither emptied nor removed to make way for the file.
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.toml") / "inner"));
    // Nothing was left behind in the folder but what was there.
    int entries = 0;
    // The iterator also returns names that start with a dot, so a temporary left by either failed
    // save would be counted.
    for (auto &e : std::filesystem::directory_iterator(dir_))
        (void)e, entries++;
    // The three are settings.toml, blocker and taken.toml; inner is one level down and is not
    // visited.
    EXPECT_EQ(entries, 3);
}

TEST_F(SettingsWriter, ReplacingKeepsPermissionsAndFollowsASymbolicLink)
{
    write(path("real.toml"), "old");
    std::filesystem::permissions(path("real.toml"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    // A relative link target is resolved from the folder that holds the link, so this points at
    // the real.toml beside it whatever the working directory is.
    std::filesystem::create_symlink("real.toml", path("settings.toml"));
    UserSettings s;
    s.has_frequency = true;
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
    // Renaming a new file onto the link's own path would replace the link and leave real.toml with
    // its old text, so the writer has to resolve the link first.
    EXPECT_TRUE(std::filesystem::is_symlink(path("settings.toml")));
    EXPECT_EQ(read(path("real.toml")), format_user_settings(s));
    EXPECT_EQ(std::filesystem::status(path("real.toml")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsWriter, RunAsRootTheReplacementKeepsThePlayersOwnership)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another owner";
    write(path("settings.toml"), "old");
    // User and group get different numbers so that mixing them up would show. Root may assign ids
    // that belong to no account.
    ASSERT_EQ(::chown(path("settings.toml").c_str(), 4321, 4322), 0);
    ASSERT_TRUE(save_user_settings(path("settings.toml"), UserSettings{}));
    struct stat st;
    ASSERT_EQ(::stat(path("settings.toml").c_str(), &st), 0);
    // A file newly created by root belongs to root, so the owner of the old file has to be carried
    // over to its replacement.
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

}  // namespace
}  // namespace KorvaneV4

namespace KorvaneV4 {
namespace {

// Every text setting, set and read through one interface.
struct TextSetting {
    const char *name;  // as the writer's messages name it
    // Also turns on the setting's has_ flag; without it the writer would take the value as absent.
    std::function<void(UserSettings &, const std::string &)> set;
    // Gives "(unset)" when the flag is off, so that a lost setting can be told from one holding an
    // empty string.
    std::function<std::string(const UserSettings &)> get;
};

// Nine fixed rows, followed by one device row for each player. A row's name is more than a label:
// the tests search the writer's error text for it to learn which setting was refused, so it must
// match the writer's spelling exactly.
std::vector<TextSetting> text_settings()
{
    std::vector<TextSetting> t = {
        {"[netplay] player_name", [](UserSettings &s, const std::string &v) { s.has_player_name = true, s.player_name = v; },
         [](const UserSettings &s) { return s.has_player_name ? s.player_name : "(unset)"; }},
        {"[netplay] lobby_url", [](UserSettings &s, const std::string &v) { s.has_lobby_url = true, s.lobby_url = v; },
         [](const UserSettings &s) { return s.has_lobby_url ? s.lobby_url : "(unset)"; }},
        {"[bios] path", [](UserSettings &s, const std::string &v) { s.has_bios_path = true, s.bios_path = v; },
         [](const UserSettings &s) { return s.has_bios_path ? s.bios_path.string() : "(unset)"; }},
        {"[disc] path", [](UserSettings &s, const std::string &v) { s.has_disc_path = true, s.disc_path = v; },
         [](const UserSettings &s) { return s.has_disc_path ? s.disc_path.string() : "(unset)"; }},
        {"[memcard] dir", [](UserSettings &s, const std::string &v) { s.has_memcard_dir = true, s.memcard_dir = v; },
         [](const UserSettings &s) { return s.has_memcard_dir ? s.memcard_dir.string() : "(unset)"; }},
        {"[memcard] card1", [](UserSettings &s, const std::string &v) { s.has_memcard_card1 = true, s.memcard_card1 = v; },
         [](const UserSettings &s) { return s.has_memcard_card1 ? s.memcard_card1.string() : "(unset)"; }},
        {"[memcard] card2", [](UserSettings &s, const std::string &v) { s.has_memcard_card2 = true, s.memcard_card2 = v; },
         [](const UserSettings &s) { return s.has_memcard_card2 ? s.memcard_card2.string() : "(unset)"; }},
        {"[localization] language", [](UserSettings &s, const std::string &v) { s.has_language = true, s.language = v; },
         [](const UserSettings &s) { return s.has_language ? s.language : "(unset)"; }},
        {"[quillet_timing] mode",
         [](UserSettings &s, const std::string &v) { s.has_quillet_timing_mode = true, s.quillet_timing_mode = v; },
         [](const UserSettings &s) { return s.has_quillet_timing_mode ? s.quillet_timing_mode : "(unset)"; }},
    };
    // Indexed by player, so there must be at least kUserSettingsPlayers names here; raising that
    // constant above five needs more entries.
    static const char *const kDevices[] = {"[controller] p1_device", "[controller] p2_device", "[controller] p3_device",
                                           "[controller] p4_device", "[controller] p5_device"};
    // The lambdas copy p, because they run long after this loop variable is gone.
    for (int p = 0; p < kUserSettingsPlayers; p++)
        t.push_back({kDevices[p],
                     [p](UserSettings &s, const std::string &v) { s.has_player_device[p] = true, s.player_device[p] = v; },
                     [p](const UserSettings &s) { return s.has_player_device[p] ? s.player_device[p] : "(unset)"; }});
    return t;
}

// The value each setting holds in the file before a hostile save.
std::string saved_value(const TextSetting &t)
{
    // The mode setting accepts only certain words, so it needs a real one. The others take any
    // text: "[bios] path" is 11 characters long and gets "kept-11".
    return std::string(t.name) == "[quillet_timing] mode" ? "medium" : "kept-" + std::to_string(std::strlen(t.name));
}

TEST_F(SettingsWriter, HostileTextValuesReadBackIdenticalOrKeepTheSavedValue)
{
    struct Hostile {
        const char *what;
        // A std::string, because one row has a NUL in the middle; rows with control bytes pass
        // their length, as a bare literal would be cut at the NUL. The refused rows are not valid
        // UTF-8, which TOML text must be, while the remaining rows can be carried by escapes.
        std::string value;
        bool refused;  // for a setting that takes free text
    } hostile[] = {
        {"quotes", "a\"b'c\"\"\"", false},
        {"line breaks", "one\ntwo\r\nthree", false},
        {"carriage return", "x\ry", false},
        {"control characters", std::string("\x01\x1b[31m\x7f\t", 8), false},
        {"very long", std::string(100000, 'w'), false},
        {"NUL inside", std::string("nul\0here", 8), false},
        {"not UTF-8 (Latin-1 folder name)", "/home/j\xF6rg/bios.bin", true},
        {"not UTF-8 (cut sequence)", "abc\xE2\x82", true},
        {"not UTF-8 (surrogate)", "\xED\xA0\x80", true},
    };
    const std::vector<TextSetting> settings = text_settings();
    UserSettings sane;
    for (const TextSetting &t : settings)
        t.set(sane, saved_value(t));

    for (const TextSetting &t : settings) {
        for (const Hostile &h : hostile) {
            SCOPED_TRACE(std::string(t.name) + ", " + h.what);
            // Each case starts from a known good file, so a refused value has an earlier one to
            // fall back on and nothing leaks in from the case before.
            ASSERT_TRUE(save_user_settings(path("settings.toml"), sane));
            UserSettings rec = sane;
            t.set(rec, h.value);
            std::string error;
            const bool saved = save_user_settings(path("settings.toml"), rec, error);

            EXPECT_NO_THROW(parse_toml_text(read(path("settings.toml")), "settings.toml"));
            const UserSettings back = load_user_settings(path("settings.toml"));
            ASSERT_FALSE(back.parse_failed);
            // The mode setting refuses all the hostile rows, even those that are valid UTF-8,
            // because none is a word it knows.
            const bool free_text = std::string(t.name) != "[quillet_timing] mode";
            if (free_text && !h.refused) {
                EXPECT_TRUE(saved) << error;
                EXPECT_EQ(t.get(back), h.value);
            } else {
                // False here does not mean that nothing was written: the save goes on with the
                // other settings and keeps the file's value for the refused one.
                EXPECT_FALSE(saved);
                EXPECT_NE(error.find(t.name), std::string::npos) << error;
                EXPECT_EQ(t.get(back), saved_value(t));
            }
            for (const TextSetting &other : settings) {
                // Both references point into the same vector, so comparing addresses is enough to
                // skip the setting under test.
                if (&other != &t) {
                    EXPECT_EQ(other.get(back), saved_value(other)) << other.name;
                }
            }
        }
    }
}

TEST_F(SettingsWriter, AnySequenceOfHostileSavesLeavesAFileThatReadsBackEveryAcceptedValue)
{
    const std::vector<TextSetting> settings = text_settings();
    const std::string values[] = {"plain", "q\"uo\\te", "line\nbreak", "cr\r", std::string("n\0l", 3), "\x01\x7f",
                                  "caf\xC3\xA9", "caf\xE9", "\xFF", "medium", std::string(5000, 'x')};
    // No file exists before the first round, so a setting refused from the start is expected to
    // read back as absent.
    std::vector<std::string> expected(settings.size(), "(unset)");
    UserSettings rec;
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper half of the state, because the low bits of this kind of generator repeat
        // after a few steps.
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; round++) {
        // Two or three setter calls between saves, on the same record.
        for (int calls = 0; calls < 2 + static_cast<int>(next(2)); calls++)
            settings[next(static_cast<uint32_t>(settings.size()))].set(
                rec, values[next(sizeof values / sizeof values[0])]);
        std::string error;
        // The result is not checked, since a refusal is a normal outcome here; the error text says
        // which settings were refused.
        save_user_settings(path("settings.toml"), rec, error);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + error);
        ASSERT_NO_THROW(parse_toml_text(read(path("settings.toml")), "settings.toml"));
        const UserSettings back = load_user_settings(path("settings.toml"));
        ASSERT_FALSE(back.parse_failed);
        for (std::size_t k = 0; k < settings.size(); k++) {
            // rec lives through all the rounds, so a refused value stays in it and is refused
            // again on each save until a setter replaces it.
            const bool refused = error.find(settings[k].name) != std::string::npos;
            // expected follows the file, not the record. If player_name was saved as "plain" and
            // then set to "caf\xE9", the save refuses it and "plain" is still what must be read
            // back.
            if (!refused)
                expected[k] = settings[k].get(rec);
            EXPECT_EQ(settings[k].get(back), expected[k]) << settings[k].name;
        }
    }
}

TEST_F(SettingsWriter, RefusedValueWithNothingSavedBeforeIsLeftOutAndTheRestIsWritten)
{
    UserSettings s;
    s.has_frequency = true;
    s.frequency = 48000;
    s.has_player_name = true;
    // The byte E4 would begin a three-byte UTF-8 sequence, but the letter y cannot continue one.
    s.player_name = "pl\xE4yer";
    std::string error;
    EXPECT_FALSE(save_user_settings(path("settings.toml"), s, error));
    EXPECT_NE(error.find("[netplay] player_name"), std::string::npos);
    const UserSettings back = load_user_settings(path("settings.toml"));
    EXPECT_FALSE(back.parse_failed);
    // With no earlier value to keep, the key is left out altogether rather than written empty or
    // altered.
    EXPECT_FALSE(back.has_player_name);
    EXPECT_EQ(back.frequency, 48000);
}

TEST_F(SettingsWriter, FailedWriteKeepsItsReasonForTheCaller)
{
    write(path("blocker"), "x");
    std::string error;
    EXPECT_FALSE(save_user_settings(path("blocker/settings.toml"), UserSettings{}, error));
    // The message has to carry both the path and the system's reason. The reason is matched as the
    // English text for ENOTDIR.
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

TEST_F(SettingsWriter, AFileThatCannotBeReadIsNotReplaced)
{
    // Without read permission (for an ordinary user) the player's settings
    // were never loaded; saving the launcher's record would lose them.
    write(path("settings.toml"), "[audio]\nfrequency = 48000\n");
    ::chmod(path("settings.toml").c_str(), 0200);
    // Root can read a file whatever its mode, so the refusal can be seen only when the save runs
    // as an ordinary user.
    EXPECT_TRUE(in_child(
        [&] {
            UserSettings s;
            s.has_renderer = true;
            std::string error;
            // Searching backwards from position 0 matches only at the very start, so the error
            // must begin with this text.
            return !save_user_settings(path("settings.toml"), s, error) &&
                   error.rfind("cannot read " + path("settings.toml").string() + ": Permission denied", 0) == 0;
        },
        true));
    ::chmod(path("settings.toml").c_str(), 0600);
    // Mode 0200 would have kept the test from reading the file too, which is why 0600 is set
    // before this check.
    EXPECT_EQ(read(path("settings.toml")), "[audio]\nfrequency = 48000\n");
}

TEST_F(SettingsWriter, ReplacementFollowsAWholeChainOfLinksToTheFinalFile)
{
    std::filesystem::create_directories(path("real"));
    write(path("real/settings.toml"), "old");
    std::filesystem::create_symlink("real/settings.toml", path("middle.toml"));
    std::filesystem::create_symlink("middle.toml", path("settings.toml"));
    UserSettings s;
    s.has_frequency = true;
    ASSERT_TRUE(save_user_settings(path("settings.toml"), s));
    // Both links must keep their targets: stopping after one step would have replaced middle.toml
    // with a plain file and left the real one old.
    EXPECT_EQ(std::filesystem::read_symlink(path("settings.toml")), "middle.toml");
    EXPECT_EQ(std::filesystem::read_symlink(path("middle.toml")), "real/settings.toml");
    EXPECT_EQ(read(path("real/settings.toml")), format_user_settings(s));
    // A loop of links is refused, and both links stay.
    std::filesystem::create_symlink("loop_b", path("loop_a"));
    std::filesystem::create_symlink("loop_a", path("loop_b"));
    std::string error;
    // Following links without a limit would never end here, so the writer has to give up and
    // report failure.
    EXPECT_FALSE(save_user_settings(path("loop_a"), s, error));
    EXPECT_TRUE(std::filesystem::is_symlink(path("loop_a")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("loop_b")));
}

TEST_F(SettingsWriter, TemporariesOfAKilledWriteAreRemovedByTheNextWrite)
{
    // These two match the writer's pattern, the target's name between a dot and ".tmp." and then
    // six characters. "keepme2" has seven, and the keybinds file belongs to another target.
    write(path(".settings.toml.tmp.Ab12Cd"), "half");
    write(path(".settings.toml.tmp.zzzzzz"), "half");
    write(path(".settings.toml.tmp.keepme2"), "other");  // not the mkstemp form
    write(path(".keybinds.ini.tmp.Ab12Cd"), "another file's");
    ASSERT_TRUE(save_user_settings(path("settings.toml"), UserSettings{}));
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(dir_))
        left.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    // The list is exact, so it also shows that this save left no temporary of its own.
    EXPECT_EQ(left, (std::vector<std::string>{".keybinds.ini.tmp.Ab12Cd", ".settings.toml.tmp.keepme2", "settings.toml"}));
}

}  // namespace
}  // namespace KorvaneV4
