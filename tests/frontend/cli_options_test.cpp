/* Command line, environment switch rules and pad hotkey validation. */
#include "frontend/cli_options.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Result of one parse: the launch options, the netplay record and whatever was printed to standard
// error.
struct Parsed {
    CliOptions options;
    PsxNetplayConfig netplay{};
    std::string err;
};

// Takes the arguments by value because argv needs writable strings that this function owns.
Parsed parse(std::vector<std::string> args)
{
    // The program name must go in before any pointers are collected, since inserting can move the
    // strings and leave earlier pointers dangling.
    args.insert(args.begin(), "korvane");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    // Ends the array with a null as main's argv does. The count passed below comes from args and
    // leaves it out.
    argv.push_back(nullptr);
    Parsed p;
    // The parser only overwrites the fields its options name, so the record needs its defaults
    // first.
    psx_netplay_config_defaults(&p.netplay);
    testing::internal::CaptureStderr();
    parse_command_line(static_cast<int>(args.size()), argv.data(), p.options, p.netplay);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// Changes environment variables for one test and restores them when it goes out of scope,
// including on an early return from a failed ASSERT.
class EnvGuard {
public:
    void set(const char *name, const char *value)
    {
        // The old value is copied before the change, because setenv or unsetenv may invalidate the
        // pointer from getenv.
        const char *old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        // Undone in reverse order because a test may set the same name several times. With a
        // variable first unset, then "0", then "1", going backwards restores "0" and finally
        // unset, the original state.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    // An empty optional records that the variable was unset, which differs from being set to an
    // empty string; several rules tested below depend on that difference.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class CliTest : public testing::Test {
protected:
    // Some tests write process-wide settings through the late overrides, so a reset follows each
    // test to keep them independent.
    void TearDown() override { frontend_settings_reset(); }
};

TEST_F(CliTest, ValueOptionAsLastArgumentIsIgnoredSilently)
{
    // The last --renderer has no value after it. It neither clears the earlier choice of opengl,
    // which is 1, nor prints a warning.
    const Parsed p = parse({"--renderer", "opengl", "--window-title", "T", "--renderer"});
    EXPECT_EQ(p.options.renderer_override, 1);
    EXPECT_EQ(p.err, "");
    const Parsed last = parse({"--renderer"});
    // -1 means that no renderer was requested on the command line.
    EXPECT_EQ(last.options.renderer_override, -1);
    EXPECT_FALSE(last.options.bios_given);
    EXPECT_EQ(last.err, "");
    // An unknown renderer name is consumed: it does not become the BIOS.
    const Parsed unknown = parse({"--renderer", "metal"});
    EXPECT_EQ(unknown.options.renderer_override, -1);
    EXPECT_FALSE(unknown.options.bios_given);
}

TEST_F(CliTest, BareArgumentsAndBiosPrecedence)
{
    const std::string line = "korvane: ignoring unexpected positional argument after BIOS selection: ";
    struct Case {
        std::vector<std::string> args;
        std::string bios;
        std::string err;
    } cases[] = {
        {{"a.bin", "b.bin"}, "a.bin", line + "b.bin\n"},
        {{"--bios", "x.bin", "y.bin"}, "x.bin", line + "y.bin\n"},
        {{"y.bin", "--bios", "x.bin"}, "x.bin", ""},
        {{"--bios", "x.bin", "--bios", "z.bin"}, "z.bin", ""},
        {{"--frobnicate", "a.bin"}, "a.bin", ""},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_TRUE(p.options.bios_given);
        EXPECT_EQ(p.options.bios_path, c.bios) << c.args[0];
        EXPECT_EQ(p.err, c.err) << c.args[0];
    }
    // The default path is filled in although nothing was given, so bios_given is what tells a
    // player's choice from the default.
    EXPECT_EQ(parse({}).options.bios_path, "bios/SCPH1001.BIN");
    EXPECT_FALSE(parse({}).options.bios_given);
}

TEST_F(CliTest, OptionsFillLaunchStateAndNetplayRecord)
{
    // Longer than the bind field can hold: the 100 characters are cut to 63, leaving room for the
    // terminating null.
    const std::string long_bind(100, 'b');
    const Parsed p = parse({"--game", "g.toml", "--disc", "d.cue", "--memcard-dir", "cards", "--renderer", "vulkan",
                            "--window-title", "Hello", "--headless", "--debug-port", "77", "--net-bind", long_bind,
                            "--net-peer", "1.2.3.4:5", "--net-slot", "1", "--net-input-player", "0", "--net-delay",
                            "junk", "--net-session-id", "4000000000"});
    EXPECT_EQ(p.options.game_path, "g.toml");
    EXPECT_EQ(p.options.disc_path, "d.cue");
    EXPECT_EQ(p.options.memcard_dir, "cards");
    EXPECT_EQ(p.options.renderer_override, 2);
    EXPECT_EQ(p.options.window_title, "Hello");
    EXPECT_TRUE(p.options.headless);
    // No launcher option was passed; --headless implies skipping it.
    EXPECT_TRUE(p.options.skip_launcher);
    EXPECT_EQ(p.options.debug_port, 77);
    EXPECT_FALSE(p.options.bios_given);
    EXPECT_EQ(p.netplay.enabled, 1);
    EXPECT_EQ(std::string(p.netplay.bind), std::string(63, 'b'));
    EXPECT_EQ(std::string(p.netplay.peer), "1.2.3.4:5");
    EXPECT_EQ(p.netplay.slot, 1);
    EXPECT_EQ(p.netplay.input_player, 0);
    EXPECT_EQ(p.netplay.delay, 0);  // numbers that do not parse give 0
    // Above 2147483647, the largest signed 32-bit value, so the number has to be parsed as
    // unsigned.
    EXPECT_EQ(p.netplay.session_id, 4000000000u);
}

TEST_F(CliTest, EachNetplayOptionRequestsNetplay)
{
    for (const char *option : {"--net-slot", "--net-input-player", "--net-bind", "--net-peer", "--net-delay",
                               "--net-session-id"}) {
        EXPECT_EQ(parse({option, "1"}).netplay.enabled, 1) << option;
        // As the last argument the option lacks its value and is ignored, so it must not switch
        // netplay on either.
        EXPECT_EQ(parse({option}).netplay.enabled, 0) << option;
    }
    EXPECT_EQ(parse({"--netplay"}).netplay.enabled, 1);
}

TEST_F(CliTest, SwitchRules)
{
    EnvGuard env;
    const char *name = "KORVANE_TEST_SWITCH";
    struct Case {
        const char *value;
        bool on;
        uint32_t number;
    } cases[] = {
        {nullptr, false, 7}, {"", false, 7}, {"0", false, 0}, {"0x10", false, 16},
        {"yes", true, 0},    {"1", true, 1}, {"010", false, 8},
    };
    for (const Case &c : cases) {
        env.set(name, c.value);
        EXPECT_EQ(env_switch_on(name), c.on) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(env_number_or(name, 7), c.number) << (c.value ? c.value : "(unset)");
    }
    int value = 5;
    env.set(name, nullptr);
    EXPECT_FALSE(env_switch_present(name, value));
    EXPECT_EQ(value, 5);
    // Here an empty value counts as present and stores 0, whereas an unset variable leaves the
    // caller's value alone.
    env.set(name, "");
    EXPECT_TRUE(env_switch_present(name, value));
    EXPECT_EQ(value, 0);
}

TEST_F(CliTest, InterpolationRateTakesOnlyZeroOrAbove89)
{
    EnvGuard env;
    struct Case {
        const char *value;
        int expected;
    } cases[] = {{"60", 77}, {"89", 77}, {"-5", 77}, {"0", 0}, {"90", 90}, {"120", 120}};
    for (const Case &c : cases) {
        // Set again for each row so that a rejected rate is visible as an unchanged 77. The rows
        // 89 and 90 mark the two sides of the limit.
        g_frame_interpolation_fps = 77;
        env.set("PSX_FRAME_INTERPOLATION_FPS", c.value);
        apply_late_env_overrides();
        EXPECT_EQ(g_frame_interpolation_fps, c.expected) << c.value;
    }
}

TEST_F(CliTest, LateOverridesOfLatencyVsyncAndInterpolation)
{
    EnvGuard env;
    // Removed so that a rate set in the surrounding environment cannot influence the result.
    env.set("PSX_FRAME_INTERPOLATION_FPS", nullptr);
    // The switches are reduced to 0 or 1, so 3 and 2 both become 1, but vsync keeps its number,
    // because -1 has to survive.
    env.set("PSX_LOW_LATENCY_INPUT", "0");
    env.set("PSX_VSYNC", "-1");
    env.set("PSX_SMOOTH_60FPS", "3");
    env.set("PSX_FRAME_INTERPOLATION", "2");
    apply_late_env_overrides();
    EXPECT_EQ(g_low_latency_input, 0);
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(g_smooth_60fps, 1);
    EXPECT_EQ(g_frame_interpolation, 1);
    // A second pass shows that the overrides can be applied again and replace the earlier result.
    env.set("PSX_LOW_LATENCY_INPUT", "4");
    apply_late_env_overrides();
    EXPECT_EQ(g_low_latency_input, 1);
}

TEST_F(CliTest, LauncherSkipRule)
{
    // Unlike an ordinary switch, PSX_NO_LAUNCHER works by being present: even "0" or an empty
    // value skips the launcher. An explicit --launcher wins over the variable, the settings and
    // --headless together.
    EnvGuard env;
    struct Case {
        std::vector<std::string> args;
        const char *no_launcher;
        bool settings_skip;
        bool skipped;
    } cases[] = {
        {{}, nullptr, false, false},
        {{}, "0", false, true},
        {{}, "", false, true},
        {{"--no-launcher"}, nullptr, false, true},
        {{"--headless"}, nullptr, false, true},
        {{}, nullptr, true, true},
        {{"--headless", "--launcher"}, "1", true, false},
    };
    for (const Case &c : cases) {
        env.set("PSX_NO_LAUNCHER", c.no_launcher);
        const Parsed p = parse(c.args);
        EXPECT_EQ(launcher_is_skipped(p.options, c.settings_skip), c.skipped)
            << (c.no_launcher ? c.no_launcher : "(unset)") << " " << c.args.size() << " " << c.settings_skip;
    }
}

TEST(PadHotkey, CodesOutsideTheAcceptedRangesBecomeTheDefault)
{
    // Accepted are 0 to 26, 100 to 111, and chords, which are 1000 plus a bit mask. 1000 alone is
    // an empty mask and is refused. A chord with bit 26 is refused on its own but accepted
    // together with bit 4, because then a lower button must be held.
    struct Case {
        int code;
        int expected;
    } cases[] = {{0, 0},        {1, 1},        {26, 26},      {27, 1272},   {99, 1272}, {100, 100},
                 {111, 111},    {112, 1272},   {1000, 1272},  {1001, 1001}, {-3, 1272},
                 // A chord whose every bit is button 26 or above would need
                 // nothing held and fire every frame.
                 {1000 + (1 << 26), 1272},     {1000 + (3 << 27), 1272},
                 {1000 + (1 << 26) + (1 << 4), 1000 + (1 << 26) + (1 << 4)}};
    for (const Case &c : cases)
        EXPECT_EQ(validate_pad_hotkey(c.code, 1272), c.expected) << c.code;
}

}  // namespace
