// The plugin C interface and the built-in activation plugins, run through a
// commit of the shipped manifests (mods/bundled) like a launch runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "frontend/frontend_settings.h"
#include "gpu/gpu.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "gpu/precision_hooks.h"
#include "mods/builtin_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "mods/plugin_interface.h"
#include "runtime_fixture.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;

// Each test starts from a copy of the bundled packages with the plugins registered, and ends by
// putting back the process-wide settings the plugins write. A test that touches a further global
// setting needs its reset in TearDown too.
class BuiltinPlugins : public runtime_fixture::ModRuntimeTest {
protected:
    void SetUp() override
    {
        // Another test may have emptied the registry.
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
        // fs::copy makes the last folder of its target but not the parents, so mods() has to exist
        // first. The copy comes before open() so that the packages are in place when the folder is
        // read.
        fs::create_directories(mods());
        fs::copy(fs::path(KORVANE_SOURCE_DIR) / "mods" / "bundled", mods() / "bundled", fs::copy_options::recursive);
        ASSERT_TRUE(open());
    }
    void TearDown() override
    {
        // The plugins act through globals that outlive the fixture, so without these resets a
        // later test in the same process would start with this test's multiplier or corrections.
        frontend_settings_reset();
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        pgxp_set_cpu_mode(0);
        psx_mod_windows_reset();
        ModRuntimeTest::TearDown();
    }

    // Enables the package's feature, commits, then stores `values` straight
    // into the selection (as a hand-edited state file could hold them) and
    // runs the activation pass; returns what the plugins printed.
    std::string activate(const std::string &package, const std::string &feature,
                         const std::map<std::string, std::string> &values = {})
    {
        std::string error;
        EXPECT_TRUE(mod_runtime_state().manager.set_feature_enabled(package, feature, true, &error)) << error;
        // Drops what an earlier activate() of the same test stored, so this commit works from the
        // manifest's defaults. The values are added after the commit, which lets a text such as
        // "4x" reach the plugin without passing through the commit.
        mod_runtime_state().manager.selections[package].features[feature].values.clear();
        EXPECT_TRUE(commit({}, &error)) << error;
        for (const auto &[option, value] : values)
            mod_runtime_state().manager.selections[package].features[feature].values[option] = value;
        // Capturing starts after the commit, so the commit's own messages stay out of the returned
        // text.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        // Both captures have to be ended here, as gtest allows one at a time for each stream. The
        // result is stdout followed by stderr, whatever order the lines were printed in.
        const std::string err = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout() + err;
    }
};

TEST_F(BuiltinPlugins, FastLoadingTakesAWholePositiveMultiplierElseFour)
{
    // With no stored value the default of 4 applies. "4x" has trailing text and "0" is not
    // positive, so both fall back to 4, while " +9" is read as 9 despite the blank and the sign.
    // An exact "true" for uncapped gives 0 and overrides the 12; "TRUE" does not count, so 12
    // stands.
    struct Case {
        std::map<std::string, std::string> values;
        int multiplier;
    } cases[] = {
        {{}, 4}, {{{"multiplier", "4x"}}, 4}, {{{"multiplier", "0"}}, 4}, {{{"multiplier", " +9"}}, 9},
        {{{"multiplier", "12"}, {"uncapped", "true"}}, 0}, {{{"multiplier", "12"}, {"uncapped", "TRUE"}}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.multiplier);
        // Without the reset, a plugin that set nothing would still pass on the 4 left by the case
        // before.
        frontend_settings_reset();
        activate("psx.enhancement.fast-loading", "fast-loading", c.values);
        EXPECT_EQ(g_mod_load_wall_multiplier, c.multiplier);
        EXPECT_EQ(g_mod_load_release_frames, 0);
    }
}

TEST_F(BuiltinPlugins, ANumberPastThirtyTwoBitsIsRefusedNotWrapped)
{
    // 4294967297 is 2^32 + 1 and would wrap to a plausible 1. It is held at 4294967295 instead,
    // which the setting refuses, so the multiplier stays at its unset -1.
    EXPECT_EQ(activate("psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "4294967297"}}),
              "korvane: mod rejected load acceleration (multiplier 4294967295, release frames 0)\n");
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
}

TEST_F(BuiltinPlugins, CdSpeedIsInstantWithABudgetOrDividedByTheMultiplier)
{
    // A divisor of 0 stands for instant reads, and a rate of -1 goes with the divided speeds. An
    // empty budget becomes 32, while "100" is taken as given.
    struct Case {
        std::map<std::string, std::string> values;
        int divisor, instant_rate;
    } cases[] = {
        {{}, 4, -1},
        {{{"multiplier", "8"}}, 8, -1},
        {{{"instant", "true"}, {"instant_budget", ""}}, 0, 32},
        {{{"instant", "true"}, {"instant_budget", "100"}}, 0, 100},
    };
    for (const Case &c : cases) {
        // Folds both expectations into one number that differs for each case: 3999, 7999, 32 and
        // 100.
        SCOPED_TRACE(c.divisor * 1000 + c.instant_rate);
        frontend_settings_reset();
        activate("psx.enhancement.cd-speed", "cd-speed", c.values);
        EXPECT_EQ(g_mod_disc_speed_divisor, c.divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.instant_rate);
    }
}

TEST_F(BuiltinPlugins, PgxpSwitchesBothCorrectionsOnAndCpuModeOnlyWhenAsked)
{
    activate("psx.enhancement.pgxp", "pgxp");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    // No reset comes between the two activations, so the CPU mode going from 0 to 1 is due to the
    // option alone.
    activate("psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}});
    EXPECT_EQ(pgxp_cpu_mode(), 1);
}

TEST_F(BuiltinPlugins, BezelPassesItsOwnFeaturesArtworkOnlyWhileItRuns)
{
    const int renderer = g_video_renderer;
    EXPECT_EQ(activate("psx.enhancement.bezel", "bezel"), "korvane: bezel artwork enabled with no image selected\n");
    EXPECT_EQ(g_video_renderer, renderer);

    // Three bytes are no real image; the plugin is expected to pass the path on, not to decode the
    // file.
    zip_fixture::write_bytes("frame.png", {1, 2, 3});
    std::string error;
    // The path outlasts the next activate(), which clears the feature's values but not its
    // resources.
    ASSERT_TRUE(mod_runtime_state().manager.set_feature_resource_path("psx.enhancement.bezel", "bezel", "artwork",
                                                                      cwd_.dir() / "frame.png", &error))
        << error;
    EXPECT_EQ(activate("psx.enhancement.bezel", "bezel"),
              "korvane: mod selected bezel artwork " + (cwd_.dir() / "frame.png").string() + "\n");
    // Left uninitialised on purpose: the empty string checked below must have been written by the
    // failing call.
    char path[1024];
    EXPECT_EQ(psx_mod_current_resource_path("artwork", path, sizeof path), 0);  // no plugin running
    EXPECT_STREQ(path, "");
}

TEST_F(BuiltinPlugins, OptionValuesNeedACommittedPlanAndRoomForTheTerminator)
{
    // The stale text shows that a refused call empties the buffer. SetUp has opened the packages
    // but committed nothing, so there is no plan to read from yet.
    char value[8] = "stale";
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "multiplier", value, 8), 0);
    EXPECT_STREQ(value, "");
    activate("psx.enhancement.fast-loading", "fast-loading");
    std::memcpy(value, "stale", 6);
    // The value "4" needs two bytes with its terminator: a size of 1 is refused, and 2 is an exact
    // fit.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "multiplier", value, 1), 0);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "multiplier", value, 2), 1);
    EXPECT_STREQ(value, "4");
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", nullptr, value, 2), 0);
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.fast-loading", "fast-loading", "unknown", value, 8), 0);
}

TEST(PluginInterface, GuestMemoryAllocationsNeedAPowerOfTwoAlignment)
{
    // The addresses below hold only if allocation starts at the base of each window.
    psx_mod_windows_reset();
    // A refused request uses up no space, as the next one still gets the base. Alignment 0 packs
    // bytes: 3 bytes put the next block at 0x9F000003, its 4 bytes end at 0x9F000007, and
    // alignment 8 moves the third block up to 0x9F000008.
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(3, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(4, 0), 0x9F000003u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(4, 8), 0x9F000008u);
    // 8192 is a power of two but is still refused for DMA memory, which has a window of its own.
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(4, 8192), 0u);
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(4, 16), 0x80F00000u);
    psx_mod_windows_reset();
}

TEST(PluginInterface, ACodeWordThroughKseg1LandsInRamAndMarksItsPhysicalPage)
{
    // Starts from an empty bitmap, so the one bit checked below can come from this write alone.
    dirty_ram_reset_for_boot();
    psx_mod_write_code_word(0xA0012344u, 0x11223344u);
    // 0xA0012344 and 0x80012344 are two views of physical address 0x12344. The bytes are put
    // together lowest first, as the guest stores words.
    const uint8_t *ram = memory_get_ram_ptr() + 0x12344;
    EXPECT_EQ(ram[0] | ram[1] << 8 | ram[2] << 16 | static_cast<uint32_t>(ram[3]) << 24, 0x11223344u);
    EXPECT_EQ(psx_mod_read_word(0x80012344u), 0x11223344u);
    // Pages are 4 KiB: 0x12344 >> 12 is 0x12, so bit 18 of the first word is set and no other.
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 0x12);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
}

}  // namespace
