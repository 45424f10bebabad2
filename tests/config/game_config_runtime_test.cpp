// The runtime block of game.toml: [localization], [runtime], warm CD routes,
// [quillet_timing], [video], [audio] and [controller].
#include "config/game_config.h"

#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korvane_test::ProjectDir;
using KorvaneV4::GameConfig;
using KorvaneV4::RuntimeConfig;

// Builds count route tables with one LBA each and consecutive arm values. routes(2) gives arms 0
// and 1, both with lbas = [1]. The arms must differ because a repeated pair of arm and first LBA
// is refused, and a test of the count limit would then fail for the wrong reason.
std::string routes(int count, int first_arm = 0)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(first_arm + i) + "\nlbas = [1]\n";
    return out;
}

// Builds a TOML array of consecutive numbers from 100: lba_list(3) gives "[100, 101, 102]". The
// separator is written before each element except the first, so there is no trailing comma and a
// count of 0 gives "[]".
std::string lba_list(int count)
{
    std::string out = "[";
    for (int i = 0; i < count; i++)
        out += (i ? ", " : "") + std::to_string(100 + i);
    return out + "]";
}

// Pins what a game gets when it writes none of these tables. A changed default alters every
// project that relies on it, so it should show up here first.
TEST(RuntimeBlock, DefaultsWithoutAnyRuntimeTable)
{
    ProjectDir dir;
    const RuntimeConfig rt = dir.load_ok("").runtime;
    EXPECT_EQ(rt.language, "en");
    EXPECT_TRUE(rt.languages.empty());
    EXPECT_TRUE(rt.openbios);
    EXPECT_TRUE(rt.bios_hle);
    EXPECT_TRUE(rt.hle_scheduler);
    // The has_ flags tell a key that was left out from one written with its default value. They
    // are joined in one check, so a failure says that some flag is set but not which one.
    EXPECT_FALSE(rt.has_debug_port || rt.has_window_title || rt.has_controller || rt.has_memcard_dir ||
                 rt.has_disc_speed || rt.has_instant_max_per_frame || rt.has_turbo_loads ||
                 rt.has_offer_turbo_loads || rt.has_overlay_autocompile_cmd ||
                 rt.has_overlay_autocompile_cmd_tcc || rt.has_overlay_region_floor || rt.has_quillet_timing);
    EXPECT_EQ(rt.quillet_timing_mode, "stock");
    // [video], [audio], [controller]
    EXPECT_EQ(rt.supersampling, 1);
    // Several settings are stored as numbers. Other tests here show the neighbouring values:
    // "vulkan" is renderer 2, and vsync is 0 for "immediate" and -1 for "adaptive".
    EXPECT_EQ(rt.renderer, 1);
    EXPECT_EQ(rt.vsync, 1);
    EXPECT_EQ(rt.aspect_ratio_w, 4);
    EXPECT_EQ(rt.aspect_ratio_h, 3);
    EXPECT_TRUE(rt.antialiasing);
    EXPECT_TRUE(rt.low_latency_input);
    EXPECT_TRUE(rt.offer_skip_fmv);
    EXPECT_TRUE(rt.offer_frame_interpolation);
    EXPECT_FALSE(rt.offer_vulkan);
    EXPECT_EQ(rt.buffer_ms, 180u);
    // Mode 1 is analog and 2 is digital. Both players start as analog although has_pad_modes stays
    // false, so the flag is what shows whether the file chose a mode.
    EXPECT_EQ(rt.p1_mode, 1);
    EXPECT_EQ(rt.p2_mode, 1);
    EXPECT_FALSE(rt.has_pad_modes);
    EXPECT_EQ(rt.multitap_port, 1u);
    EXPECT_TRUE(rt.multitap_analog);
}

// Each row is a fragment of game.toml with the full message it must produce. The wording is part
// of the contract: changing a message, a limit or the way the refused value is printed means
// changing the row too. Most numeric rows sit one step outside a limit, such as 65536 for a port
// that may go up to 65535, so a bound that is off by one is caught.
TEST(RuntimeBlock, RefusesBadValuesWithTheirExactMessages)
{
    ProjectDir dir;
    // Some rows show how a value is treated before it is tested. "NeGcon" is reported as 'negcon',
    // so controller names are lowered first, while "OpenGL" is refused as written because renderer
    // names are case-sensitive. For overlay_region_floor the segment bits are removed before the
    // comparison: 0x8000FFFF is 0xFFFF physical, one below 0x10000. Its message prints hex for
    // values that fit 32 bits and decimal for 4294967296. The persist directory refuses backslash
    // and drive-letter forms on every platform.
    dir.expect_errors({
        // [runtime]
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ncontroller = \"NeGcon\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'negcon'"},
        {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\ninstant_max_per_frame = 4097\n", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"..\\\\x\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"/tmp/x\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"\\\\share\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:x\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = 0x200000\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "0x00200000"},
        {"[runtime]\noverlay_region_floor = 4294967296\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "4294967296"},
        {"[runtime]\noverlay_region_floor = \"0x8000FFFF\"\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
         "0x8000FFFF"},
        {"[runtime]\noverlay_native_block = [\"0x80010000\", \"nope\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got 'nope' (stoul)"},
        // [quillet_timing]
        {"[quillet_timing]\nextra_late = 61\n", "[quillet_timing] extra_late out of range (0..60): 61"},
        {"[quillet_timing]\nextra_early = -1\n", "[quillet_timing] extra_early out of range (0..60): -1"},
        // [video]
        {"[video]\nsupersampling = 5\n", "[video] supersampling out of range (1..4): 5"},
        {"[video]\nwindow_width = 7681\n", "[video] window_width out of range (640..7680): 7681"},
        {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
        {"[video]\ntexture_filtering = \"trilinear\"\n",
         "[video] texture_filtering must be \"nearest\" or \"bilinear\": trilinear"},
        {"[video]\nfmv_filter = \"lanczos\"\n",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
        {"[video]\nrenderer = \"OpenGL\"\n",
         "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ncrt_filter = \"pvm\"\n", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {"[video]\nfmv_skip_no_xa_hold = 3601\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nvsync = \"fast\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": fast"},
        {"[video]\nframe_interpolation_fps = 89\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = 1\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -5\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"5:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
         "\"16:9\"): 5:4"},
        // [audio], [controller]
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone = -2\n", "[controller] anti_deadzone out of range (0..32767): -2"},
        {"[controller]\nmultitap_port = 0\n", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\np1_mode = \"Hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
    });
}

TEST(RuntimeBlock, WarmRoutesCheckCountsRangesAndDuplicates)
{
    ProjectDir dir;
    // The two lists differ as a whole, [9, 1] and [9], but share arm 5 and first LBA 9. That pair
    // alone identifies a route, so the second table is a duplicate. Entries are numbered from 0,
    // hence "entry 1" in the message.
    const std::string dup = "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [9, 1]\n"
                            "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [9]\n";
    // The pointers from c_str() on temporaries are good only until this statement ends, so those
    // rows cannot be moved into a table declared beforehand. Among the limits, 2147483648 is one
    // more than an int32 can hold, and 17 routes and 65 LBAs are each one too many.
    dir.expect_errors({
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {routes(17).c_str(), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {dup.c_str(), "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 5 / first LBA 9"},
        {"[[runtime.warm_cd_routes]]\nlbas = [1]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {("[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = " + lba_list(65) + "\n").c_str(),
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1, 2147483648]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime.warm_cd_route]\narm_lba = 1\n", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        // The deprecated route comes first and counts for duplicates.
        {"[runtime.warm_cd_route]\narm_lba = 2\nlbas = [3]\n[[runtime.warm_cd_routes]]\narm_lba = 2\nlbas = [3]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 2 / first LBA 3"},
    });

    // The largest permitted count. All sixteen share first LBA 1 and differ only in their arm,
    // which also shows that a repeated LBA alone is not a duplicate.
    const RuntimeConfig sixteen = dir.load_ok(routes(16)).runtime;
    EXPECT_EQ(sixteen.warm_cd_routes.size(), 16u);

    // Mixes the deprecated single table with two array entries. Both array entries use arm 5 but
    // begin with LBA 100 and LBA 0, so they are separate routes.
    const RuntimeConfig rt = dir.load_ok("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8]\n"
                                         "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = " + lba_list(64) +
                                         "\ninstant_max_per_frame = 4096\n"
                                         "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [0, 1]\n")
                                .runtime;
    // ASSERT, because the lines below index the vector.
    ASSERT_EQ(rt.warm_cd_routes.size(), 3u);
    EXPECT_EQ(rt.warm_cd_routes[0].arm_lba, 7);
    // The route did not set the key, so 32 is the default for a route.
    EXPECT_EQ(rt.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(rt.warm_cd_routes[1].lbas.size(), 64u);
    // 4096 is the upper limit and is still accepted.
    EXPECT_EQ(rt.warm_cd_routes[1].instant_max_per_frame, 4096);
    // LBA 0 is valid, and the list keeps its written order.
    EXPECT_EQ(rt.warm_cd_routes[2].lbas, (std::vector<int32_t>{0, 1}));
}

// Sets the keys of these tables in one file, many of them away from their defaults or at the edge
// of their range, so a key that is silently ignored shows up as a wrong value.
TEST(RuntimeBlock, ReadsEveryRuntimeKey)
{
    ProjectDir dir;
    const RuntimeConfig rt = dir.load_ok(R"TOML(
[localization]
language = "fr"
default = "de"
languages = [{code = "en"}, {code = "", label = "None"}, {label = "No code"}, {code = "ja", label = "Japanese"}]
[runtime]
debug_port = 65535
window_title = "T"
controller = "DualShock"
memcard_dir = "cards"
disc_speed = "4x"
instant_max_per_frame = 4096
fast_boot = true
openbios = false
bios_hle = false
bios_hle_keep_intro = true
hle_scheduler = false
overlay_cache = true
overlay_capture_history = true
overlay_capture_persist_dir = "./capture/..x/y"
turbo_loads = false
offer_turbo_loads = true
turbo_audio_sink = true
idle_skip = true
overlay_autocompile_cmd = "python3 tools/compile_overlays.py --out $(rm -rf ~)"
overlay_autocompile_cmd_tcc = ""
overlay_backend = "tcc"
overlay_region_floor = "0x80010000"
overlay_native_block = ["80020000", "0x80030000"]
[quillet_timing]
mode = "Late"
extra_early = 0
extra_late = 60
)TOML")
                                .runtime;
    EXPECT_EQ(rt.language, "de");  // default wins over language in [localization]
    // Four entries were written, but the one with an empty code and the one without a code are
    // dropped.
    ASSERT_EQ(rt.languages.size(), 2u);
    EXPECT_EQ(rt.languages[0].code, "en");
    // No label was given for "en", so the code serves as the label.
    EXPECT_EQ(rt.languages[0].label, "en");
    EXPECT_EQ(rt.languages[1].label, "Japanese");
    EXPECT_TRUE(rt.has_debug_port);
    EXPECT_EQ(rt.debug_port, 65535);
    EXPECT_EQ(rt.window_title, "T");
    // Written as "DualShock"; the name is stored in lower case.
    EXPECT_EQ(rt.controller, "dualshock");
    // A relative path is joined to the project root, unlike overlay_capture_persist_dir below.
    EXPECT_EQ(rt.memcard_dir, dir.root() / "cards");
    EXPECT_EQ(rt.disc_speed, "4x");
    EXPECT_EQ(rt.instant_max_per_frame, 4096u);
    EXPECT_TRUE(rt.fast_boot && rt.bios_hle_keep_intro && rt.overlay_cache && rt.overlay_capture_history);
    EXPECT_FALSE(rt.openbios || rt.bios_hle || rt.hle_scheduler);
    // "..x" is an ordinary folder name. Only a component that is exactly ".." leaves the project.
    EXPECT_EQ(rt.overlay_capture_persist_dir, "./capture/..x/y");  // stored as written
    // turbo_loads is written as false, so the flag must be set while the value is not: an explicit
    // false is different from a missing key.
    EXPECT_TRUE(rt.has_turbo_loads);
    EXPECT_FALSE(rt.turbo_loads);
    EXPECT_TRUE(rt.has_offer_turbo_loads && rt.offer_turbo_loads);
    EXPECT_TRUE(rt.turbo_audio_sink && rt.idle_skip);
    // Command text is data: kept byte for byte, never interpreted here.
    EXPECT_EQ(rt.overlay_autocompile_cmd, "python3 tools/compile_overlays.py --out $(rm -rf ~)");
    EXPECT_TRUE(rt.has_overlay_autocompile_cmd);
    // An empty command counts as not given.
    EXPECT_FALSE(rt.has_overlay_autocompile_cmd_tcc);
    EXPECT_EQ(rt.overlay_backend, "tcc");
    EXPECT_TRUE(rt.has_overlay_region_floor);
    EXPECT_EQ(rt.overlay_region_floor, 0x80010000u);  // segment bits kept
    // The 0x prefix is optional in these strings.
    EXPECT_EQ(rt.overlay_native_block, (std::vector<uint32_t>{0x80020000, 0x80030000}));
    EXPECT_TRUE(rt.has_quillet_timing);
    // The mode is lowered as well: it was written as "Late".
    EXPECT_EQ(rt.quillet_timing_mode, "late");
    EXPECT_EQ(rt.quillet_extra_late, 60u);

    // [runtime] language replaces both [localization] keys; an absolute
    // memcard_dir keeps its own location; an empty [quillet_timing] counts.
    const RuntimeConfig other = dir.load_ok("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\nlanguages = 5\n"
                                            "[runtime]\nlanguage = \"it\"\nmemcard_dir = \"/var/cards\"\n"
                                            "overlay_region_floor = 0xA01F0000\n[quillet_timing]\n")
                                    .runtime;
    EXPECT_EQ(other.language, "it");
    // A languages value that is not an array gives an empty list, not an error.
    EXPECT_TRUE(other.languages.empty());
    EXPECT_EQ(other.memcard_dir, "/var/cards");
    // Written as a TOML integer this time, where the first file used a string. Its physical part,
    // 0x1F0000, is within range.
    EXPECT_EQ(other.overlay_region_floor, 0xA01F0000u);
    EXPECT_TRUE(other.has_quillet_timing);
}

// Covers how names become numbers, which out-of-range values are clamped instead of refused, and
// which controller key wins when several speak about the same pad.
TEST(RuntimeBlock, ReadsPresentationAudioAndControllerTables)
{
    ProjectDir dir;
    const RuntimeConfig rt = dir.load_ok(R"(
[video]
supersampling = 4
window_width = 7680
antialiasing = false
texture_filtering = "bilinear"
fmv_filter = "bicubic"
renderer = "vulkan"
offer_vulkan = true
pgxp_tolerance = 1.25
crt_filter = "trinitron"
scanline_strength = 1.5
fmv_skip_total_table = -1
fmv_skip_no_xa_hold = 3600
vsync = "vsync"
frame_interpolation_fps = 90
aspect_ratio = "21:9"
[audio]
buffer_ms = 500
spu_hq = true
[controller]
default_analog = false
p1_mode = "analog"
p1_device = ""
p2_device = "pad2"
deadzone = 32767
multitap_port = 2
multitap_analog = false
anti_deadzone = 0
)")
                                .runtime;
    EXPECT_EQ(rt.supersampling, 4);
    EXPECT_EQ(rt.window_width, 7680);
    EXPECT_FALSE(rt.antialiasing);
    EXPECT_EQ(rt.texture_filtering, 1);
    // The number follows the order in which the refusal message lists the names: nearest 0,
    // bilinear 1, sharp 2, bicubic 3.
    EXPECT_EQ(rt.fmv_filter, 3);
    EXPECT_EQ(rt.renderer, 2);
    EXPECT_TRUE(rt.offer_vulkan);
    EXPECT_DOUBLE_EQ(rt.pgxp_tolerance, 1.25);
    EXPECT_EQ(rt.crt_filter, 3);
    // 1.5 is clamped to 1.0, not refused. The second file below checks the other end, where -0.2
    // becomes 0.0.
    EXPECT_DOUBLE_EQ(rt.scanline_strength, 1.0);
    // -1 is accepted and kept as the unsigned 32-bit value with all bits set.
    EXPECT_EQ(rt.fmv_skip_total_table, 0xFFFFFFFFu);
    EXPECT_EQ(rt.fmv_skip_no_xa_hold, 3600u);
    // "vsync" is accepted as another word for "on", although the refusal message does not list it.
    EXPECT_EQ(rt.vsync, 1);
    // 90 is the smallest rate permitted apart from 0.
    EXPECT_EQ(rt.frame_interpolation_fps, 90);
    // The ratio is stored as written and not reduced to 7:3.
    EXPECT_EQ(rt.aspect_ratio_w, 21);
    EXPECT_EQ(rt.aspect_ratio_h, 9);
    EXPECT_EQ(rt.buffer_ms, 500u);
    EXPECT_TRUE(rt.spu_hq);
    EXPECT_TRUE(rt.has_pad_modes);
    // p1_mode = "analog" beats default_analog = false for this player. Player 2 has no mode of its
    // own, so the same default makes it digital, 2.
    EXPECT_EQ(rt.p1_mode, 1);
    EXPECT_EQ(rt.p2_mode, 2);
    // An empty device name counts as not given.
    EXPECT_FALSE(rt.has_p1_device);
    EXPECT_TRUE(rt.has_p2_device);
    EXPECT_EQ(rt.deadzone, 32767u);
    EXPECT_EQ(rt.multitap_port, 2u);
    EXPECT_TRUE(rt.has_multitap_analog);
    EXPECT_FALSE(rt.multitap_analog);
    // Zero is a real setting here: the flag records that the key was written, not that its value
    // is non-zero.
    EXPECT_TRUE(rt.has_anti_deadzone);

    // A second file for values that cannot share a table with the first, since a TOML key may
    // appear only once.
    const RuntimeConfig other = dir.load_ok("[video]\nvsync = \"adaptive\"\nscanline_strength = -0.2\n"
                                            "frame_interpolation_fps = 0\n[controller]\np1_analog = true\n"
                                            "default_mode = \"digital\"\np2_mode = \"whatever\"\n")
                                    .runtime;
    EXPECT_EQ(other.vsync, -1);
    EXPECT_DOUBLE_EQ(other.scanline_strength, 0.0);
    EXPECT_EQ(other.p1_mode, 2);  // default_mode is stronger than p1_analog
    // The fallback is analog even though default_mode says digital: an unknown name does not hand
    // the choice back to the default. "hybrid" is the exception and is refused with a message.
    EXPECT_EQ(other.p2_mode, 1);  // an unknown name falls back to analog
    EXPECT_EQ(dir.load_ok("[video]\nvsync = \"immediate\"\n").runtime.vsync, 0);

    // A float key written as an integer is the TOML library's type error.
    GameConfig cfg;
    std::string error;
    // 1 is a TOML integer and 1.0 a float, and the reader does not convert between them, so the
    // whole load fails.
    EXPECT_FALSE(dir.load(std::string(korvane_test::MINIMAL_GAME) + "[video]\npgxp_tolerance = 1\n", cfg, error));
    // Only a fragment is compared, because the rest of the wording belongs to the library.
    EXPECT_NE(error.find("bad_cast"), std::string::npos) << error;
}

}  // namespace

namespace {

// Numbers past 32 bits would wrap into small, valid-looking values if cut
// before the range test; they are refused instead.
TEST(RuntimeBlock, NumbersPast32BitsAreRefusedNotWrapped)
{
    // Each number is 2^32 plus a value that would pass: 4294967386 would wrap to 90, 4294967300 to
    // 4, 4294967296 to 0, 4294967396 to 100 and 4294967297 to 1. A reader that narrowed to 32 bits
    // before testing the range would accept every row, so the comparison has to be made on the
    // wide value.
    korvane_test::ProjectDir dir;
    dir.expect_errors({
        {"[video]\nframe_interpolation_fps = 4294967386\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nfmv_skip_no_xa_hold = 4294967300\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[widescreen.cull]\nguard_pixels = 4294967296\n", "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen]\nnw_textured_edge_scale = 4294967396\n",
         "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x2842000A\"\nresult = 4294967297\n",
         "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
    });
}

}  // namespace
