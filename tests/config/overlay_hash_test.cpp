// overlay_codegen_config_hash: reference values and what does or does not change it.
#include "config/game_config.h"

#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using KorvaneV4::GameConfig;
using KorvaneV4::overlay_codegen_config_hash;

// Pins down which parts of a GameConfig feed overlay_codegen_config_hash. empty_config and
// busy_config build a fresh config on each call. One test compares hashes with fixed values, two
// apply one small edit at a time to busy_config and expect the hash to stay or to move, and the
// last compares two game.toml texts loaded through ProjectDir. A setting that starts or stops
// feeding the hash belongs in one of the two edit lists, and the fixed values may then move as
// well.
GameConfig empty_config()
{
    GameConfig c;
    c.cull_screen_w_imms.clear();
    c.cull_screen_h_imms.clear();
    return c;
}

// A config with something in every fed record list.
GameConfig busy_config()
{
    // Each list holds two entries so that a swap is a real change of order. Values are picked so
    // that later edits change something: cull_keep[0] ends in 1 before its result is set to 0, and
    // load_charge_batch is on before it is turned off.
    GameConfig c;
    c.ws_sprite_tag_funcs = {0x80013000, 0x80012000};
    c.cull_bias_sites = {0x80020000, 0x80020010};
    c.ws_signed_x_bounds = {{0x80030004, 0x3C020001}, {0x80030000, 0x24020140}};
    c.cull_keep = {{0x80040004, 0x0043102A, 1}, {0x80040000, 0x2842000A, 0}};
    c.cull_angle = {{0x80050004, 0x20020010}, {0x80050000, 0x24020020}};
    c.aspect_cone_sites = {{0x80060004, 0x0043102A, 900, 4, 8, 9, 10, true},
                           {0x80060000, 0x28420258, 600, 4, 8, 9, 10, false}};
    c.patches = {{"b", 0x80070004, 1, 2, ""}, {"a", 0x00070000, 3, 4, "note"}};
    c.load_charge_batch = true;
    c.load_charge_batch_funcs = {0x80080000, 0x80080010};
    return c;
}

TEST(OverlayHash, ReproducesTheReferenceValues)
{
    EXPECT_EQ(overlay_codegen_config_hash(empty_config()), 0xA11AB945u);

    GameConfig tags = empty_config();
    // Sorted and with the second 5 dropped, {5, 3, 5, 1} becomes {1, 3, 5}, so both lists must
    // give 0x744BA3F9.
    tags.ws_sprite_tag_funcs = {5, 3, 5, 1};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x744BA3F9u);
    tags.ws_sprite_tag_funcs = {1, 3, 5};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x744BA3F9u);

    // The screen-size immediates default to 320, 321 and 224, 241.
    EXPECT_EQ(overlay_codegen_config_hash(GameConfig{}), 0x40D24C69u);
}

TEST(OverlayHash, IgnoresOrderRepeatsSegmentBitsAndUnfedFields)
{
    const uint32_t base = overlay_codegen_config_hash(busy_config());
    // The swaps move whole records, so the set of records stays as it was. Moving a patch from
    // 0x00070000 to 0xA0070000 alters only the top three address bits.
    const std::function<void(GameConfig &)> same[] = {
        [](GameConfig &c) { std::swap(c.ws_signed_x_bounds[0], c.ws_signed_x_bounds[1]); },
        [](GameConfig &c) { std::swap(c.cull_keep[0], c.cull_keep[1]); },
        [](GameConfig &c) { std::swap(c.cull_angle[0], c.cull_angle[1]); },
        [](GameConfig &c) { std::swap(c.aspect_cone_sites[0], c.aspect_cone_sites[1]); },
        [](GameConfig &c) { std::swap(c.patches[0], c.patches[1]); },
        [](GameConfig &c) { c.cull_bias_sites.push_back(0x80020000); },       // repeat in a named list
        [](GameConfig &c) { c.patches[1].address = 0xA0070000; },             // another segment
        [](GameConfig &c) { c.patches[0].note = "changed", c.patches[0].id = "z"; },
        [](GameConfig &c) { std::swap(c.load_charge_batch_funcs[0], c.load_charge_batch_funcs[1]); },
        [](GameConfig &c) { c.runtime.renderer = 2, c.runtime.overlay_cache = true; },
        [](GameConfig &c) { c.data_shard_funcs = {1}, c.dome_call_sites = {2}, c.hot_funcs = {3}; },
        [](GameConfig &c) { c.bg2d_ring_cols = 8, c.bg2d_layer_base = 0; },
    };
    for (size_t i = 0; i < std::size(same); i++) {
        SCOPED_TRACE(i);
        // Starting from a new config keeps the edits apart; carried over, one edit could cancel or
        // mask another.
        GameConfig c = busy_config();
        same[i](c);
        EXPECT_EQ(overlay_codegen_config_hash(c), base);
    }
}

TEST(OverlayHash, ChangesWithEveryFedSetting)
{
    const uint32_t base = overlay_codegen_config_hash(busy_config());
    // The first two edits pin finer rules. load_charge_batch_funcs ignores order but counts a
    // repeat, unlike cull_bias_sites. The same addresses moved into cull_range_sites must hash
    // differently, so it matters which list holds a site.
    const std::function<void(GameConfig &)> different[] = {
        [](GameConfig &c) { c.load_charge_batch_funcs.push_back(0x80080000); },  // repeats count here
        [](GameConfig &c) { c.cull_range_sites = c.cull_bias_sites, c.cull_bias_sites.clear(); },
        [](GameConfig &c) { c.aspect_cone_sites[0].queue_guard = false; },
        [](GameConfig &c) { c.cull_auto_backdrop = true; },
        [](GameConfig &c) { c.load_charge_batch = false; },
        [](GameConfig &c) { c.bg2d_init_func = 0x80090000; },
        [](GameConfig &c) { c.cull_guard_pixels = 1; },
        [](GameConfig &c) { c.patches[0].replacement = 9; },
        [](GameConfig &c) { c.cull_keep[0].result = 0; },
        [](GameConfig &c) { c.aspect_cone_queue_type_masks[2] = 8; },
        [](GameConfig &c) { c.mod_function_entry_funcs = {0x80011000}; },
        [](GameConfig &c) { c.backdrop_unsquash_funcs = {0x80011000}; },
    };
    for (size_t i = 0; i < std::size(different); i++) {
        // The lambdas have no names, so the index is what tells a failing edit from the others.
        SCOPED_TRACE(i);
        GameConfig c = busy_config();
        different[i](c);
        EXPECT_NE(overlay_codegen_config_hash(c), base);
    }
}

TEST(OverlayHash, SameSitesListedInAnotherOrderInGameTomlHashTheSame)
{
    korvane_test::ProjectDir dir;
    const GameConfig a = dir.load_ok(
        "load_charge_batch = true\nhot_funcs = [\"5\", \"4\"]\n"
        "[[recompiler.patch]]\nid = \"one\"\naddress = \"0x80012340\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "[[recompiler.patch]]\nid = \"two\"\naddress = \"0x80012344\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "[widescreen.cull]\nbias_sites = [\"3\", \"1\", \"2\"]\n");
    // The patches are swapped, renamed and moved to other segments: without the top three bits,
    // 0xA0012340 and 0x80012340 are both 0x00012340. bias_sites 2, 3, 1, 1 reduces to the same 1,
    // 2, 3 as above.
    const GameConfig b = dir.load_ok(
        "load_charge_batch = true\nhot_funcs = [\"4\", \"5\"]\n"
        "[[recompiler.patch]]\nid = \"x\"\naddress = \"0x00012344\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "[[recompiler.patch]]\nid = \"y\"\naddress = \"0xA0012340\"\nexpected = \"1\"\nreplacement = \"2\"\n"
        "note = \"moved\"\n[widescreen.cull]\nbias_sites = [\"2\", \"3\", \"1\", \"1\"]\n");
    EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
    // Two loads that picked up nothing would also hash alike, so the shared value must differ from
    // that of a default config.
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(GameConfig{}));
}

}  // namespace
