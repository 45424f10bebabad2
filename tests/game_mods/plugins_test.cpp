/* The widescreen and frame-interpolation plugins through a committed plan
** and the real presentation setters, whose one line per call records what
** each plugin asked for, in order. */
#include <gtest/gtest.h>

#include "apply_harness.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include <filesystem>
#include <set>

namespace {

using namespace game_mods_fixture;

// The setters leave their results in globals such as g_ws_adaptive_view, which outlive a test
// object. The frontend is therefore reset both before and after a test, so a choice made by one
// case can't satisfy the checks of the next.
class BroltPluginsTest : public ApplyHarness {
protected:
    void SetUp() override
    {
        ApplyHarness::SetUp();
        reset_frontend();
    }
    void TearDown() override
    {
        reset_frontend();
        ApplyHarness::TearDown();
    }
    static void reset_frontend(void)
    {
        frontend_settings_reset();
        frame_pacing_reset();
        presentation_setters_reset();
    }
    // Commits package `id` with its feature on, whose option `option` is a
    // choice defaulting to `value` (none when `value` is null), and runs the
    // activation plugins; returns what the setters printed.
    std::string activate(const std::string &id, const std::string &feature, const std::string &option,
                         const char *value, const std::string &plugin)
    {
        ManifestBuilder builder(id, "1.0.0", "declarative");
        builder.target("SLUS-04417", "").feature(feature).plugin(feature, plugin);
        // A null value declares no option at all, so the plugin is activated with nothing to read.
        // That is a different case from an option whose value is the empty string.
        if (value)
            builder.choice_option(feature, option, value, {value});
        // The order matters: the package has to be in the mods folder before open() reads it, and
        // the feature is chosen on the opened state before commit() turns the choice into the plan
        // that activation works from.
        put(id, "1.0.0", builder);
        open();
        choose(id, feature);
        std::string error;
        // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and can't be
        // used in a function that returns a string.
        EXPECT_TRUE(commit(&error)) << error;
        // Capturing starts after the commit, so the returned text holds what activation printed
        // and nothing from building the plan.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        // The two streams are joined with stdout first. Order is kept within a stream, but not
        // between a line on stdout and one on stderr.
        const std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
};

const char *const kFixed = "korvane: mod selected fixed display aspect 16:9\n";

TEST_F(BroltPluginsTest, WidescreenSetsFixedSixteenNineThenAdaptiveOnlyForTwentyOneNine)
{
    EXPECT_EQ(activate("brolt.enhancement.widescreen", "widescreen", "aspect", "21:9", "brolt.widescreen"),
              std::string(kFixed) +
                  "korvane: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n");
    // The adaptive view is switched on while the numbers stay 16 and 9: 21:9 is the upper end of
    // the range, not the starting aspect.
    EXPECT_EQ(g_ws_adaptive_view, 1);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
}

TEST_F(BroltPluginsTest, WidescreenWithAnyOtherAspectOrNoValueSetsOnlyTheFixedAspect)
{
    // The last value is "21:9" followed by twelve dots, 16 characters in all. It begins like the
    // adaptive choice but must not be taken for it, so neither a prefix match nor a shortened copy
    // would pass.
    struct Case {
        const char *label;
        const char *value;
    } cases[] = {{"16:9", "16:9"}, {"4:3", "4:3"}, {"missing", nullptr}, {"16 characters", "21:9............"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one test body, so the fixture is taken down and set up by hand to give
        // each a fresh folder and frontend. The calls still pair up with the framework's own SetUp
        // before the loop and TearDown after it.
        TearDown();
        SetUp();
        EXPECT_EQ(activate("brolt.enhancement.widescreen", "widescreen", "aspect", c.value, "brolt.widescreen"),
                  kFixed);
        EXPECT_EQ(g_ws_adaptive_view, 0);
    }
}

TEST_F(BroltPluginsTest, FrameInterpolationRateReadsDisplayDigitsAndRefusedValues)
{
    const std::string display =
        "korvane: mod selected display-refresh presentation-only temporal blending; guest timing remains stock "
        "(no motion vectors)\n";
    const std::string at_120 = "korvane: mod selected presentation-only temporal blending at 120 presents/s; guest "
                               "timing remains stock (no motion vectors)\n";
    // 4294967295 is the largest 32-bit unsigned value, and out-of-range rates are expected to end
    // there instead of wrapping. Modulo 2^32, -4294967236 would become 60 and 4294967416 would
    // become 120, both acceptable rates, so these two inputs tell clamping from wrapping.
    const std::string refused = "korvane: mod rejected invalid interpolated frame rate 4294967295 FPS\n";
    // Text that isn't wholly a number, such as "120x", or that has 16 characters falls back to the
    // display rate. A number that reads well but is out of range is refused, and interpolation
    // then stays off.
    struct Case {
        const char *value;
        std::string lines;
        int interpolation;
    } cases[] = {
        {"display", display, 1},
        {" 120", at_120, 1},
        {"120", at_120, 1},
        {"120x", display, 1},
        {nullptr, display, 1},
        {"", display, 1},
        {"1234567890123456", display, 1},
        {"-60", refused, 0},
        {"-4294967236", refused, 0},
        {"4294967416", refused, 0},
        {"59", "korvane: mod rejected invalid interpolated frame rate 59 FPS\n", 0},
    };
    for (const Case &c : cases) {
        // The label is swapped in because the missing case has a null pointer, which can't be
        // shown as text.
        SCOPED_TRACE(c.value ? c.value : "missing");
        TearDown();
        SetUp();
        EXPECT_EQ(activate("brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", c.value,
                           "brolt.frame-interpolation"),
                  c.lines);
        EXPECT_EQ(g_frame_interpolation, c.interpolation);
    }
}

// The two packages as they ship (mods/bundled): off until the player turns
// them on, and every choice the Mods screen offers for their option is one
// the plugin passes on and the host accepts, with the setter's own line.
TEST_F(BroltPluginsTest, EveryShippedChoiceReachesTheHostAndIsAccepted)
{
    const std::string fixed = kFixed;
    const std::string display =
        "korvane: mod selected display-refresh presentation-only temporal blending; guest timing remains stock "
        "(no motion vectors)\n";
    const auto rate = [](const char *n) {
        return "korvane: mod selected presentation-only temporal blending at " + std::string(n) +
               " presents/s; guest timing remains stock (no motion vectors)\n";
    };
    struct Case {
        const char *package, *feature, *option, *value;
        std::string lines;
    };
    const Case cases[] = {
        {"brolt.enhancement.widescreen", "widescreen", "aspect", "16:9", fixed},
        {"brolt.enhancement.widescreen", "widescreen", "aspect", "21:9",
         fixed + "korvane: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n"},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "display", display},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "60", rate("60")},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "120", rate("120")},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "144", rate("144")},
        {"brolt.enhancement.frame-interpolation", "frame-interpolation", "rate", "240", rate("240")},
    };
    // A mods folder of only the two packages as they ship, no selection yet.
    const auto ship = [&] {
        const std::filesystem::path mods = cwd_.dir() / "mods";
        // The folder is emptied first so that the scan finds the two shipped packages and no
        // other.
        std::filesystem::remove_all(mods);
        std::filesystem::create_directories(mods / "bundled");
        for (const char *id : {"brolt.enhancement.widescreen", "brolt.enhancement.frame-interpolation"})
            std::filesystem::copy(std::filesystem::path(KORVANE_SOURCE_DIR) / "mods" / "bundled" / id,
                                  mods / "bundled" / id, std::filesystem::copy_options::recursive);
        open();
    };
    ship();
    std::string error;
    ASSERT_TRUE(commit(&error)) << error;
    // With nothing chosen yet, the commit must still succeed and activation must print nothing to
    // stdout.
    testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "both ship switched off";

    // One map is filled from the shipped manifests and the other from the case table. Entries look
    // like "widescreen/aspect=16:9" under their package id. Being sets, they take the same choices
    // again when a package comes up in several cases.
    std::map<std::string, std::set<std::string>> offered, tested;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TearDown();
        SetUp();
        ship();
        // The pointer leads into the state that ship() has just opened, so it is looked up again
        // in every round.
        const KorvaneV4::ModPackage *package = KorvaneV4::mod_runtime_state().manager.selected_package(c.package);
        ASSERT_NE(package, nullptr);
        for (const KorvaneV4::ModOption &option : package->options)
            for (const KorvaneV4::ModChoice &choice : option.choices)
                offered[c.package].insert(option.feature + "/" + option.id + "=" + choice.value);
        tested[c.package].insert(std::string(c.feature) + "/" + c.option + "=" + c.value);
        choose(c.package, c.feature, {{c.option, c.value}});
        ASSERT_TRUE(commit(&error)) << error;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out + testing::internal::GetCapturedStderr(), c.lines);
    }
    // Equality works both ways: a choice added to a manifest without a case fails here, and so
    // does a case for a choice the manifest doesn't offer.
    EXPECT_EQ(offered, tested) << "each choice a player can pick has its case";
}

}  // namespace
