// Guest-code sites of game.toml: [recompiler] with its patches and function
// lists, [load_accel.vsync_query], [widescreen] and [widescreen.cull].
#include "config/game_config.h"

#include "tests/config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korvane_test::ProjectDir;
using KorvaneV4::GameConfig;

// Returns the text of one [[recompiler.patch]] table. The strings go in unescaped, so they must be
// valid TOML as they stand, and extra must end its lines with a newline. The header opens a new
// table, so keys appended after the result belong to this patch until the next header.
std::string patch(const char *id, const char *address, const char *extra = "")
{
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"0x24020001\"\nreplacement = \"0x00000000\"\n" + extra;
}

// A valid aspect cone without sites; `override` lines replace its keys.
std::string cone(const std::string &lines)
{
    // Just the header is put in front, so lines must supply the keys a case needs. TOML refuses a
    // key given twice, so a case that changes one value of CONE_OK spells out all the keys instead
    // of appending to it.
    return "[widescreen.cull.aspect_cone]\n" + lines;
}

// The scalar keys alone. They pass the register, offset and alignment checks, which lets a case go
// on to the queue lists. Keys that are not already here, such as hysteresis_pixels, may be
// appended.
const char *const CONE_OK = "forward_addr = \"0x800A0000\"\nobject_type_offset = 4\nobject_reg = 4\n"
                            "x_reg = 8\nz_reg = 9\ny_reg = 10\n";
// Three entries per list, one for each queue. The count addresses are even, the masks 1, 2 and 4
// share no bit, and a capacity of 8 leaves room for a queue_reserve of up to 7.
const char *const QUEUES_OK = "queue_count_addrs = [\"0x800B0000\", \"0x800B0002\", \"0x800B0004\"]\n"
                              "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n";

// Must follow the cone's own keys, because the header starts a new array element and later keys
// would land in the site. extra adds site keys such as cosine_threshold or y_reg; without them the
// threshold has to come from the instruction and the registers from the cone.
std::string cone_site(const char *address, const char *expected, const std::string &extra = "")
{
    return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + address + "\"\nexpected = \"" +
           expected + "\"\n" + extra;
}

TEST(RecompilerSection, RefusesBadRecompilerValuesWithTheirMessages)
{
    ProjectDir dir;
    // All four load facts are given, so these cases reach [recompiler] without a readable a.exe.
    // These texts bring their own [game] table and are passed with a final false, unlike the
    // fragments in the second call.
    const std::string game = "[game]\nname = \"x\"\nexe = \"a.exe\"\nload_address = \"0x80010000\"\n"
                             "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0\"\n";
    // The first case has two faults, no seeds and a string for strict; the expected text shows
    // that seeds is looked up first. discovery is compared with its case kept, so Reachable is
    // refused. For a list, the message quotes the element that failed to parse, here the second of
    // hot_funcs. The c_str() pointers refer to temporaries that live until the end of this
    // statement, so they are valid during the call and not after it.
    dir.expect_errors(
        {
            {(game + "[recompiler]\nstrict = \"bad type is never reached\"\n").c_str(),
             "{path}: [recompiler] missing 'seeds' field"},
            {(game + "[recompiler]\nseeds = \"s\"\ndiscovery = \"Reachable\"\n").c_str(),
             "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
            {(game + "[recompiler]\nseeds = \"s\"\nhot_funcs = [\"0x80010000\", \"?\"]\n").c_str(),
             "config field 'recompiler.hot_funcs': expected hex string, got '?' (stoul)"},
            {(game + "[recompiler]\nseeds = \"s\"\n[data_shards]\nfuncs = [\"x\"]\n").c_str(),
             "config field 'data_shards.funcs': expected hex string, got 'x' (stoul)"},
        },
        false);

    // Alignment means a multiple of 4: 0x80010002 and 0x80010006 both leave 2. Duplicate sites are
    // compared by physical address, the low 29 bits: 0x00012340, 0x80012340 and 0xA0012340 all
    // give 0x00012340. Those pairs use two different ids, since a repeated id has its own message.
    dir.expect_errors({
        {patch("", "0x80010000").c_str(), "recompiler.patch.id must not be empty"},
        {patch("a", "0x80010002").c_str(),
         "{path}: recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        // Misaligned and a repeated id: alignment is tested first.
        {(patch("a", "0x80010000") + patch("a", "0x80010006")).c_str(),
         "{path}: recompiler patch 'a' address 0x80010006 is not instruction-aligned"},
        {(patch("a", "0x80010000") + patch("a", "0x80010004")).c_str(),
         "{path}: duplicate [[recompiler.patch]] id 'a'"},
        // KUSEG then KSEG0 of one word: one site; the message shows the physical address.
        {(patch("a", "0x00012340") + patch("b", "0x80012340")).c_str(),
         "{path}: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {(patch("a", "0xA0012340") + patch("b", "0x80012340")).c_str(),
         "{path}: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {"[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"zz\"\nreplacement = \"0\"\n",
         "config field 'recompiler.patch.expected': expected hex string, got 'zz' (stoul)"},
    });
}

TEST(RecompilerSection, ReadsPathsPatchesAndFunctionLists)
{
    ProjectDir dir;
    // The text starts with bare keys, which fall into the [recompiler] table that the minimal file
    // leaves open, so they must stand before the first patch header. An unknown key in a patch is
    // accepted, and hex strings need no 0x prefix.
    const GameConfig cfg = dir.load_ok("bios_thunks = \"thunks.toml\"\nbios_config = \"/etc/bios.toml\"\n"
                                       "out_dir = \"out\"\nstrict = false\ndiscovery = \"reachable\"\n"
                                       "out_stem = \"main\"\nhot_funcs = [\"3\", \"1\", \"3\"]\n"
                                       "load_charge_batch = true\nmod_function_entry_funcs = [\"0x80011000\"]\n" +
                                       patch("nop", "0x80012340", "note = \"n\"\nunknown = 1\n") +
                                       patch("two", "0x80012344") + "[data_shards]\n");
    // A relative path is resolved against the project root, while the absolute one below is kept
    // as it is.
    EXPECT_EQ(cfg.bios_thunks_path, dir.root() / "thunks.toml");
    EXPECT_EQ(cfg.bios_config_path, "/etc/bios.toml");
    EXPECT_EQ(cfg.out_dir, dir.root() / "out");
    EXPECT_FALSE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "reachable");
    EXPECT_EQ(cfg.out_stem, "main");
    ASSERT_EQ(cfg.patches.size(), 2u);
    EXPECT_EQ(cfg.patches[0].id, "nop");
    EXPECT_EQ(cfg.patches[0].address, 0x80012340u);
    EXPECT_EQ(cfg.patches[0].expected, 0x24020001u);
    EXPECT_EQ(cfg.patches[0].note, "n");
    // The second patch has no note key, which reads as an empty string and is no error.
    EXPECT_EQ(cfg.patches[1].note, "");
    EXPECT_TRUE(cfg.data_shard_funcs.empty());
    EXPECT_EQ(cfg.mod_function_entry_funcs, (std::vector<uint32_t>{0x80011000}));
    // Batching without its own list copies the hot functions, repeats and order kept.
    EXPECT_EQ(cfg.load_charge_batch_funcs, (std::vector<uint32_t>{3, 1, 3}));

    // Without load_charge_batch the hot functions are not copied.
    EXPECT_TRUE(dir.load_ok("hot_funcs = [\"3\"]\n").load_charge_batch_funcs.empty());
    // A list of its own replaces the copy: the result is 9 alone, not 3 and 9.
    EXPECT_EQ(dir.load_ok("hot_funcs = [\"3\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"9\"]\n")
                  .load_charge_batch_funcs,
              (std::vector<uint32_t>{9}));
}

TEST(RecompilerSection, OutStemComesFromTheExecutablesFileNameOnly)
{
    ProjectDir dir;
    GameConfig cfg;
    std::string error;
    for (const char *exe : {"bin/game.exe", "game.exe"}) {
        SCOPED_TRACE(exe);
        // The load facts are all 0 and still count as given, since this test writes no executable
        // they could be read from. The presence of a key decides, not its value.
        ASSERT_TRUE(dir.load(std::string("[game]\nname = \"x\"\nexe = \"") + exe +
                                 "\"\nload_address = \"0\"\nentry_pc = \"0\"\ntext_size = \"0\"\n"
                                 "stack_base = \"0\"\n[recompiler]\nseeds = \"s\"\n",
                             cfg, error))
            << error;
        EXPECT_EQ(cfg.out_stem, "game");
    }
}

TEST(WidescreenSection, RefusesBadSitesWithTheirMessages)
{
    ProjectDir dir;
    // Sets two of the five addresses that must come together. The message names the whole group,
    // not just the missing ones.
    const std::string vq4 = "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\n";
    // An anchor of 0 counts as missing, and a left-HUD range with lo equal to hi is empty. 99 and
    // 401 lie one step outside [100, 400]. Among the signed_x_bound words, 0x24620140 has 3 in its
    // rs field, 0x34000140 writes register 0, and 0x24020000 has immediate 0. 0x80010000 and
    // 0xA0010000 are one site, and the message shows the second address as written, not its
    // physical form. For ring_cols, 4294967296 is 2^32, one past the 32-bit range, and 48 = 32 +
    // 16 is no power of two.
    dir.expect_errors({
        {vq4.c_str(), "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
                      "and timer1_cache_addr must be set together"},
        {"[widescreen]\nsprite_tag_funcs = [\"0x80010000\"]\nsprite_anchor_addr = \"0\"\n",
         "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"[widescreen]\nsprite_tag_funcs = [\"0x80010000\"]\n",
         "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"[widescreen]\ngameplay_state_addr = \"0x80010000\"\n",
         "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"[widescreen]\ngameplay_state_values = [\"1\"]\n",
         "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"[widescreen]\ngameplay_state_addr = \"0x80010000\"\ngameplay_state_values = []\n",
         "{path}: [widescreen] gameplay_state_values must not be empty"},
        {"[widescreen]\nnw_left_hud_packet_hi = \"5\"\n",
         "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"[widescreen]\nnw_left_hud_packet_lo = \"5\"\nnw_left_hud_packet_hi = \"5\"\n",
         "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"[widescreen]\nnw_textured_edge_scale = 99\n",
         "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[widescreen]\nnw_textured_edge_scale = 401\n",
         "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x20020140\"\n",  // ADDI
         "{path}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x24620140\"\n",  // rs=$v1
         "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x34000140\"\n",  // ORI rt=0
         "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x24020000\"\n",
         "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80010000\"\nexpected = \"0x3C020001\"\n"
         "[[widescreen.signed_x_bound]]\naddress = \"0xA0010000\"\nexpected = \"0x3C020001\"\n",
         "{path}: duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
        {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nring_cols = -4\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nring_cols = 4294967296\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.bg2d]\ncap_site = \"q\"\n",
         "config field 'widescreen.bg2d.cap_site': expected hex string, got 'q' (stoul)"},
        {"[widescreen.dome]\ncall_sites = [\"q\"]\n",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'q' (stoul)"},
    });
}

TEST(WidescreenSection, ReadsSitesFlagsAndBg2d)
{
    ProjectDir dir;
    // Only event-horizon sites: the shortcut stays off and the list is ignored.
    const GameConfig off = dir.load_ok("[load_accel.vsync_query]\nevent_horizon_sites = [\"bad hex is not read\"]\n");
    // A func of 0 stands for a shortcut that is off, so the event-horizon list alone does not trip
    // the rule that the five addresses come together.
    EXPECT_EQ(off.vsync_query_func, 0u);
    EXPECT_TRUE(off.vsync_query_event_horizon_sites.empty());

    // Several values sit at a limit. packet_cap 4294967295 is the largest 32-bit value and
    // nw_textured_edge_scale 400 the upper bound. 0x7FFFFFF0 to 0x80000000 is a rising range only
    // when compared unsigned, since 0x80000000 is negative as a signed 32-bit number. 0x34028000
    // is an ORI whose immediate 0x8000 has just its sign bit set, which counts as a non-zero edge.
    const GameConfig cfg = dir.load_ok(R"(
[video]
[load_accel.vsync_query]
func = "0x80011000"
counter_addr = "0x80020000"
gpustat_ptr_addr = "0x80020004"
timer1_ptr_addr = "0x80020008"
timer1_cache_addr = "0x8002000C"
event_horizon_sites = ["0x80011100", "0x80011200"]
event_horizon_any = true
[widescreen]
sprite_tag_funcs = ["0x80013000"]
sprite_anchor_addr = "0x80030000"
full_2d = true
gameplay_state_addr = "0x80040000"
gameplay_state_values = ["1", "3"]
native_wide = false
nw_left_hud_packet_lo = "0x7FFFFFF0"
nw_left_hud_packet_hi = "0x80000000"
nw_textured_edge_scale = 400
offer = false
offer_ultrawide = true
[[widescreen.signed_x_bound]]
address = "0x80010001"
expected = "0x3C620001"
[[widescreen.signed_x_bound]]
address = "0x80010008"
expected = "0x34028000"
[widescreen.bg2d]
layer_base = "0"
ring_cols = 128
packet_cap = 4294967295
init_func = "0x80050000"
[widescreen.backdrop]
x_sites = ["2", "1", "2"]
[widescreen.dome]
call_sites = ["0x80060000"]
)");
    EXPECT_FALSE(cfg.offer_vulkan);  // [video] without the key
    EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 0x8002000Cu);
    EXPECT_EQ(cfg.vsync_query_event_horizon_sites, (std::vector<uint32_t>{0x80011100, 0x80011200}));
    EXPECT_TRUE(cfg.vsync_query_event_horizon_extra_sites.empty());
    EXPECT_TRUE(cfg.vsync_query_event_horizon_any);
    EXPECT_EQ(cfg.ws_sprite_anchor_addr, 0x80030000u);
    EXPECT_TRUE(cfg.ws_full_2d);
    EXPECT_EQ(cfg.ws_gameplay_state_values, (std::vector<uint32_t>{1, 3}));
    // native_wide and offer default to true, so reading false here shows that the keys are
    // honoured.
    EXPECT_FALSE(cfg.ws_native_wide);
    EXPECT_EQ(cfg.ws_nw_left_hud_packet_hi, 0x80000000u);  // unsigned comparison
    EXPECT_EQ(cfg.ws_nw_textured_edge_scale, 400);
    EXPECT_FALSE(cfg.ws_offer);
    EXPECT_TRUE(cfg.ws_offer_ultrawide);
    // LUI with rs set loads (only ADDIU/ORI are checked further); no alignment test.
    ASSERT_EQ(cfg.ws_signed_x_bounds.size(), 2u);
    EXPECT_EQ(cfg.ws_signed_x_bounds[0].address, 0x80010001u);
    EXPECT_EQ(cfg.bg2d_layer_base, 0u);  // given as 0: no default
    // The keys of this table get their defaults one by one: ring_base was left out and is filled
    // in although [widescreen.bg2d] is present.
    EXPECT_EQ(cfg.bg2d_ring_base, 0x800A21B8u);
    // 128 passes the power-of-two rule and differs from the default of 64, so an ignored key would
    // show.
    EXPECT_EQ(cfg.bg2d_ring_cols, 128u);
    EXPECT_EQ(cfg.bg2d_packet_cap, 0xFFFFFFFFu);
    EXPECT_EQ(cfg.bg2d_init_func, 0x80050000u);
    // Repeats and order survive, so the list is neither sorted nor stripped of duplicates.
    EXPECT_EQ(cfg.backdrop_x_sites, (std::vector<uint32_t>{2, 1, 2}));
    EXPECT_EQ(cfg.dome_call_sites, (std::vector<uint32_t>{0x80060000}));
    EXPECT_TRUE(dir.load_ok("[video]\noffer_vulkan = true\n").offer_vulkan);
}

// A case is expected to report the first rule it fails, so the order of the rules is part of what
// is tested. A case must satisfy the rules that come before the one it breaks, and moving a check
// in the loader can change which message comes out.
TEST(CullSection, RefusesBadSitesWithTheirMessages)
{
    ProjectDir dir;
    // Serves as the accepted first half of a duplicate pair: its 0x80010000 and the later
    // 0x00010000 share one physical address, so the second entry is the one refused.
    const std::string site_ok = cone_site("0x80010000", "0x28420258");  // SLTI v0,v0,600
    // Of the keep words, 0x2842000A is SLTI, 0x0043102A SLT and 0x0043102B SLTU. The angle
    // immediates 0 and 0x400 = 1024 lie just outside [1, 1023]. Cone scalars are tested before the
    // queue lists, so a bad offset is reported although the lists are absent. A capacity of -1 has
    // its own message, given even without the masks. A reserve of 4 is not below a capacity of 4,
    // and mask 3 shares bits with 1 and 2. 0x2842FFFF is SLTI with immediate -1, and SLT has no
    // immediate that could serve as a threshold.
    dir.expect_errors({
        {"[widescreen.cull]\nbias_sites = [\"x\"]\n",
         "config field 'widescreen.cull.bias_sites': expected hex string, got 'x' (stoul)"},
        {"[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x24020001\"\nresult = 0\n",
         "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {"[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x2842000A\"\nresult = 2\n",
         "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x2842000A\"\nresult = -1\n",
         "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x0043102A\"\nresult = 1\n"
         "[[widescreen.cull.keep]]\naddress = \"0x00010000\"\nexpected = \"0x0043102B\"\nresult = 0\n",
         "{path}: duplicate [[widescreen.cull.keep]] address 0x00010000"},
        {"[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x24020000\"\n",
         "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {"[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x24020400\"\n",
         "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {"[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x24620010\"\n",  // rs=$v1
         "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {"[[widescreen.cull.angle]]\naddress = \"0x80010002\"\nexpected = \"0x20020010\"\n",
         "{path}: cull-angle address 0x80010002 is not instruction-aligned"},
        {"[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x20020010\"\n"
         "[[widescreen.cull.angle]]\naddress = \"0xA0010000\"\nexpected = \"0x20020010\"\n",
         "{path}: duplicate cull-angle address 0xA0010000"},
        {cone("forward_addr = \"0x800A0000\"\nobject_type_offset = 65536\nobject_reg = 4\nx_reg = 8\n"
              "z_reg = 9\ny_reg = 10\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {cone("forward_addr = \"0x800A0000\"\nobject_type_offset = 4\nobject_reg = 4\nx_reg = 32\n"
              "z_reg = 9\ny_reg = 10\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {cone(std::string(CONE_OK) + "hysteresis_pixels = 257\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone("forward_addr = \"0x800A0001\"\nobject_type_offset = 4\nobject_reg = 4\nx_reg = 8\n"
              "z_reg = 9\ny_reg = 10\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"2\"]\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"2\", \"4\"]\nqueue_capacities = [1, 2]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"2\", \"4\"]\nqueue_capacities = [-1, 4, 4]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"2\", \"4\"]\nqueue_capacities = [0, 4, 4]\n"
                                     "queue_type_masks = [\"1\", \"2\", \"4\"]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        // Queue 0's capacity is tested before queue 1's odd count address.
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"3\", \"4\"]\nqueue_capacities = [0, 4, 4]\n"
                                     "queue_type_masks = [\"1\", \"2\", \"4\"]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"3\", \"4\"]\nqueue_capacities = [4, 4, 4]\n"
                                     "queue_type_masks = [\"1\", \"2\", \"4\"]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {cone(std::string(CONE_OK) + "queue_reserve = 4\nqueue_count_addrs = [\"0\", \"2\", \"4\"]\n"
                                     "queue_capacities = [4, 4, 4]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {cone(std::string(CONE_OK) + "queue_count_addrs = [\"0\", \"2\", \"4\"]\nqueue_capacities = [4, 4, 4]\n"
                                     "queue_type_masks = [\"1\", \"2\", \"3\"]\n")
             .c_str(),
         "{path}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone(std::string(CONE_OK) + QUEUES_OK).c_str(),
         "{path}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone(std::string(CONE_OK) + QUEUES_OK + "sites = []\n").c_str(),
         "{path}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010000", "0x2842FFFF")).c_str(),
         "{path}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010000", "0x0043102A")).c_str(),
         "{path}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        // SLT with a non-zero shift field: fine as a keep site, not as a cone site.
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010000", "0x0043106A", "cosine_threshold = 5\n"))
             .c_str(),
         "{path}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010000", "0x2C420258")).c_str(),  // SLTIU
         "{path}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010000", "0x28420258", "x_reg = 32\n")).c_str(),
         "{path}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + cone_site("0x80010002", "0x28420258")).c_str(),
         "{path}: aspect-cone address 0x80010002 is not instruction-aligned"},
        {(cone(std::string(CONE_OK) + QUEUES_OK) + site_ok + cone_site("0x00010000", "0x28420258")).c_str(),
         "{path}: duplicate aspect-cone address 0x00010000"},
        {"[widescreen.cull]\nguard_pixels = 257\n", "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nguard_pixels = -1\n", "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nactivation_guard_pixels = 300\n",
         "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
    });
}

TEST(CullSection, ReadsListsSitesAndTheAspectCone)
{
    ProjectDir dir;
    // Order matters in this text: the plain [widescreen.cull] keys, the keep and angle entries,
    // the cone's keys, then its sites, since a header closes the table before it. Accepted ends of
    // ranges are used: guard_pixels 256, angle immediates 1 and 0x3FF = 1023, cosine_threshold
    // 1023. The keep word 0x0043106A is an SLT with 1 in its shift field, which a cone site would
    // refuse.
    const GameConfig cfg = dir.load_ok(
        "[widescreen.cull]\nbias_sites = [\"2\", \"1\", \"2\"]\nbranch_keep_sites = [\"0x80010000\"]\n"
        "guard_pixels = 256\nscreen_w_imms = []\nscreen_h_imms = [\"0xF0\"]\nauto_backdrop = true\n"
        "[[widescreen.cull.keep]]\naddress = \"0x80010001\"\nexpected = \"0x0043106A\"\nresult = 1\n"
        "[[widescreen.cull.angle]]\naddress = \"0x80010000\"\nexpected = \"0x20020001\"\n"
        "[[widescreen.cull.angle]]\naddress = \"0x80010004\"\nexpected = \"0x240203FF\"\n" +
        cone(std::string(CONE_OK) + QUEUES_OK + "hysteresis_pixels = \"ignored\"\nqueue_reserve = 7\n") +
        cone_site("0x80010000", "0x28420258", "queue_guard = 5\n") +
        cone_site("0x80010004", "0x0043102A", "cosine_threshold = 1023\ny_reg = 3\nqueue_guard = false\n"));
    EXPECT_EQ(cfg.cull_bias_sites, (std::vector<uint32_t>{2, 1, 2}));
    EXPECT_EQ(cfg.cull_branch_keep_sites, (std::vector<uint32_t>{0x80010000}));
    EXPECT_EQ(cfg.cull_guard_pixels, 256);
    EXPECT_TRUE(cfg.cull_screen_w_imms.empty());  // an empty array drops the default
    // The given list replaces the default pair 224 and 241 and is not added to it.
    EXPECT_EQ(cfg.cull_screen_h_imms, (std::vector<uint32_t>{0xF0}));
    EXPECT_TRUE(cfg.cull_auto_backdrop);
    EXPECT_FALSE(cfg.cull_auto_screen_x);
    ASSERT_EQ(cfg.cull_keep.size(), 1u);  // only op and funct are tested; no alignment test
    EXPECT_EQ(cfg.cull_keep[0].result, 1);
    EXPECT_EQ(cfg.cull_angle.size(), 2u);
    EXPECT_EQ(cfg.aspect_cone_forward_addr, 0x800A0000u);
    EXPECT_EQ(cfg.aspect_cone_hysteresis_pixels, 0);  // another TOML type gives 0
    // 7 is the largest reserve that is still below a capacity of 8.
    EXPECT_EQ(cfg.aspect_cone_queue_reserve, 7);
    EXPECT_EQ(cfg.aspect_cone_queue_capacities, (std::array<int32_t, 3>{8, 8, 8}));
    EXPECT_EQ(cfg.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
    ASSERT_EQ(cfg.aspect_cone_sites.size(), 2u);
    // Refers into the vector, so cfg.aspect_cone_sites must not change while the reference is in
    // use.
    const KorvaneV4::WidescreenAspectConeSite &slti = cfg.aspect_cone_sites[0];
    // The site gives no cosine_threshold, so the low 16 bits of 0x28420258 are used: 0x0258 = 600.
    EXPECT_EQ(slti.cosine_threshold, 600);  // the SLTI immediate
    EXPECT_EQ(slti.object_reg, 4);          // cone-wide registers
    EXPECT_EQ(slti.x_reg, 8);
    EXPECT_EQ(slti.y_reg, 10);
    EXPECT_TRUE(slti.queue_guard);  // another TOML type gives true
    const KorvaneV4::WidescreenAspectConeSite &slt = cfg.aspect_cone_sites[1];
    // SLT compares two registers, so this value comes from the site's key.
    EXPECT_EQ(slt.cosine_threshold, 1023);
    // Overrides the cone's y_reg of 10 for this site; the first site still has 10.
    EXPECT_EQ(slt.y_reg, 3);
    // A boolean false turns the guard off, while the 5 given for the first site left it on.
    EXPECT_FALSE(slt.queue_guard);

    // The same address may be a keep, an angle and a cone site at once.
    EXPECT_EQ(dir.load_ok("[[widescreen.cull.keep]]\naddress = \"0x80010000\"\nexpected = \"0x2842000A\"\n"
                          "result = 0\n[[widescreen.cull.angle]]\naddress = \"0x80010000\"\n"
                          "expected = \"0x20020010\"\n")
                  .cull_angle.size(),
              1u);
}

}  // namespace
