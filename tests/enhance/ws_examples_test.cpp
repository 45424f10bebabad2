// The worked examples of the widescreen core, one row each: modes and
// margins, the culling hooks, angle widening, the cone, site tables, sprite
// tags, the packet hash and the axis-aligned quad test.
#include "ws_fixture.h"

#include "dispatch/guest_interface.h"
#include "enhance/ws_cone.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_tags.h"
#include "core/memory.h"
#include "test_bios.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

// One CPU state shared by the sprite-tag rows. tag() replaces it before each hook call, so no
// register carries over from one tag to the next.
CPUState g_cpu;

/* Records a sprite tag with a0 = key and anchor x = anchor. */
void tag(uint32_t key, int16_t anchor)
{
    // The anchor goes through uint16_t, so -1 would be stored as 0x0000FFFF and not as 0xFFFFFFFF.
    // The word is written before the hook runs, at the address the sprite rows pass to
    // gpu_ws_configure.
    psx_write_word(EXAMPLE_ANCHOR, (uint16_t)anchor);
    // The assignment replaces the whole state, so the accessors and the key must be put in after
    // it.
    g_cpu = CPUState{};
    test_bios_install_accessors(&g_cpu);
    g_cpu.gpr[4] = key;
    psx_ws_sprite_tag(&g_cpu);
}

// Makes `source` the current packet and returns the hook's answer as 0 or 1. A tag is found under
// the packet's own address or under its header one word below: source 0x80040004 finds keys
// 0x80040004 and 0x80040000. The rows also fix its life: written in frame 10 it is still found in
// frame 12 and is gone in frame 13.
int tagged_at(uint32_t source)
{
    execute_packet_from(source);
    return psx_ws_prim_is_tagged();
}

/* Slot of the sprite table a key lands in lies 8 probes from its home. */
constexpr uint32_t home_key(uint32_t i) { return 0x1000u + i * 4u; }

// Adds nothing to WsTest but a suite name. The test body inherits from it, which lets the lambdas
// there call the fixture's protected static helpers without capturing anything.
class WsExamples : public WsTest {};

// Each row is a setup, a computed value and the expected number. Some rows pack several results
// into one decimal so that one comparison covers them: the margin times 1000 plus the activation
// margin, or a 1 or 0 per digit for yes-or-no answers.
TEST_F(WsExamples, EveryWorkedExampleGivesItsValue)
{
    // The margin M is 53 here: 320 columns widened by 4/3 give 426 whole columns, and (426 - 320)
    // / 2 = 53 are added on each side.
    auto squash = [] { squash_16_9_widened(); };
    // Hides the fixture's function of the same name and, unlike it, leaves full 2D unset. The
    // margin row still expects 53, whereas mode 1 without full 2D expects 0.
    auto native_wide = [] { gpu_ws_configure(16, 9, 0, 0, 2); };
    auto none = [] {};
    // 320 is left out on purpose of the check: once a list is given, 384 must be accepted and 320
    // refused, which packs to 10.
    const uint32_t w_three[] = {256, 300, 384};
    // Both lists are longer than the tables they fill, 64 bias sites and 16 backdrop sites, so the
    // rows can ask about the last entry kept and the first one dropped.
    std::vector<uint32_t> seventy(70), twenty(20);
    // Sites are one instruction apart, so every address is distinct: index 63 is 0x800100FC and
    // index 64, the first one dropped, is 0x80010100.
    for (uint32_t i = 0; i < 70; i++)
        seventy[i] = 0x80010000u + 4 * i;
    for (uint32_t i = 0; i < 20; i++)
        twenty[i] = 0x80020000u + 4 * i;
    // MIPS SLTI words comparing register 0 into register 8, with the limit in the low 16 bits. 256
    // comes from the configured width list; 224 and 241 are heights that must still be recognised
    // when no height list is passed. The two rows put the width first and the height first, so the
    // order in the function must not matter.
    const uint32_t slti_w = 0x28080000u | 256, slti_h224 = 0x28080000u | 224, slti_h241 = 0x28080000u | 241;
    // The corners come with the two ends of a diagonal first, so the quad test cannot rely on
    // vertex order.
    const int32_t q_x[4] = {10, 0, 10, 0}, q_y[4] = {10, 0, 0, 10};
    // Three corners of the same square, with the fourth at x 9 instead of 10: one pixel off is
    // enough to fail.
    const int32_t q9_x[4] = {0, 10, 0, 9}, q9_y[4] = {0, 0, 10, 10};

    // The culling rows sit on both sides of each limit. With M = 53, slti compares with 320 + 53 =
    // 373, so 370 passes and 373 does not; bltz sees -53 + 53 = 0 as not negative but -54 as
    // negative. For sltiu, -40 + 53 = 13 is in range, while -60 + 53 = -7 is still negative and
    // fails as unsigned. The player bound is 16.16 fixed point: 160 + 53 = 213, or 0xD5.
    const WsExample examples[] = {
        // ---- modes and margins
        {"4:3 gives mode 0", [] { gpu_ws_configure(4, 3, 0, 0, 0); }, [] { return ws_mode; }, 0},
        {"4:3 margin", [] { gpu_ws_configure(4, 3, 0, 0, 0); gpu_ws_set_full_2d(1); }, [] { return psx_ws_x_margin(); }, 0},
        {"4:3 activation margin",
         [] { gpu_ws_configure(4, 3, 0, 0, 0); gpu_ws_set_activation_guard_pixels(9); },
         [] { return psx_ws_activation_margin(); }, 0},
        {"4:3 present decision", [] { gpu_ws_configure(4, 3, 0, 0, 0); }, [] { return gpu_ws_present_native_43(); }, 0},
        {"16:9 squash ratio numerator", squash, [] { return ws_xnum; }, 3},
        {"16:9 squash ratio denominator", squash, [] { return ws_xden; }, 4},
        {"16:9 squash margin, frame widened", squash, [] { return psx_ws_x_margin(); }, 53},
        {"16:9 squash margin, frame shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 1); },
         [] { return psx_ws_x_margin(); }, 0},
        {"16:9 native-wide margin", native_wide, [] { return psx_ws_x_margin(); }, 53},
        {"0:0 in mode 1 is 1/1", [] { gpu_ws_configure(0, 0, 0, 0, 1); }, [] { return ws_xnum * 10 + ws_xden; }, 11},
        {"0:0 in mode 1 margin", [] { gpu_ws_configure(0, 0, 0, 0, 1); gpu_ws_set_full_2d(1); },
         [] { return psx_ws_x_margin(); }, 0},
        {"override 0 beats guard pixels",
         [] {
             // Gives the frame its margin of 53 first, so there is something for the override to
             // replace.
             squash_16_9_widened();
             gpu_ws_set_cull_guard_pixels(20);
             gpu_ws_set_activation_guard_pixels(30);
             // An override of 0 is a real setting, not "no override": both margins become 0, and
             // neither the guard of 20 nor that of 30 is added.
             gpu_ws_set_margin_override(0);
         },
         [] { return psx_ws_x_margin() * 1000 + psx_ws_activation_margin(); }, 0},
        {"override 10",
         [] {
             squash_16_9_widened();
             gpu_ws_set_cull_guard_pixels(20);
             gpu_ws_set_activation_guard_pixels(30);
             // The override stands in for the 53 and for the cull guard of 20, so the margin is
             // 10. The activation guard is still added on top: 10 + 30 = 40.
             gpu_ws_set_margin_override(10);
         },
         [] { return psx_ws_x_margin() * 1000 + psx_ws_activation_margin(); }, 10 * 1000 + 40},
        {"guard -5 stores 0", [] { squash_16_9_widened(); gpu_ws_set_cull_guard_pixels(-5); },
         [] { return psx_ws_x_margin(); }, 53},
        {"guard 300 stores 256", [] { squash_16_9_widened(); gpu_ws_set_cull_guard_pixels(300); },
         [] { return psx_ws_x_margin(); }, 53 + 256},
        {"activation guard 300 stores 256", [] { squash_16_9_widened(); gpu_ws_set_activation_guard_pixels(300); },
         [] { return psx_ws_activation_margin(); }, 53 + 256},
        // ---- culling hooks at M = 53
        {"slti (370, 320)", squash, [] { return psx_ws_cull_slti(370, 320); }, 1},
        {"slti (373, 320)", squash, [] { return psx_ws_cull_slti(373, 320); }, 0},
        {"bltz (-53)", squash, [] { return psx_ws_cull_bltz(-53); }, 0},
        {"bltz (-54)", squash, [] { return psx_ws_cull_bltz(-54); }, 1},
        {"sltiu (-40, 320)", squash, [] { return psx_ws_cull_sltiu((uint32_t)-40, 320); }, 1},
        {"sltiu (-60, 320)", squash, [] { return psx_ws_cull_sltiu((uint32_t)-60, 320); }, 0},
        {"widened vxrange takes 0x00010005 as 5", squash, [] { return psx_ws_cull_vxrange(0x00010005u, 10); }, 1},
        {"screen bound (0) in mode 0", none, [] { return psx_ws_screen_x_bound(0); }, 0},
        {"screen bound (0) in squash", squash, [] { return psx_ws_screen_x_bound(0); }, 0},
        {"screen bound (0) in native-wide", native_wide, [] { return psx_ws_screen_x_bound(0); }, 0},
        {"native-wide depth (-1000)", native_wide, [] { return psx_ws_depth_bound(-1000); }, -1333},
        {"native-wide plane (-1000)", native_wide, [] { return psx_ws_plane_nx(-1000); }, -750},
        {"player bound (0x00A00000)", squash, [] { return psx_ws_player_x_bound(0x00A00000); }, 0x00D50000},
        // ---- angles and the cone
        {"widen (512, 53)", none, [] { return psx_ws_widen_angle_q12(512, 53); }, 604},
        {"widen (1024, 53)", none, [] { return psx_ws_widen_angle_q12(1024, 53); }, 1023},
        {"widen (0, 53)", none, [] { return psx_ws_widen_angle_q12(0, 53); }, 0},
        {"widen (300, 0)", none, [] { return psx_ws_widen_angle_q12(300, 0); }, 300},
        {"cone: a point straight ahead is inside", none,
         [] { return psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 724, 0); }, 1},
        {"cone: forward (0, 0, 4096) fails", none,
         [] { return psx_ws_aspect_cone_contains(0, 0, 1000, 0, 0, 4096, 724, 0); }, 0},
        {"cone: threshold 0 fails", none, [] { return psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 0); }, 0},
        {"cone: threshold 1024 fails", none,
         [] { return psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 1024, 0); }, 0},
        // ---- site tables
        {"site 0x80012340 matches 0xA0012340",
         [] { const uint32_t pc = 0x80012340u; gpu_ws_set_negsub_cull_sites(&pc, 1); },
         [] { return psx_ws_is_cull_negsub_site(0xA0012340u); }, 1},
        {"site 0x80012340 matches 0x00012340",
         [] { const uint32_t pc = 0x80012340u; gpu_ws_set_negsub_cull_sites(&pc, 1); },
         [] { return psx_ws_is_cull_negsub_site(0x00012340u); }, 1},
        {"70 bias sites keep the 64th",
         [&] { gpu_ws_set_explicit_cull_sites(seventy.data(), 70, nullptr, 0, nullptr, 0); },
         [&] { return psx_ws_is_cull_bias_site(seventy[63]); }, 1},
        {"70 bias sites drop the 65th",
         [&] { gpu_ws_set_explicit_cull_sites(seventy.data(), 70, nullptr, 0, nullptr, 0); },
         [&] { return psx_ws_is_cull_bias_site(seventy[64]); }, 0},
        {"20 backdrop sites keep the 16th", [&] { psx_ws_set_backdrop_sites(twenty.data(), 20); },
         [&] { return psx_ws_is_backdrop_site(twenty[15]); }, 1},
        {"20 backdrop sites drop the 17th", [&] { psx_ws_set_backdrop_sites(twenty.data(), 20); },
         [&] { return psx_ws_is_backdrop_site(twenty[16]); }, 0},
        {"three width immediates replace 320", [&] { gpu_ws_set_cull_imms(w_three, 3, nullptr, 0); },
         [] { return psx_ws_is_cull_w_imm(384) * 10 + psx_ws_is_cull_w_imm(320); }, 10},
        {"three width immediates leave height 224", [&] { gpu_ws_set_cull_imms(w_three, 3, nullptr, 0); },
         [&] { const uint32_t w[] = {slti_w, slti_h224}; return psx_ws_func_has_screen_cull(w, 2); }, 1},
        {"three width immediates leave height 241", [&] { gpu_ws_set_cull_imms(w_three, 3, nullptr, 0); },
         [&] { const uint32_t w[] = {slti_h241, slti_w}; return psx_ws_func_has_screen_cull(w, 2); }, 1},
        // ---- sprite tags: written in frame 10 under the packet's header
        {"tag of frame 10 found in frame 10 under the header",
         [] { s_frame_count = 10; gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 1); tag(0x80040000u, 7); },
         [] { return tagged_at(0x80040004u); }, 1},
        {"tag of frame 10 found in frame 12 under the source",
         [] { s_frame_count = 10; gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 1); tag(0x80040004u, 7); next_frame(2); },
         [] { return tagged_at(0x80040004u); }, 1},
        {"tag of frame 10 gone in frame 13",
         [] { s_frame_count = 10; gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 1); tag(0x80040000u, 7); next_frame(3); },
         [] { return tagged_at(0x80040004u); }, 0},
        {"eight current foreign tags give up the home slot",
         [] {
             gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 1);
             // Keys 0x1000 to 0x101C fill eight neighbouring slots in the current frame, so no
             // entry among them is stale enough to be reused.
             for (uint32_t i = 0; i < 8; i++)
                 tag(home_key(i), 1); // home slots 0x400..0x407
             // 0x5000 / 4 is 0x1400, which wraps to slot 0x400. With its eight probes all taken by
             // current tags, the newcomer replaces the one in its home slot, giving 0, 1, 1 and so
             // 11.
             tag(home_key(0) + 0x4000u, 2); // home 0x400 again, a ninth key
         },
         // Asked under their own addresses: the first is gone, the ninth and
         // the last of the eight are there.
         [] { return tagged_at(home_key(0)) * 100 + tagged_at(home_key(0) + 0x4000u) * 10 + tagged_at(home_key(7)); },
         11},
        {"the empty-list hash", none, [] { return (int64_t)ws_packet_hash(nullptr, 0); },
         (int64_t)0x44BD2BD473CCF799ull},
        {"(0,0),(10,0),(0,10),(10,10) shuffled is axis-aligned", none, [&] { return ws_axis_aligned_quad(q_x, q_y); },
         1},
        {"(9,10) for (10,10) is not", none, [&] { return ws_axis_aligned_quad(q9_x, q9_y); }, 0},
    };
    // Rows share the module's global state, so each one starts from a reset and must not depend on
    // the row before it.
    for (const WsExample &e : examples) {
        SCOPED_TRACE(e.name);
        gpu_ws_reset();
        // Set before the setup runs, because the sprite rows choose frame 10 or move the count on,
        // and the next row must not inherit that.
        s_frame_count = 1000;
        e.setup();
        // A failed EXPECT lets the remaining rows run, and the trace above names the row that
        // failed.
        EXPECT_EQ(e.value(), e.expected);
    }
}

} // namespace
