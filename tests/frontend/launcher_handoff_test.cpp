// The launcher hand-off with a stand-in for the launcher window that edits
// the records as a player would: the skip rules, what each result reads back
// and writes, the records as filled (title, region tag, renderer, dead zone,
// device names), the BIOS and disc caches, settings.toml as saved, the pad
// mode lock and the lobby block.
#include "launch_fixture.h"

#include "config/user_settings.h"
#include "devices/sio.h"
#include "frontend/bios_resolve.h"
#include "frontend/disc_resolve.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_osd.h"
#include "frontend/launcher_adapter.h"
#include "frontend/launcher_handoff.h"
#include "frontend/runtime_paths.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using launch_fixture::LaunchTest;

namespace {

/* The stand-in launcher: what it was given, and the player's edits. */
struct StandIn {
    // Play is the default because it is the result that makes the hand-off read the records back;
    // tests of the window's input alone switch to a failure.
    int result = TELVAR_LAUNCHER_PLAY;
    // Runs last in the window, on the live record and the status text, so what it writes is what
    // the hand-off finds on return.
    std::function<void(TelvarLauncherCSettings &, char *status)> edit;
    std::function<void(const TelvarLauncherCGameInfo &)> inspect; /* the player's checks in the window */
    int calls = 0;
    std::string title;
    // A copy taken before `edit` runs, so it shows what the hand-off offered and not what the
    // player changed.
    TelvarLauncherCSettings given{};
    std::string region;
    int renderer_count = 0;
    std::string exe_dir;
};
// stand_in_window has no context argument, so its script and its observations travel through this
// global. The fixture resets it before and after each test.
StandIn g_stand_in;

// Records its arguments, lets the test inspect the game record, then applies the edits and returns
// the scripted result. The texts are copied into strings, so tests can read them after the
// hand-off has returned.
int stand_in_window(const char *title, TelvarLauncherCSettings *settings, const TelvarLauncherCGameInfo *game,
                    const char *exe_dir, const char *disc_path, char *status, size_t status_bytes)
{
    (void)disc_path;
    (void)status_bytes;
    StandIn &s = g_stand_in;
    ++s.calls;
    s.title = title ? title : "";
    s.given = *settings;
    s.region = game->region_label ? game->region_label : "";
    s.renderer_count = game->renderer_count;
    s.exe_dir = exe_dir ? exe_dir : "";
    if (s.inspect)
        s.inspect(*game);
    if (s.edit)
        s.edit(*settings, status);
    return s.result;
}

class LauncherHandoffTest : public LaunchTest {
protected:
    void SetUp() override
    {
        // The base comes first: it creates the tree that exe_dir() points into and prepares the
        // saved environment that set_env relies on.
        LaunchTest::SetUp();
        // The dummy driver lets SDL video start without a display; override priority makes the
        // hint win over an environment variable of the same purpose.
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE));
        set_env("PSX_NO_LAUNCHER", nullptr);
        set_env("PSX_HEADLESS", nullptr);
        g_stand_in = StandIn{};
        frontend_settings_reset();
        // A known starting volume: the failure test expects to find 80 again after an edit to 5
        // has been ignored.
        host_volume_set(80);
        fs::create_directories(exe_dir());
        state_.memcard_dir = exe_dir().string();
    }
    void TearDown() override
    {
        // Drops the test's lambdas, some of which hold references to locals that are gone by now.
        g_stand_in = StandIn{};
        frontend_settings_reset();
        sio_set_multitap_analog(1);
        g_lnch_argv0 = nullptr;
        g_tui_keybinds_path.clear();
        g_tui_config_ini_path.clear();
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        // The base goes last, because it deletes the tree and restores the environment.
        LaunchTest::TearDown();
    }
    // The hand-off starts SDL's video and gamepads each time it opens the
    // launcher; each start is undone, so video is left as it was found.
    LauncherHandoff run()
    {
        // Kept in a member so that the pointer passed on stays valid after this call; TearDown
        // clears g_lnch_argv0 before the fixture goes away.
        exe_ = argv0();
        const LauncherHandoff result = launcher_handoff(state_, exe_.c_str(), stand_in_window);
        // SDL counts the starts of each subsystem, so one quit undoes one start. A skipped
        // hand-off started nothing, and quitting there would take away a count that someone else
        // holds.
        if (result != LauncherHandoff::Skipped)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
        return result;
    }
    std::string run_capturing_stdout(LauncherHandoff &result)
    {
        testing::internal::CaptureStdout();
        result = run();
        return testing::internal::GetCapturedStdout();
    }
    std::string settings_text() const { return read_text(exe_dir() / "settings.toml"); }
    std::string read_cached_path_text() const { return read_cached_path(argv0().c_str(), "bios.cfg").string(); }

    LaunchState state_;
    std::string exe_;
};

// Answers 0 for a file that cannot be examined, and whole seconds otherwise, which is why callers
// compare against files that were dated back first.
time_t mtime_of(const fs::path &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST_F(LauncherHandoffTest, SkipRulesKeepTheWindowClosedUnlessLauncherIsAsked)
{
    set_env("PSX_NO_LAUNCHER", ""); // set at all, even empty
    EXPECT_EQ(run(), LauncherHandoff::Skipped);
    EXPECT_EQ(g_stand_in.calls, 0);
    // Piles the other reasons to skip on top of the variable, which is still set; the one request
    // to force the launcher must beat them together.
    state_.cli.headless = true;
    state_.cli.skip_launcher = true;
    state_.skip_launcher_setting = true;
    state_.cli.force_launcher = true;
    // A window that failed still lets start-up go on, so the result is Continued while the call
    // count shows that it was opened.
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    EXPECT_EQ(run(), LauncherHandoff::Continued);
    EXPECT_EQ(g_stand_in.calls, 1);
}

TEST_F(LauncherHandoffTest, FailureAndRelaunchReadNothingBackAndWriteNothing)
{
    const fs::path settings = write_text("app/settings.toml", "[video]\nfullscreen = 0\n");
    const fs::path bios_cfg = write_text("app/bios.cfg", "/nowhere/bios.bin\n");
    const fs::path disc_cfg = write_text("app/disc.cfg", "/nowhere/game.cue\n");
    // The times are compared in whole seconds, so a rewrite within the second of creation would go
    // unnoticed. With the files dated back 48 hours, a write during the run shows as a changed
    // time.
    for (const fs::path &p : {settings, bios_cfg, disc_cfg})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(48));
    const time_t before[] = {mtime_of(settings), mtime_of(bios_cfg), mtime_of(disc_cfg)};
    for (int result : {TELVAR_LAUNCHER_FAILED, TELVAR_LAUNCHER_RELAUNCH}) {
        SCOPED_TRACE(result);
        g_stand_in.result = result;
        // Changes that would be visible if they were read back: full screen, volume and a chosen
        // disc are each checked to be unchanged below.
        g_stand_in.edit = [](TelvarLauncherCSettings &r, char *status) {
            r.fullscreen = 2;
            r.volume = 5;
            std::strcpy(status, "/elsewhere/other.cue");
        };
        EXPECT_EQ(run(), LauncherHandoff::Continued);
        EXPECT_EQ(g_fullscreen, 0);
        EXPECT_EQ(host_volume_get(), 80);
        EXPECT_TRUE(state_.disc_path.empty());
        EXPECT_EQ(mtime_of(settings), before[0]);
        EXPECT_EQ(mtime_of(bios_cfg), before[1]);
        EXPECT_EQ(mtime_of(disc_cfg), before[2]);
        EXPECT_EQ(read_text(bios_cfg), "/nowhere/bios.bin\n");
    }
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(exe_dir())) {
        (void)e;
        ++entries;
    }
    // The three files written above and nothing else: the hand-off must not have created a new
    // file beside the program either.
    EXPECT_EQ(entries, 3u);
}

TEST_F(LauncherHandoffTest, ClosingTheLauncherEndsStartUp)
{
    g_stand_in.result = TELVAR_LAUNCHER_CLOSED;
    LauncherHandoff result;
    EXPECT_EQ(run_capturing_stdout(result), "korvane: launcher closed; exiting.\n");
    EXPECT_EQ(result, LauncherHandoff::Closed);
    // Closing is not Play, so the choices made in the window are not saved.
    EXPECT_FALSE(fs::exists(exe_dir() / "settings.toml"));
}

TEST_F(LauncherHandoffTest, TheWindowTitleNamesTheGame)
{
    // The title is recorded before the result is returned, so a failing window is enough and keeps
    // the run from writing files.
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    run();
    EXPECT_EQ(g_stand_in.title, "PSX - Launcher");
    state_.has_game = true;
    state_.game.name = "Tarnwick";
    run();
    EXPECT_EQ(g_stand_in.title, "Tarnwick - Launcher");
}

TEST_F(LauncherHandoffTest, RegionTagFromTheConfigurationElseTheGameId)
{
    struct Case {
        const char *region, *id, *tag;
    };
    // The prefix decides, in either case of letters ("scus_123") and whatever follows it. "SLU" is
    // too short and "ABCD-1" unknown, so both give no tag, and a configured region wins over the
    // id, as "(Korea)" does over SLUS.
    const Case cases[] = {
        {"", "SLUS-04417", "(USA)"},  {"", "scus_123", "(USA)"},    {"", "LSP-9", "(USA)"},
        {"", "SCES-00001", "(Europe)"}, {"", "SLES-1", "(Europe)"}, {"", "SLPM-00001", "(Japan)"},
        {"", "SCPS-1", "(Japan)"},    {"", "SLPS-1", "(Japan)"},    {"", "XY", ""},
        {"", "SLU", ""},              {"", "ABCD-1", ""},           {"(Korea)", "SLUS-1", "(Korea)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(launcher_region_tag(c.region, c.id), c.tag);
    }
    // After the function alone, the same rule is checked through the record that the window
    // receives.
    state_.game.id = "SLUS-04417";
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    run();
    EXPECT_EQ(g_stand_in.region, "(USA)");
}

TEST_F(LauncherHandoffTest, TheRendererOfferedIsOneTheLauncherCanShow)
{
    struct Case {
        int renderer;
        bool vulkan, named;
        int offered, count;
    };
    // Renderer 2 without Vulkan on offer falls back to 1, as do the out-of-range -1 and 3.
    // Renderer 0 is kept when the settings named it, but becomes 1 when they did not. The count is
    // 3 with Vulkan and 2 without.
    const Case cases[] = {
        {-1, true, true, 1, 3}, {2, false, true, 1, 2}, {2, true, true, 2, 3},
        {0, false, false, 1, 2}, {0, false, true, 0, 2}, {3, true, true, 1, 3},
    };
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.renderer);
        g_video_renderer = c.renderer;
        state_.offer_vulkan = c.vulkan;
        state_.settings_named_renderer = c.named;
        run();
        EXPECT_EQ(g_stand_in.given.renderer, c.offered);
        EXPECT_EQ(g_stand_in.renderer_count, c.count);
    }
}

TEST_F(LauncherHandoffTest, PlayWithoutABiosBootsTheOpenBiosAndEmptiesItsCache)
{
    register_bios(true, false); // no image the player could select
    // An older choice must not survive: the cache is checked to read as empty after Play, so it
    // cannot decide the next start.
    write_text("app/bios.cfg", "/old/choice.bin\n");
    EXPECT_EQ(run(), LauncherHandoff::Continued);
    EXPECT_EQ(state_.cli.bios_path, "bios/openbios.bin");
    EXPECT_EQ(read_cached_path_text(), "");
}

// Without a BIOS to choose the window shows no BIOS field: the one the
// command line named is still the one booted, and bios.cfg is left alone.
TEST_F(LauncherHandoffTest, PlayKeepsTheCommandLinesBiosWhenNoneCanBeChosen)
{
    register_bios(true, false);
    const fs::path cfg = write_text("app/bios.cfg", "/old/choice.bin\n");
    state_.cli.bios_given = true;
    state_.cli.bios_path = "demo_bios.bin";
    EXPECT_EQ(run(), LauncherHandoff::Continued);
    EXPECT_EQ(state_.cli.bios_path, "demo_bios.bin");
    EXPECT_TRUE(state_.cli.bios_given);
    EXPECT_EQ(read_text(cfg), "/old/choice.bin\n");
}

// A build with a BIOS of its own that the player cannot choose (as
// korvane-demo's): Play leaves the launch's BIOS request as it was, so a
// BIOS in bios.cfg still boots, and the window's BIOS check judges that same
// request while the window is open.
TEST_F(LauncherHandoffTest, WithoutABiosChoicePlayKeepsTheLaunchsRequestAndTheWindowJudgesIt)
{
    register_bios(true, false, "DEMOBIOS");
    // The file holds exactly the bytes that register_bios registered for the first image, which is
    // what lets the check accept it in the first case.
    const fs::path rom = write("roms/own.bin", open_rom());
    const fs::path cfg = write_text("app/bios.cfg", rom.string() + "\n");
    const fs::path missing = root() / "roms/missing.bin";
    struct Case {
        const char *what;
        bool named;           // --bios names `missing`
        int ok;               // the window's check while it is open
    };
    const Case cases[] = {
        {"bios.cfg decides", false, 1},
        {"a missing file on the command line", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from default options, so the BIOS named in one case does not leak into
        // another.
        state_.cli = CliOptions{};
        if (c.named) {
            state_.cli.bios_given = true;
            state_.cli.bios_path = missing.string();
        }
        TelvarLauncherCBiosVerify v{};
        // The check is called while the window is open, because the request it judges belongs to
        // the hand-off in progress. v lives outside the lambda so that its verdict can be examined
        // after run().
        g_stand_in.inspect = [&](const TelvarLauncherCGameInfo &game) {
            ASSERT_EQ(game.bios_selectable, 0);
            ASSERT_NE(game.bios_verify, nullptr);
            // The empty text stands for no choice made in the window, so the answer has to come
            // from the launch's own request. The return value 1 says that v was filled; whether
            // the BIOS is good is in v.ok.
            ASSERT_EQ(game.bios_verify("", &v), 1);
        };
        EXPECT_EQ(run(), LauncherHandoff::Continued);
        EXPECT_EQ(v.ok, c.ok) << v.message;
        EXPECT_EQ(state_.cli.bios_given, c.named);
        EXPECT_EQ(state_.cli.bios_path, c.named ? missing.string() : CliOptions{}.bios_path);
        EXPECT_EQ(read_text(cfg), rom.string() + "\n") << "bios.cfg is left as it was";
        if (c.named) {
            EXPECT_EQ(std::string(v.message), "BIOS file not found: " + missing.string() +
                                                  ". Start again with --bios naming the BIOS image this build was "
                                                  "compiled from.");
        }
    }
}

// What went wrong before the window opened reaches the window as notices.
TEST_F(LauncherHandoffTest, StartUpNoticesAreHandedToTheWindow)
{
    state_.launcher_notices = {"Settings file ignored: one", "Mod package ignored: two"};
    std::vector<std::string> seen;
    g_stand_in.inspect = [&](const TelvarLauncherCGameInfo &game) {
        // The texts are copied while the window is open, so the comparison does not depend on how
        // long the record's pointers stay valid.
        for (int i = 0; i < game.host_notice_count; i++)
            seen.push_back(game.host_notices[i]);
    };
    run();
    EXPECT_EQ(seen, state_.launcher_notices);
}

TEST_F(LauncherHandoffTest, ABiosTextNamingNoFileStaysTheBiosPath)
{
    register_bios(true, true);
    const fs::path retail = write("app/bios/SCPH1001.BIN", retail_rom());
    // The window shows the adopted file, and the player then types a path that does not exist. The
    // text is kept as typed, in state_ and in bios.cfg, instead of falling back to the adopted
    // image.
    g_stand_in.edit = [](TelvarLauncherCSettings &r, char *) { std::strcpy(r.bios_path, "roms/missing.bin"); };
    testing::internal::CaptureStderr();
    run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_stand_in.given.bios_path, fs::canonical(retail).string()) << "adopted from beside the program";
    EXPECT_NE(err.find("korvane: setup adopted retail BIOS " + fs::canonical(retail).string() + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(state_.cli.bios_path, "roms/missing.bin");
    EXPECT_EQ(read_cached_path_text(), "roms/missing.bin");

    // The counterpart: a text that names an existing file comes back in canonical form.
    g_stand_in.edit = [retail](TelvarLauncherCSettings &r, char *) {
        std::snprintf(r.bios_path, sizeof r.bios_path, "%s", retail.c_str());
    };
    run();
    EXPECT_EQ(state_.cli.bios_path, fs::canonical(retail).string());
}

TEST_F(LauncherHandoffTest, PlayAfterOnlyReadingRewritesEveryMirroredKeyAndDropsTheRetiredOnes)
{
    // Two retired keys in the old file: the save must drop them, not carry them over with the
    // rest.
    write_text("app/settings.toml", "[video]\nauto_skip_fmv = true\nturbo_loads = true\n");
    // 3277 of 32767 is shown as 10 percent, but 10 percent converts back to 3276. The player
    // changed nothing, so the exact old value has to be kept.
    state_.player_deadzone[0] = 3277;
    state_.player_deadzone[1] = 1234;
    state_.player_name = "Ada";
    run();
    EXPECT_EQ(g_stand_in.given.pad_deadzone[0], 10);
    const std::string text = settings_text();
    EXPECT_EQ(text.find("auto_skip_fmv"), std::string::npos) << text;
    EXPECT_EQ(text.find("turbo_loads"), std::string::npos) << text;
    // Reading the file with the program's own loader turns "was the key written" into the has_
    // flags tested below.
    const KorvaneV4::UserSettings u = KorvaneV4::load_user_settings(exe_dir() / "settings.toml");
    ASSERT_FALSE(u.parse_failed) << text;
    const bool mirrored[] = {u.has_renderer,          u.has_supersampling,     u.has_antialiasing,
                             u.has_texture_filtering, u.has_fmv_filter,        u.has_crt_filter,
                             u.has_scanlines,         u.has_scanline_strength, u.has_geometry_correction,
                             u.has_perspective_texturing, u.has_fast_boot,     u.has_bios_hle,
                             u.has_fullscreen,        u.has_frame_interpolation, u.has_frame_interpolation_fps,
                             u.has_aspect_ratio,      u.has_frequency,         u.has_spu_hq,
                             u.has_rewind,            u.has_rewind_depth,      u.has_rewind_interval,
                             u.has_rewind_pad,        u.has_save_state_menu_pad, u.has_fast_forward_pad,
                             u.has_fast_forward_toggle_pad, u.has_skip_launcher, u.has_player_name,
                             u.has_memcard_enable1,   u.has_memcard_enable2,   u.has_multitap,
                             u.has_multitap_analog,   u.has_language,          u.has_player_device[0],
                             u.has_player_mode[1],    u.has_deadzone};
    for (size_t i = 0; i < sizeof mirrored / sizeof mirrored[0]; ++i)
        EXPECT_TRUE(mirrored[i]) << "key " << i << " missing from\n" << text;
    EXPECT_FALSE(u.has_auto_skip_fmv);
    EXPECT_FALSE(u.has_turbo_loads);
    EXPECT_EQ(u.player_deadzone[0], 3277); // not 3276: the percent came back unchanged
    EXPECT_EQ(u.player_deadzone[1], 1234);
    // The shared dead zone is written from player 1's value, not from player 2's 1234.
    EXPECT_EQ(u.deadzone, 3277);
    EXPECT_EQ(u.player_name, "Ada");

    // A probe for the outside parser: a non-zero exit means python3 or the module is absent, and
    // the rest is skipped. It stands at the end so that the checks above have run by then.
    if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with tomllib is not installed: the file's TOML was checked by our reader only";
    // The file is opened in binary mode because tomllib.load requires it; the path is passed as a
    // quoted argument, apart from the script.
    const std::string check = "python3 -c 'import sys, tomllib; tomllib.load(open(sys.argv[1], \"rb\"))' '" +
                              (exe_dir() / "settings.toml").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << text;
}

TEST_F(LauncherHandoffTest, PlayReadsThePlayersChoicesBack)
{
    state_.has_game = true;
    state_.game.runtime.languages = {{"en", "English"}, {"fr", "Français"}};
    state_.game.discs = {exe_dir() / "a.cue", exe_dir() / "b.cue"};
    state_.player_device[1] = "none";
    // Each edit has its counterpart below: aspect index 2 becomes 21:9, language index 1 the
    // second entry "fr", and a dead zone of 20 percent 32767 * 20 / 100 = 6553. The filter value 4
    // comes back as 3, and -1 leaves card 2 disabled.
    g_stand_in.edit = [](TelvarLauncherCSettings &r, char *status) {
        r.fullscreen = 1;
        r.aspect_index = 2;
        r.volume = 30;
        r.language = 1;
        r.input_source[0] = 2;
        std::strcpy(r.pad_guid[0], "03000000de2800000112000000000000");
        r.input_source[1] = 2; // a gamepad, none named
        r.pad_deadzone[0] = 20;
        r.fmv_filter = 4;
        r.memcard_enabled[1] = -1;
        // Asks for the second disc while the status text names another file; the checks below show
        // that the status text wins.
        r.disc_number = 2;
        std::strcpy(status, "/games/chosen.cue");
        std::memset(r.nickname, 'N', sizeof r.nickname); // no terminator inside the field
    };
    run();
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(host_volume_get(), 30);
    EXPECT_EQ(state_.language, "fr");
    EXPECT_EQ(state_.player_device[0], "03000000de2800000112000000000000");
    // Started as "none"; a gamepad chosen without an id is stored under this general word, so the
    // choice is not lost.
    EXPECT_EQ(state_.player_device[1], "gamepad");
    EXPECT_EQ(state_.player_deadzone[0], 6553);
    EXPECT_EQ(g_video_fmv_filter, 3);
    EXPECT_FALSE(state_.card2_enabled);
    // The field was filled to its end, so the name must stop at the 64 bytes of the field and not
    // run into what follows.
    EXPECT_EQ(state_.player_name, std::string(64, 'N'));
    EXPECT_EQ(read_text(exe_dir() / "disc.cfg"), "/games/chosen.cue\n");
    EXPECT_EQ(state_.disc_path, "/games/chosen.cue");
}

TEST_F(LauncherHandoffTest, DeviceNamesAreSentOnlyForNamedGamepadsAndCut)
{
    // "auto" is shown as a gamepad (source 2) with an empty id, since it names no particular
    // device.
    state_.player_device[0] = "auto";
    state_.player_device[1] = std::string(50, 'g');
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    run();
    EXPECT_EQ(g_stand_in.given.input_source[0], 2);
    EXPECT_STREQ(g_stand_in.given.pad_guid[0], "");
    // The 50 characters are cut to 39 and terminated; the string built here relies on that
    // terminator.
    EXPECT_EQ(std::string(g_stand_in.given.pad_guid[1]), std::string(39, 'g'));
}

TEST_F(LauncherHandoffTest, ALockedPadModeKeepsTheGamesModes)
{
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked);
        // The previous round changed state_, so both rounds start afresh; the card folder set by
        // SetUp has to be given again.
        state_ = LaunchState{};
        state_.memcard_dir = exe_dir().string();
        state_.has_game = true;
        state_.game.runtime.lock_mode = locked;
        state_.game.runtime.p1_mode = 2;
        state_.game.runtime.p2_mode = 1;
        state_.player_mode[0] = 2;
        state_.player_mode[1] = 1;
        // Swaps the two players' modes. With the lock the game's 2 and 1 must survive; without it
        // the swapped 1 and 2 are read back.
        g_stand_in.edit = [](TelvarLauncherCSettings &r, char *) {
            r.pad_mode[0] = 1;
            r.pad_mode[1] = 2;
        };
        run();
        EXPECT_EQ(state_.player_mode[0], locked ? 2 : 1);
        EXPECT_EQ(state_.player_mode[1], locked ? 1 : 2);
    }
}

TEST_F(LauncherHandoffTest, ALobbyMatchRequestsNetplayWithItsSeatCount)
{
    struct Case {
        int slot, slots, fallback, spectates;
        int expected;
    };
    // The third case traced: slot 2 lies past a count of 2, so slot + 1 = 3 is tried and capped to
    // 2. In the second, a count of 4 is lowered to 3 because the host spectates; in the last, a
    // count of 1 gives way to the fallback 3.
    const Case cases[] = {
        {1, 2, 0, 0, 2}, // slot inside the block's count
        {2, 4, 0, 1, 3}, // capped at three with a spectating host
        {2, 2, 0, 0, 2}, // slot past the count: slot + 1, capped
        {0, 0, 0, 0, 2}, // no count, no fallback: at least two
        {0, 1, 3, 1, 3}, // the fallback count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Cleared between cases, so that seats and addresses from one match cannot satisfy the
        // checks of the next.
        state_.netplay = PsxNetplayConfig{};
        g_stand_in.edit = [c](TelvarLauncherCSettings &r, char *) {
            r.netplay_config.enabled = 1;
            r.netplay_config.slot = c.slot;
            r.netplay_config.slots = c.slots;
            r.netplay_config.launcher_count = c.fallback;
            r.netplay_config.host_spectates = c.spectates;
            r.netplay_config.session_id = 7;
            std::memset(r.netplay_config.peer, 'p', sizeof r.netplay_config.peer); // unterminated
        };
        LauncherHandoff result;
        const std::string out = run_capturing_stdout(result);
        EXPECT_EQ(state_.netplay.enabled, 1);
        EXPECT_EQ(state_.netplay.slots, c.expected);
        // 63 characters are left of the unterminated field, the same 63 that appear in the printed
        // line below.
        EXPECT_EQ(std::string(state_.netplay.peer), std::string(63, 'p'));
        EXPECT_EQ(state_.netplay.launcher_block[0], 0xFF); // the block's table flag is clear
        const std::string line = "korvane: launcher netplay slot=" + std::to_string(c.slot) +
                                 " slots=" + std::to_string(c.expected) + " mask=0x0 bind= peer=" +
                                 std::string(63, 'p') + " session=7\n";
        // Comparing the whole output also proves that the run prints nothing else; the empty
        // "bind=" and the zero mask come from fields the edit left alone.
        EXPECT_EQ(out, line);
        EXPECT_EQ(g_netplay_from_lobby, 1);
    }
    // A plain Play after a lobby match: the flag is still 1 from the last case, so the 0 below
    // shows that the hand-off clears it.
    g_stand_in.edit = nullptr;
    state_.netplay = PsxNetplayConfig{};
    run();
    EXPECT_EQ(state_.netplay.enabled, 0);
    EXPECT_EQ(g_netplay_from_lobby, 0);
}

// The launcher's disc check holds a chosen image against this game's id and
// disc CRC-32, as start-up recorded them before opening the window.
TEST_F(LauncherHandoffTest, TheLaunchersDiscCheckKnowsTheGame)
{
    // A disc whose boot file names SLUS-04417.
    const fs::path disc =
        write_cue_disc("good", disc_volume("SLUS_044.17", {{"SLUS_044.17", launch_fixture::boot_exe(4096, 3)}}));
    struct Case {
        const char *id;
        bool has_crc;
        int verdict;
    };
    // The boot file SLUS_044.17 corresponds to the id SLUS-04417. The configured CRC is 0x12345678
    // in each case, but it counts only when has_crc is set, which turns the match of the first
    // case into the warning of the third.
    const Case cases[] = {
        {"SLUS-04417", false, 1}, // the game's own disc
        {"SCES-00001", false, 3}, // another game's id: refused
        {"SLUS-04417", true, 2},  // the right id, another dump: a warning
    };
    g_stand_in.result = TELVAR_LAUNCHER_FAILED;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        state_.has_game = true;
        state_.game.id = c.id;
        state_.game.has_disc_crc = c.has_crc;
        state_.game.disc_crc = 0x12345678u;
        // A value that none of the cases expects, so an inspection that stopped early or did not
        // run cannot pass as a verdict.
        int verdict = -1;
        g_stand_in.inspect = [&](const TelvarLauncherCGameInfo &game) {
            TelvarLauncherCDiscVerify v{};
            ASSERT_NE(game.disc_verify, nullptr);
            ASSERT_EQ(game.disc_verify(disc.c_str(), &v), 1);
            verdict = v.verdict;
        };
        run();
        EXPECT_EQ(verdict, c.verdict);
    }
}

// Every text the launcher hands back is read within its field, so a field
// the launcher filled to its last byte gives exactly that many characters.
TEST_F(LauncherHandoffTest, TextsAreReadWithinTheirFields)
{
    register_bios(true, true); // the BIOS text is read only when a BIOS can be chosen
    // Fills the fields to the last byte, leaving no terminator. Neighbouring texts get different
    // letters, so a read that ran on into another field would show up as foreign characters or
    // extra length.
    g_stand_in.edit = [](TelvarLauncherCSettings &r, char *status) {
        std::memset(status, 'd', TELVAR_LAUNCHER_STATUS_BYTES);
        // The leading slash makes the text an absolute path, so it is expected back unchanged.
        status[0] = '/';
        std::memset(r.bios_path, 'b', sizeof r.bios_path);
        std::memset(r.memcard_path[0], 'c', sizeof r.memcard_path[0]);
        std::memset(r.memcard_path[1], 'e', sizeof r.memcard_path[1]);
        std::memset(r.nickname, 'n', sizeof r.nickname);
        for (int p = 0; p < 2; ++p) {
            // The device id is taken from the record when the source is a gamepad, so both players
            // are switched to one.
            r.input_source[p] = 2;
            std::memset(r.pad_guid[p], p == 0 ? 'g' : 'h', sizeof r.pad_guid[p]);
        }
    };
    run();
    struct Case {
        const char *field;
        std::string got, want;
    };
    // Built after run(), because the entries copy the texts as the hand-off left them in state_.
    // The wanted lengths come from the launcher's own size constants, apart from the name's 64.
    const Case cases[] = {
        {"status (the chosen disc)", state_.disc_path, "/" + std::string(TELVAR_LAUNCHER_STATUS_BYTES - 1, 'd')},
        {"BIOS", state_.cli.bios_path, std::string(TELVAR_LAUNCHER_PATH_BYTES, 'b')},
        {"card 1", state_.card1, std::string(TELVAR_LAUNCHER_PATH_BYTES, 'c')},
        {"card 2", state_.card2, std::string(TELVAR_LAUNCHER_PATH_BYTES, 'e')},
        {"player name", state_.player_name, std::string(64, 'n')},
        {"player 1 device", state_.player_device[0], std::string(TELVAR_LAUNCHER_PAD_GUID_BYTES, 'g')},
        {"player 2 device", state_.player_device[1], std::string(TELVAR_LAUNCHER_PAD_GUID_BYTES, 'h')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.field;
}

}  // namespace
