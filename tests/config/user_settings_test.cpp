// settings.toml reader: defaults, accepted values, skipped values and syntax errors.
#include "config/user_settings.h"

#include "temp_dir.h"

#include <sys/stat.h>

namespace KorvaneV4 {
namespace {

// Each test gets its own folder, so a settings.toml or ".bad" file from one test cannot affect
// another.
class UserSettingsRead : public TempDirTest {
protected:
    // Opening the file for writing empties it first, so a test may call this many times and each
    // result depends on the latest text alone.
    UserSettings load(const std::string &text)
    {
        write(path("settings.toml"), text);
        return load_user_settings(path("settings.toml"));
    }
};

// A has_ flag tells a value taken from the file from a default, which the value itself cannot do
// when both are equal. This samples flags from several sections and goes through the per-player
// ones for every player.
void expect_no_flags(const UserSettings &s)
{
    EXPECT_FALSE(s.has_renderer);
    EXPECT_FALSE(s.has_frequency);
    EXPECT_FALSE(s.has_player_name);
    EXPECT_FALSE(s.has_deadzone);
    for (int p = 0; p < kUserSettingsPlayers; p++) {
        EXPECT_FALSE(s.has_player_device[p]);
        EXPECT_FALSE(s.has_player_mode[p]);
        EXPECT_FALSE(s.has_player_deadzone[p]);
    }
}

TEST_F(UserSettingsRead, MissingEmptyAndCommentOnlyFilesGiveDefaultsWithoutFlags)
{
    // A file that does not exist is an ordinary first start, not a syntax error, and neither is an
    // empty path.
    UserSettings missing = load_user_settings(path("nope.toml"));
    EXPECT_FALSE(missing.parse_failed);
    expect_no_flags(missing);
    EXPECT_FALSE(load_user_settings({}).parse_failed);

    for (const char *text : {"", "# only a comment\n\n# another\n"}) {
        SCOPED_TRACE(text);
        UserSettings s = load(text);
        EXPECT_FALSE(s.parse_failed);
        expect_no_flags(s);
        // The fields hold usable defaults even though no flag is set, so a reader of the struct
        // may use a value without looking at its flag first.
        EXPECT_EQ(s.renderer, 1);
        EXPECT_EQ(s.window_width, 1280);
        EXPECT_EQ(s.player_device[0], "keyboard");
        EXPECT_EQ(s.player_device[1], "none");
        EXPECT_EQ(s.language, "en");
        EXPECT_EQ(s.quillet_timing_mode, "stock");
    }
}

TEST_F(UserSettingsRead, SyntaxErrorDiscardsEveryKeyAndSetsTheFlag)
{
    // Two good keys stand before the unterminated string. A reader that kept what it had seen up
    // to the error would show has_renderer and renderer 2 here; instead the flags stay clear and
    // renderer stays at its default of 1.
    UserSettings s = load("[video]\nrenderer = \"vulkan\"\n[audio]\nfrequency = 48000\nbad = \"unterminated\n");
    EXPECT_TRUE(s.parse_failed);
    expect_no_flags(s);
    EXPECT_EQ(s.renderer, 1);
}

// Text the TOML library cannot be given safely counts as a syntax error, so
// start-up sets the file aside instead of crashing in the parser.
TEST_F(UserSettingsRead, DeepNestingAndBytesThatAreNotUtf8SetTheFlag)
{
    // Both texts begin with a valid renderer key, so a clear has_renderer flag shows that the
    // whole file was dropped and not just the part that could not be parsed.
    const std::string texts[] = {
        "[video]\nrenderer = \"vulkan\"\na = " + std::string(20000, '[') + std::string(20000, ']') + "\n",
        "[video]\nrenderer = \"vulkan\"\n\x20\x27\x6f\xff\x27",
    };
    for (const std::string &text : texts) {
        UserSettings s = load(text);
        EXPECT_TRUE(s.parse_failed);
        expect_no_flags(s);
    }
}

TEST_F(UserSettingsRead, SectionBoundToANonTableIsSkipped)
{
    // `video` is an integer where a table is expected. That is valid TOML, so only this section is
    // passed over and [audio] is still read.
    UserSettings s = load("video = 1\n[audio]\nfrequency = 48000\n");
    EXPECT_FALSE(s.parse_failed);
    EXPECT_FALSE(s.has_renderer);
    EXPECT_TRUE(s.has_frequency);
}

// One row per line of [video]. `taken` is the expected state of the key's has_ flag; `expected` is
// the value after any clamping or rounding, or the default when the key is skipped.
struct VideoCase {
    const char *line;
    bool taken;
    // A pointer to member lets one loop check a different field in each row, read as s.*(c.field).
    int32_t UserSettings::*field;
    int32_t expected;
};

TEST_F(UserSettingsRead, RangedAndWordKeysAreTakenOrSkippedOneByOne)
{
    using S = UserSettings;
    // Bad values meet one of two fates. Some are skipped: window_width = 639 leaves 1280 and no
    // flag. Others are taken and changed: fullscreen = 7 sets the flag but stores 0, and the
    // rewind keys move to a nearby step. A rewind_depth of 75, halfway between 50 and 100, goes
    // down to 50 while 76 goes up to 100; a rewind_interval of 10 becomes 8 and 14 becomes 15. The
    // type counts too: renderer = 2 is skipped although "vulkan" is stored as 2.
    const VideoCase cases[] = {
        {"window_width = 639", false, &S::window_width, 1280},
        {"window_width = 640", true, &S::window_width, 640},
        {"window_width = 3840", true, &S::window_width, 3840},
        {"window_width = 3841", false, &S::window_width, 1280},
        {"supersampling = 0", false, &S::supersampling, 1},
        {"supersampling = 5", false, &S::supersampling, 1},
        {"supersampling = 4", true, &S::supersampling, 4},
        {"fullscreen = true", true, &S::fullscreen, 1},
        {"fullscreen = 7", true, &S::fullscreen, 0},
        {"fullscreen = -1", true, &S::fullscreen, 0},
        {"fullscreen = 2", true, &S::fullscreen, 2},
        {"fullscreen = \"yes\"", false, &S::fullscreen, 0},
        {"frame_interpolation_fps = 60", false, &S::frame_interpolation_fps, 0},
        {"frame_interpolation_fps = 0", true, &S::frame_interpolation_fps, 0},
        {"frame_interpolation_fps = 90", true, &S::frame_interpolation_fps, 90},
        {"rewind_depth = 75", true, &S::rewind_depth, 50},
        {"rewind_depth = 76", true, &S::rewind_depth, 100},
        {"rewind_depth = 999", true, &S::rewind_depth, 200},
        {"rewind_interval = 10", true, &S::rewind_interval, 8},
        {"rewind_interval = 14", true, &S::rewind_interval, 15},
        {"rewind_interval = 1000", true, &S::rewind_interval, 15},
        {"rewind_interval = -3", true, &S::rewind_interval, 1},
        {"renderer = \"OpenGL\"", false, &S::renderer, 1},
        {"renderer = \"vulkan\"", true, &S::renderer, 2},
        {"renderer = 2", false, &S::renderer, 1},
        {"vsync = \"adaptive\"", true, &S::vsync, -1},
        {"vsync = \"immediate\"", true, &S::vsync, 0},
        {"vsync = \"Off\"", false, &S::vsync, 1},
        {"crt_filter = \"trinitron\"", true, &S::crt_filter, 3},
        {"fmv_filter = \"sharp\"", true, &S::fmv_filter, 2},
        {"texture_filtering = \"bilinear\"", true, &S::texture_filtering, 1},
    };
    for (const VideoCase &c : cases) {
        SCOPED_TRACE(c.line);
        // Every row gets a file with just its own key, so no other line can set a flag or change
        // the field.
        UserSettings s = load(std::string("[video]\n") + c.line + "\n");
        EXPECT_EQ(s.*(c.field), c.expected);
        // As the file holds a single key, the OR of all these flags says whether that key was
        // taken. A row for a new key needs its flag added here, or a taken value would look
        // skipped.
        bool flags = s.has_window_width || s.has_supersampling || s.has_fullscreen ||
                     s.has_frame_interpolation_fps || s.has_rewind_depth || s.has_rewind_interval ||
                     s.has_renderer || s.has_vsync || s.has_crt_filter || s.has_fmv_filter ||
                     s.has_texture_filtering;
        EXPECT_EQ(flags, c.taken);
    }
}

TEST_F(UserSettingsRead, ScanlineStrengthNeedsAFloatAndIsClamped)
{
    // The integer 1 is not converted to a float: the key is skipped, although 1.0 would be in
    // range.
    EXPECT_FALSE(load("[video]\nscanline_strength = 1\n").has_scanline_strength);
    UserSettings hi = load("[video]\nscanline_strength = 1.5\n");
    EXPECT_TRUE(hi.has_scanline_strength);
    // Clamping yields the bound itself, so an exact comparison of doubles is fine here. Too large
    // or too small a value still counts as taken, unlike an integer.
    EXPECT_EQ(hi.scanline_strength, 1.0);
    EXPECT_EQ(load("[video]\nscanline_strength = -0.2\n").scanline_strength, 0.0);
}

TEST_F(UserSettingsRead, AudioHotkeysDiscAndTextRules)
{
    EXPECT_FALSE(load("[audio]\nfrequency = 22050\n").has_frequency);
    // Matched on the low 32 bits: 2^32 + 48000.
    EXPECT_EQ(load("[audio]\nfrequency = 4295015296\n").frequency, 48000);
    // Out of range means skipped for this key: -1 and 2098152 leave no flag, and 2098151 is the
    // largest value that is stored as given.
    EXPECT_FALSE(load("[hotkeys]\nrewind_pad = -1\n").has_rewind_pad);
    EXPECT_FALSE(load("[hotkeys]\nrewind_pad = 2098152\n").has_rewind_pad);
    EXPECT_EQ(load("[hotkeys]\nrewind_pad = 2098151\n").rewind_pad, 2098151);
    // Here an out-of-range number is raised instead: 0 is taken, with its flag, and stored as 1.
    UserSettings sel = load("[disc]\nselected = 0\n");
    EXPECT_TRUE(sel.has_disc_selected);
    EXPECT_EQ(sel.disc_selected, 1);
    EXPECT_FALSE(load("[netplay]\nplayer_name = \"\"\n").has_player_name);
    EXPECT_FALSE(load("[video]\naspect_ratio = \"5:4\"\n").has_aspect_ratio);
    // One text key fills two integer fields; a ratio that is not accepted, such as "5:4" above,
    // sets no flag.
    UserSettings ar = load("[video]\naspect_ratio = \"16:9\"\n");
    EXPECT_TRUE(ar.has_aspect_ratio);
    EXPECT_EQ(ar.aspect_width, 16);
    EXPECT_EQ(ar.aspect_height, 9);
    // The mode is matched without regard to case and stored in lower case. The keys of the section
    // are judged one by one: 61 is skipped for extra_early while its neighbours, with extra_late
    // at 60, are still taken.
    UserSettings q = load("[quillet_timing]\nmode = \"Medium\"\nextra_early = 61\nextra_late = 60\n");
    EXPECT_EQ(q.quillet_timing_mode, "medium");
    EXPECT_FALSE(q.has_quillet_extra_early);
    EXPECT_EQ(q.quillet_extra_late, 60);
    EXPECT_FALSE(load("[quillet_timing]\nmode = \"fast\"\n").has_quillet_timing_mode);
    // The path is kept as written: a relative one is not joined to the folder of settings.toml.
    EXPECT_EQ(load("[memcard]\ncard1 = \"cards/a.mcd\"\n").memcard_card1, std::filesystem::path("cards/a.mcd"));
}

TEST_F(UserSettingsRead, PadModesAndDeadZones)
{
    // Key prefixes count players from 1 and the arrays from 0, so "p2_" is index 1. The lines
    // cover each way a mode can be given: both keys, an unknown word, a word in mixed case, the
    // older-style boolean alone, and no mode at all for player 1.
    UserSettings s = load("[controller]\n"
                          "p2_analog = false\np2_mode = \"ANALOG\"\n"
                          "p3_mode = \"wheel\"\n"
                          "p4_mode = \"Hybrid\"\n"
                          "p5_analog = false\n"
                          "p1_device = \"gamepad:0\"\n"
                          "deadzone = 1000\np2_deadzone = 2000\n");
    // p2_mode wins over p2_analog: the word gives 1, while p2_analog = false alone would have
    // given 2, as it does for player 5.
    EXPECT_EQ(s.player_mode[1], 1);
    EXPECT_EQ(s.player_mode[2], 1);
    // An unknown word such as "wheel" is not skipped: it gives mode 1 and sets the flag.
    EXPECT_TRUE(s.has_player_mode[2]);
    EXPECT_EQ(s.player_mode[3], 1);
    EXPECT_EQ(s.player_mode[4], 2);
    EXPECT_FALSE(s.has_player_mode[0]);
    EXPECT_EQ(s.player_device[0], "gamepad:0");
    // The general deadzone fills every player and p2_deadzone then replaces it for index 1 only.
    // The list needs one entry for each of the kUserSettingsPlayers players, since the loop below
    // indexes it by player.
    const int32_t dz[] = {1000, 2000, 1000, 1000, 1000};
    for (int p = 0; p < kUserSettingsPlayers; p++) {
        // The per-player flag is set even for players that got their value from the general key.
        EXPECT_TRUE(s.has_player_deadzone[p]);
        EXPECT_EQ(s.player_deadzone[p], dz[p]);
    }
}

TEST_F(UserSettingsRead, BrokenFileIsMovedAsideAndTheBodyNamesWhereItWent)
{
    // A ".bad" file from an earlier failure is already there. It must give way to the new one, so
    // the folder keeps the latest broken file.
    write(path("settings.toml.bad"), "older");
    write(path("settings.toml"), "[video\n");
    std::string body = set_aside_broken_settings(path("settings.toml"));
    EXPECT_FALSE(std::filesystem::exists(path("settings.toml")));
    EXPECT_EQ(read(path("settings.toml.bad")), "[video\n");
    EXPECT_NE(body.find("The broken file was preserved as:\n" + path("settings.toml.bad").string()),
              std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a test for the opening
    // words of the body.
    EXPECT_EQ(body.rfind("settings.toml has a TOML syntax error, so ALL settings", 0), 0u);
}

TEST_F(UserSettingsRead, BrokenFileThatCannotBeMovedStaysAndTheBodySaysLeftAt)
{
    // A non-empty folder in the ".bad" place can be neither removed nor replaced.
    std::filesystem::create_directories(path("settings.toml.bad") / "keep");
    // The file must survive untouched when the move fails, and the body has to name its real
    // place, since a player would look there for the lost settings.
    write(path("settings.toml"), "[video\n");
    std::string body = set_aside_broken_settings(path("settings.toml"));
    EXPECT_EQ(read(path("settings.toml")), "[video\n");
    EXPECT_NE(body.find("The broken file was left at:\n" + path("settings.toml").string()), std::string::npos);
}

TEST_F(UserSettingsRead, FileThatCannotBeReadIsReportedAsSuchNotAsASyntaxError)
{
    // Opening a FIFO for reading blocks until a writer appears. The reader must therefore notice
    // the file type without waiting; if it does hang, the child's alarm turns that into a failed
    // check instead of a stuck test run.
    ASSERT_EQ(::mkfifo(path("fifo.toml").c_str(), 0600), 0);
    write(path("settings.toml"), "[audio]\nfrequency = 48000\n");
    ::chmod(path("settings.toml").c_str(), 0200);
    // The mode 0200 set above lets the owner write but not read. Root would read the file anyway,
    // which is why the check below runs as an unprivileged user.
    struct Case {
        const char *file;
        const char *reason;
    } cases[] = {
        {"fifo.toml", "not a regular file"},
        {"settings.toml", "Permission denied"},  // as an ordinary user
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = path(c.file);
        // The check runs in another process, where a failed EXPECT would not reach this one. All
        // conditions are therefore joined into one bool, which comes back as the child's exit
        // status.
        EXPECT_TRUE(in_child(
            [&] {
                const UserSettings s = load_user_settings(file);
                return s.read_failed && !s.parse_failed && !s.has_frequency &&
                       s.read_error == "cannot read " + file.string() + ": " + c.reason;
            },
            true));
    }
    // A syntax error keeps its own flag, with the TOML library's message.
    ::chmod(path("settings.toml").c_str(), 0600);
    // Read permission had to come back first, because rewriting an existing file keeps its mode
    // and an ordinary user would get the read error again.
    const UserSettings broken = load("[video\n");
    EXPECT_TRUE(broken.parse_failed);
    EXPECT_FALSE(broken.read_failed);
    // Only the presence of a message is checked, as its wording belongs to the library.
    EXPECT_FALSE(broken.read_error.empty());
}

}  // namespace
}  // namespace KorvaneV4
