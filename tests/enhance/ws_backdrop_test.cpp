// Backdrops: the per-primitive classifier the renderers stretch by (its
// normal rules and the debug selections, with their match counts and the
// frame's source range) and the automatic backdrop value with its ring.
#include "ws_fixture.h"

#include "core/memory.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_interp_sites.h"
#include "test_bios.h"

#include <cstdio>
#include <string>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t SOURCE = 0x80001000u; // the packet's guest address
// Stands for a packet whose guest address is not known. As an unsigned number it is the largest
// possible, so a source range that wrongly took it in would end at 0xFFFFFFFF.
constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;

using Words = std::vector<uint32_t>;

// A textured triangle (CLUT field 0x1234, texture page field 0x0005), a
// textured rectangle (CLUT 0x7F00), a flat rectangle and a Gouraud triangle.
const Words TEX_TRI = {0x24808080u, 0x00100010u, 0x12340000u, 0x00100020u, 0x00050000u, 0x00200010u, 0u};
const Words TEX_RECT = {0x64808080u, 0x00100010u, 0x7F000000u, 0x00100010u};
// Both coordinate words have 0x0010 in their upper half, the place where a textured packet keeps
// its CLUT field. The untextured case of selection 2 looks for exactly that value and must still
// not match.
const Words FLAT_RECT = {0x6000FF00u, 0x00100010u, 0x00100010u};
const Words SHADED_TRI = {0x30000010u, 0x00F00000u, 0x10u, 0x00F00002u, 0x10u, 0x00F20000u};

void execute(const Words &words, uint32_t source = SOURCE)
{
    // The source has to be set before the first word goes in, so that the packet these words
    // complete is credited to that address.
    gpu_set_gp0_source(source);
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

/* Squash with the sprite anchor word configured; tags the packet at SOURCE. */
void squash_with_anchor()
{
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    gpu_ws_set_full_2d(1);
}

void tag_source()
{
    // The tag call takes its packet in a0 (register 4). That is the address of the link word,
    // which sits 4 bytes before the first command word at SOURCE.
    CPUState cpu{};
    test_bios_install_accessors(&cpu);
    cpu.gpr[4] = SOURCE - 4;
    psx_ws_sprite_tag(&cpu);
}

class WsBackdrop : public WsTest {
protected:
    void TearDown() override
    {
        // The anchor word lives in guest memory, outside the enhancement's own state, so it is put
        // back to 0 by hand. The first snapshot closes the counts still running and the second
        // publishes a frame without calls, which leaves no match count for the next test.
        psx_write_word(ANCHOR, 0);
        psx_ws_dbg_gate_frame_snapshot();
        psx_ws_dbg_gate_frame_snapshot();
        WsTest::TearDown();
    }
    /* The classification of the packet now executing, counted alone. */
    static int classify()
    {
        psx_ws_dbg_gate_frame_snapshot(); // the rasteriser's own calls are not counted below
        return psx_ws_prim_in_backdrop();
    }
    // Number of records made so far, read from the ring's JSON text. The text must begin with the
    // seq key, without an opening brace, because sscanf matches from the first character.
    static uint32_t ring_seq()
    {
        char buf[64 * 1024];
        unsigned seq = 0;
        psx_ws_backdrop_ring_json(buf, sizeof buf);
        EXPECT_EQ(std::sscanf(buf, "\"seq\":%u", &seq), 1) << buf;
        return seq;
    }
};

// One classifier case. An expected value of 0 means no backdrop, 1 a backdrop by tag or by phase,
// and 2 a textured polygon taken by the textured-edges rule.
struct ClassCase {
    const char *name;
    std::function<void()> setup; // runs at the start of a new frame
    Words packet;
    uint32_t source;
    int expected;
};

TEST_F(WsBackdrop, TheClassifierFollowsPhaseTagsAndTexturedEdges)
{
    // The anchor configuration comes first, so that it is already in force when the packet at
    // SOURCE is tagged.
    const auto tagged = [] {
        squash_with_anchor();
        tag_source();
    };
    const auto edges = [] {
        native_wide();
        gpu_ws_set_nw_textured_edges(1, 150);
    };
    const auto phase = [] {
        native_wide();
        gpu_ws_set_nw_phase_backdrop(1);
    };
    /* The state, then a Gouraud triangle: the frame's 3D phase begins. */
    const auto then_3d = [](std::function<void()> state) {
        // The returned function holds its own copy of the state, since the parameter is gone by
        // the time a case runs it. The triangle is sent with an unknown source, so the tag at
        // SOURCE is not involved in it.
        return [state] {
            state();
            execute(SHADED_TRI, UNKNOWN);
        };
    };
    const auto phase_over = then_3d(phase);
    const ClassCase cases[] = {
        {"widescreen off", [] {}, FLAT_RECT, SOURCE, 0},
        {"squash, untagged", squash_with_anchor, FLAT_RECT, SOURCE, 0},
        {"squash, sprite-tagged", tagged, FLAT_RECT, SOURCE, 1},
        {"tagged, but the source is unknown", tagged, FLAT_RECT, UNKNOWN, 0},
        {"tagged, after the frame's first shaded polygon", then_3d(tagged), FLAT_RECT, SOURCE, 0},
        {"textured edges: textured polygon", edges, TEX_TRI, SOURCE, 2},
        {"textured edges: textured polygon after the 3D phase began", then_3d(edges), TEX_TRI, SOURCE, 2},
        {"textured edges: a rectangle is no edge", edges, TEX_RECT, SOURCE, 0},
        {"phase backdrop before the first shaded polygon", phase, FLAT_RECT, UNKNOWN, 1},
        {"phase backdrop after it", phase_over, FLAT_RECT, SOURCE, 0},
    };
    for (const ClassCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from reset settings and a new frame. Without the new frame, a shaded
        // triangle from an earlier case would leave the 3D phase already begun.
        gpu_ws_reset();
        next_frame();
        c.setup();
        execute(c.packet, c.source);
        EXPECT_EQ(classify(), c.expected);
    }
    // The next frame starts before its 3D phase again.
    gpu_ws_reset();
    next_frame();
    phase_over();
    // There is no reset before this frame, so the phase rule is still on. Only the phase itself
    // has gone back to its start, and the flat rectangle counts as backdrop again.
    next_frame();
    execute(FLAT_RECT);
    EXPECT_EQ(classify(), 1);
}

// The first packet sets both ends to 0x80001000 and the second lowers the low end to 0x80000800.
// The unknown source must leave both alone. In the next frame a single packet is again both ends,
// with nothing kept from the lower addresses before it.
TEST_F(WsBackdrop, TheFramesSourceRangeStartsAgainEachFrame)
{
    next_frame();
    execute(FLAT_RECT, 0x80001000u);
    classify();
    execute(FLAT_RECT, 0x80000800u);
    classify();
    execute(FLAT_RECT, UNKNOWN);
    classify();
    EXPECT_EQ(g_bdg_src_lo, 0x80000800u);
    EXPECT_EQ(g_bdg_src_hi, 0x80001000u);
    next_frame();
    execute(FLAT_RECT, 0x80002000u);
    classify();
    EXPECT_EQ(g_bdg_src_lo, 0x80002000u);
    EXPECT_EQ(g_bdg_src_hi, 0x80002000u);
}

// One debug selection. lo and hi bound the packet source without its segment bits, so SOURCE
// counts as 0x1000. clut holds the wanted CLUT field in mode 2 and the wanted texture page in mode
// 3, where 0xFE05 & 0x1FF = 0x005 matches the page of TEX_TRI.
struct DebugCase {
    const char *name;
    int mode;
    uint32_t lo, hi, clut;
    Words packet;
    uint32_t source;
    bool tag;
    int expected;
};

TEST_F(WsBackdrop, DebugSelectionsMatchAndCountTheirPrimitives)
{
    const DebugCase cases[] = {
        {"1: source in range", 1, 0x1000, 0x1FFF, 0, FLAT_RECT, SOURCE, false, 1},
        {"1: range is inclusive", 1, 0x0800, 0x1000, 0, FLAT_RECT, SOURCE, false, 1},
        {"1: source above the range", 1, 0x0800, 0x0FFF, 0, FLAT_RECT, SOURCE, false, 0},
        {"1: empty range", 1, 0x1000, 0x1000, 0, FLAT_RECT, SOURCE, false, 0},
        {"1: unknown source", 1, 0, 0x1FFFFFFF, 0, FLAT_RECT, UNKNOWN, false, 0},
        {"2: CLUT field of a polygon", 2, 0, 0, 0x1234, TEX_TRI, SOURCE, false, 1},
        {"2: CLUT field of a rectangle", 2, 0, 0, 0x7F00, TEX_RECT, SOURCE, false, 1},
        {"2: another CLUT", 2, 0, 0, 0x7F00, TEX_TRI, SOURCE, false, 0},
        {"2: untextured", 2, 0, 0, 0x0010, FLAT_RECT, SOURCE, false, 0},
        {"3: texture page's low 9 bits", 3, 0, 0, 0xFE05, TEX_TRI, SOURCE, false, 1},
        {"3: another page", 3, 0, 0, 0x0006, TEX_TRI, SOURCE, false, 0},
        {"4: tagged", 4, 0, 0, 0, FLAT_RECT, SOURCE, true, 1},
        {"4: untagged", 4, 0, 0, 0, FLAT_RECT, SOURCE, false, 0},
        {"5: textured, untagged", 5, 0, 0, 0, TEX_RECT, SOURCE, false, 1},
        {"5: textured, tagged", 5, 0, 0, 0, TEX_RECT, SOURCE, true, 0},
        {"6: textured", 6, 0, 0, 0, TEX_TRI, SOURCE, false, 1},
        {"6: untextured", 6, 0, 0, 0, FLAT_RECT, SOURCE, false, 0},
        {"7: every primitive", 7, 0, 0, 0, FLAT_RECT, UNKNOWN, false, 1},
        {"8: untextured", 8, 0, 0, 0, FLAT_RECT, SOURCE, false, 1},
        {"8: textured", 8, 0, 0, 0, TEX_RECT, SOURCE, false, 0},
        {"9: no such selection", 9, 0, 0x1FFFFFFF, 0, FLAT_RECT, SOURCE, true, 0},
    };
    for (const DebugCase &c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_reset();
        next_frame();
        squash_with_anchor();
        if (c.tag)
            tag_source();
        // Phase backdrop and textured edges would both answer otherwise.
        gpu_ws_set_nw_phase_backdrop(1);
        gpu_ws_set_nw_textured_edges(1, 100);
        // All four selection values are written for every case, so none can carry over from the
        // case before.
        g_dbg_mode = c.mode;
        g_dbg_lo = c.lo;
        g_dbg_hi = c.hi;
        g_dbg_clut = c.clut;
        execute(c.packet, c.source);
        EXPECT_EQ(classify(), c.expected);
        // classify() restarted the counts just before its one call, so this snapshot publishes
        // exactly that call. The match count must equal the answer, and the returned count takes
        // in a match only if its packet was tagged: a tagged packet that the selection refuses
        // gives 0.
        const uint32_t tagged = psx_ws_dbg_gate_frame_snapshot();
        EXPECT_EQ(g_dbg_match_n, (uint32_t)c.expected);
        EXPECT_EQ(tagged, c.expected && c.tag ? 1u : 0u);
    }
}

struct ValueCase {
    const char *name;
    int margin;
    int32_t far_flag, value, magnitude;
    int32_t result, out_magnitude; // when called by a native overlay
};

// The far flag picks the direction of the override. With a margin of 30, a value of 100 becomes
// 130 when far and 70 when near; a negative margin ignores its size and pins to 0x7FFF or 0. A
// native overlay also gets the magnitude without its sign, so -7 comes back as 7.
TEST_F(WsBackdrop, AutomaticBackdropValuesFollowTheMarginOverride)
{
    const ValueCase cases[] = {
        {"no override: unchanged", 0, 1, 100, -7, 100, 7},
        {"below 0, far: pinned far", -1, 1, 100, -7, 0x7FFF, 7},
        {"below 0, near: pinned at 0", -1, 0, 100, 7, 0, 7},
        {"above 0, far: moved out", 30, 1, 100, 7, 130, 7},
        {"above 0, near: moved in", 30, 0, 100, -7, 70, 7},
    };
    native_wide();
    gpu_ws_set_auto_hooks(0, 1);
    // The remaining checks mean nothing unless the automatic backdrop is active, so the test stops
    // here if it is not.
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_ws_bd_margin = c.margin;
        const uint32_t seq = ring_seq();
        const PsxWsBackdropValue native = psx_ws_backdrop_value(c.value, c.far_flag, c.magnitude);
        EXPECT_EQ(native.value, c.result);
        EXPECT_EQ(native.magnitude, c.out_magnitude);
        EXPECT_EQ(ring_seq(), seq + 1) << "a native overlay's call is recorded";
        // The interpreter's call: the same value, its magnitude as given, no record.
        g_ws_bd_from_interp = 1;
        const PsxWsBackdropValue interp = psx_ws_backdrop_value(c.value, c.far_flag, c.magnitude);
        EXPECT_EQ(interp.value, c.result);
        EXPECT_EQ(interp.magnitude, c.magnitude);
        EXPECT_EQ(g_ws_bd_from_interp, 0);
        EXPECT_EQ(ring_seq(), seq + 1);
    }
    char buf[4096];
    psx_ws_backdrop_ring_json(buf, sizeof buf);
    // Only the case with margin 30 and the far flag ends at 130, so this text picks out its record
    // among the five: original value 100, final value 130.
    EXPECT_NE(std::string(buf).find("{\"f\":1000,\"pc\":\"00000000\",\"k\":2,\"wc\":7,\"o\":100,\"fin\":130,"),
              std::string::npos)
        << buf;
}

TEST_F(WsBackdrop, OutsideAutomaticNativeWideTheValuePassesUnchanged)
{
    g_ws_bd_margin = -1;
    // Each state lacks one thing the automatic value needs. With margin -1 and the far flag set,
    // an active override would return 0x7FFF and 7, so getting 100 and -7 back shows that neither
    // part was touched.
    const std::function<void()> states[] = {
        [] { native_wide(); },                                     // automatic backdrops off
        [] { squash_16_9_widened(); gpu_ws_set_auto_hooks(0, 1); }, // not native-wide
        [] { gpu_ws_configure(16, 9, 0, 0, 2); gpu_ws_set_auto_hooks(0, 1); }, // frame shown 4:3
    };
    for (const auto &state : states) {
        gpu_ws_reset();
        // Set again after the reset, so the override is present in every state and cannot be the
        // reason the value passes through.
        g_ws_bd_margin = -1;
        state();
        EXPECT_EQ(psx_ws_backdrop_preload(), 0);
        const uint32_t seq = ring_seq();
        const PsxWsBackdropValue v = psx_ws_backdrop_value(100, 1, -7);
        EXPECT_EQ(v.value, 100);
        EXPECT_EQ(v.magnitude, -7);
        EXPECT_EQ(ring_seq(), seq);
    }
}

} // namespace
