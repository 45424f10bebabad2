// The per-frame decision: the gameplay gate, the activity stamps from GTE
// projections, overhanging polygons (counted by the GPU) and sprite tags, the
// movie test, precise NCLIP, the force-2D switch and the debug record.
#include "ws_fixture.h"

#include "core/memory.h"
#include "enhance/ws_cone.h"
#include "enhance/ws_debug.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "mdec_harness.h"
#include "test_bios.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t GATE = 0x80010100u;

class WsDecision : public WsTest {
protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown even when a failed ASSERT ends a test early, so a value set by
        // the force-2D test cannot leak into later tests of the same process.
        unsetenv("PSX_WS_FORCE_2D");
        WsTest::TearDown();
    }
    /* n untagged flat triangles reaching x -100, through the GPU. */
    static void overhanging_polygons(int n)
    {
        // Each pass sends one whole four-word packet: command 0x20 with its colour, then three
        // vertices with y in the high half and x in the low half. 0xFF9C is -100 in 16 bits, so
        // the triangle is (-100, 16), (50, 16), (50, 64).
        for (int i = 0; i < n; i++) {
            gpu_write_gp0(0x20FFFFFFu);
            gpu_write_gp0(0x00100000u | 0xFF9Cu); // (-100, 16)
            gpu_write_gp0(0x00100000u | 50u);
            gpu_write_gp0(0x00400000u | 50u);
        }
    }
    /* Frames with four overhanging polygons each, ending in the current one. */
    static void sustained_overhang()
    {
        // Calling this moves the clock: started in frame N, it leaves the test in frame N + 1. A
        // tag made just before the call is therefore one frame old afterwards.
        overhanging_polygons(4);
        next_frame();
        overhanging_polygons(4);
    }
    static void sprite_tag(uint32_t key)
    {
        CPUState cpu{};
        test_bios_install_accessors(&cpu);
        // The hook receives its key in guest register 4, the first argument register of the MIPS
        // calling convention. The rest of the register file is zero.
        cpu.gpr[4] = key;
        psx_ws_sprite_tag(&cpu);
    }
    static void gate(std::vector<uint32_t> values)
    {
        // The vector is destroyed when this helper returns, while the tests query the gate
        // afterwards, so they depend on the setter keeping its own copy of the values.
        gpu_ws_set_gameplay_state_gate(GATE, values.data(), (int)values.size());
    }
};

TEST_F(WsDecision, AGateWordOutsideTheListShowsFourByThreeEvenWhenDeclared2D)
{
    squash_16_9_widened();
    gate({3, 5});
    // 4 lies between the listed 3 and 5, so the refusal also shows that the list holds single
    // values and not a range.
    psx_write_word(GATE, 4);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    psx_write_word(GATE, 5);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // 16:9 needs 4/3 of the 4:3 width: 320 x 4/3 is about 426, which is 106 more pixels, or 53 on
    // each side.
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

TEST_F(WsDecision, AGateKeepsSixteenValuesAndACountOfZeroIsNoGate)
{
    squash_16_9_widened();
    std::vector<uint32_t> seventeen;
    for (uint32_t v = 100; v < 117; v++)
        seventeen.push_back(v);
    gate(seventeen);
    psx_write_word(GATE, 115); // the 16th
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    psx_write_word(GATE, 116); // the 17th, dropped
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // The word still holds 116, which the gate refused a moment ago, so the change of answer can
    // come only from the count of zero. The pointer is valid here; the count alone removes the
    // gate.
    gpu_ws_set_gameplay_state_gate(GATE, seventeen.data(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsDecision, AnOpenGateWithoutGameModeStillWantsASustainedOverhang)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gate({1});
    psx_write_word(GATE, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    sustained_overhang();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // The last overhang belongs to the current frame, so seven steps make it 7 frames old, one
    // more than the age of 6 that the next test still accepts.
    next_frame(7);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // No new polygon is drawn between the two checks. The overhang is still too old, so the answer
    // turns on game mode and the open gate alone.
    gpu_ws_set_gte_game_mode(1); // game mode: the open gate is enough
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsDecision, WithoutGateOrGameModeATagAndASustainedOverhangAreBothNeeded)
{
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // The clock starts at 1000, so this tag is stamped 1000. The overhang below completes in 1001,
    // and the tag expires at 1003, at an age of 3.
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "a tag alone";
    sustained_overhang(); // one frame after the tag
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame(); // tag 2 frames old
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame(); // tag 3 frames old
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // In frame 1003 only the tag had run out. Renewing it is enough, because the overhang of 1001
    // has a longer life: it still counts in 1007 and no longer in 1008.
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "overhang 2 frames old";
    next_frame(4); // overhang 6 frames old, a tag each frame
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame();
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "overhang 7 frames old";
}

TEST_F(WsDecision, OverhangsDrawnBeforeWidescreenEngagesCount)
{
    sustained_overhang(); // mode 0: nothing widened, but the polygons are noted
    // Configuring after the polygons is the point of the test: the call has to leave the overhang
    // history alone, since nothing is drawn after it.
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsDecision, FourOverhangingPolygonsInTwoFramesRunningMakeASustainedOverhang)
{
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    sprite_tag(0x80040000u);
    overhanging_polygons(4);
    next_frame();
    overhanging_polygons(3); // one short
    // The tag is one frame old and would still count, so the refusal comes from the three polygons
    // of this frame.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    next_frame();
    overhanging_polygons(4);
    // Going from 1002 to 1004 leaves 1003 without polygons. Frames 1002 and 1004 have four each,
    // but they are not neighbours, and 1001 had only three, so no pair qualifies.
    next_frame(2);
    overhanging_polygons(4); // not the frame after
    sprite_tag(0x80040000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.ovh_prev, 0u); // the frame before had none
}

TEST_F(WsDecision, GameModeWidensForFortyFiveFramesAfterThreeProjectedVertices)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    // The vertices arrive one at a time to show that calls add up within a frame. No gate or
    // overhang is involved in this test, so game mode has to rest on the projections.
    psx_ws_note_gte_project(1);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "two vertices";
    psx_ws_note_gte_project(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // The third vertex is stamped in frame 1000. Frame 1045 is 45 frames later and still counts,
    // while 1046 does not.
    next_frame(45);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsDecision, ProjectionCountsCarryToTheNextFrameOnly)
{
    for (int i = 0; i < 16; i++)
        psx_ws_note_gte_project(3);
    next_frame();
    psx_ws_note_gte_project(3);
    GpuWsDebug d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.gte_prev_verts, 48u);
    EXPECT_EQ(d.sust_world3d_stamp, (uint32_t)-1000); // one frame of 48
    // Fifteen more calls bring this frame to 3 + 45 = 48 vertices, as many as the frame before.
    // Two such frames in a row set the stamp to the current frame, 1001.
    for (int i = 0; i < 15; i++)
        psx_ws_note_gte_project(3);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.sust_world3d_stamp, 1001u);
    // Frame 1002 projects nothing, so in 1003 the previous count must read 0 and not the 48 of
    // frame 1001.
    next_frame(2);
    psx_ws_note_gte_project(1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.gte_prev_verts, 0u);
}

TEST_F(WsDecision, MoviesShowFourByThreeEvenWhenDeclared2D)
{
    using namespace mdec_harness;
    squash_16_9_widened();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    display_320x240(true);
    // A changed display depth shows up only once the frame moves on, because the movie answer is
    // held for the whole frame.
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "24-bit display";
    display_320x240(false);
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);

    // A colour macroblock decoded: a movie for 30 frames and a half.
    const std::vector<uint16_t> block = dc_macroblock(0, 0, 0);
    // The length is given in 32-bit words, hence half the number of halfwords. The loop below
    // packs them in pairs, first one low, and needs an even count or it would read past the end.
    mdec_write(DATA, decode_cmd(2, (uint32_t)block.size() / 2));
    for (size_t i = 0; i < block.size(); i += 2)
        mdec_write(DATA, block[i] | (uint32_t)block[i + 1] << 16);
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // The limit is inclusive: 30 x 338688 + 169344 = 10329984 cycles after the decode still counts
    // as a movie, and the single cycle added below ends it.
    psx_cycle_count += 30ull * 338688 + 169344;
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the movie test is made once a frame";
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsDecision, StampsStayRightWhenTheFrameCounterPassesTwoToThe32)
{
    gpu_ws_configure(16, 9, ANCHOR, 0, 1);
    s_frame_count = 0xFFFFFFFEull;
    overhanging_polygons(4);
    next_frame(); // 0xFFFFFFFF
    overhanging_polygons(4);
    // The tag is stamped 0xFFFFFFFF. Stamps have 32 bits, so ages must be taken modulo 2^32: at
    // 2^32 + 1 the low word is 1, and 1 - 0xFFFFFFFF gives an age of 2.
    sprite_tag(0x80040000u);
    next_frame(); // 2^32
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame(); // 2^32 + 1
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame(); // the tag 3 frames old
    EXPECT_EQ(gpu_ws_present_native_43(), 1);

    // Fresh stamps (-1000) are never recent, even just past the wrap.
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    // The low word is now 3 and a fresh stamp is -1000 modulo 2^32, which makes an age of 1003,
    // far beyond the 45 frames of game mode.
    s_frame_count = (1ull << 32) + 3;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsDecision, ForceTwoDIsReadOnceAndActsLikeFull2D)
{
    setenv("PSX_WS_FORCE_2D", "1", 1);
    // The variable is set before the reset because the reset makes the next use read it again.
    // Changing it without a reset, as below, has no effect.
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    setenv("PSX_WS_FORCE_2D", "0", 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "read on first use only";
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsDecision, PreciseNclipNeedsTheFlagSquashAndAWidenedFrame)
{
    // If texture correction were on, it could be the reason for precision geometry, and the checks
    // of pgxp_enabled() below would prove nothing about this flag.
    ASSERT_EQ(gpu_texture_correction_enabled(), 0);
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(pgxp_enabled(), 1) << "the flag switches precision geometry on";
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "mode 0";
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "shown 4:3";
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0) << "native-wide keeps the 4:3 projection";
    // Switching texture correction off must not take precision geometry away while the NCLIP flag
    // still asks for it. Only after the flag is cleared as well does it go off.
    gpu_texture_correction_set(0); // start-up sets it after the widescreen settings
    EXPECT_EQ(pgxp_enabled(), 1) << "the setting still wants precision geometry";
    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(pgxp_enabled(), 0);
}

TEST_F(WsDecision, TheDebugRecordReportsStateStampsAndConeCounters)
{
    GpuWsDebug d;
    gpu_ws_get_debug(nullptr); // nothing happens
    squash_16_9_widened();
    gpu_ws_set_activation_guard_pixels(4);
    const uint32_t pc = 0x80050000u, insn = 0x2A000000u;
    const int32_t cosine = 724;
    // Each table has one entry, passed as the address of a local, and the count is 1. The result
    // call below uses the same pc, so it is counted against this entry.
    gpu_ws_set_aspect_cone(&pc, &insn, &cosine, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0x80012000u, 0, 0,
                           0, nullptr, nullptr, nullptr);
    psx_ws_aspect_cone_result(pc, 0, 0x80013000u, 0, 100, 0);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.squash_active, 1);
    EXPECT_EQ(d.widening_active, 1);
    EXPECT_EQ(d.gate_state, 1);
    EXPECT_EQ(d.shown_43, 0);
    EXPECT_EQ(d.x_margin, 53);
    // The guard pixels are added to the margin: 53 + 4 = 57.
    EXPECT_EQ(d.activation_margin, 57);
    // Three fields are checked as decimal digits: 3 and 4 are the squash ratio, (4/3) / (16/9) =
    // 3/4, and the last digit is mode 1.
    EXPECT_EQ(d.xnum * 100 + d.xden * 10 + d.mode, 341);
    EXPECT_EQ(d.frame, 1000u);
    EXPECT_EQ(d.tag_stamp, (uint32_t)-1000);
    EXPECT_EQ(d.ui_prepass_rank, -1);
    EXPECT_EQ(d.cone_calls, 1u);
    EXPECT_EQ(d.cone_vanilla_keep, 1u);
}

} // namespace
