// The frame recorder and the commands that read what it records: the frame
// history with its snapshot bytes, the display ring, the fingerprint ring,
// the frame lists and their limits, and the renderer's frame timing.
#include "core/interrupts.h"
#include "debug/hooks.h"
#include "devices/sio.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "renderers/gl_diag.h"
#include "scoped_env.h"
#include "trace_commands_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

// The renderer's frame timing as the test sets it (this system collects none).
static struct {
    // While this is false the wrapper below passes calls on to the real function. TearDown sets it
    // back to false.
    bool set;
    GlPerfAggregate all, wide, narrow;
} s_perf;

// These names follow the linker's --wrap scheme: references to gl_renderer_perf_aggregate from
// other objects go to the __wrap_ function, and __real_ reaches the renderer's own. The test has
// to be linked with that option for this symbol, or __real_ stays undefined.
extern "C" int __real_gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out);
// A negative selector picks the aggregate over both kinds of frame, 0 the narrow one and other
// values the wide one. The return value is the sample count, so an aggregate without samples
// returns 0.
extern "C" int __wrap_gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out)
{
    if (!s_perf.set)
        return __real_gl_renderer_perf_aggregate(selector, out);
    *out = selector < 0 ? s_perf.all : selector ? s_perf.wide : s_perf.narrow;
    return out->samples;
}

namespace {

constexpr uint32_t SNAP = 0x80010000u;

class FrameCommands : public TraceCommands {
protected:
    void SetUp() override
    {
        TraceCommands::SetUp();
        gpu_reset_state(1);
        // Each register carries its own number in the low bits, r31 being 0x3333001F, so a
        // misplaced one shows in the dump. r0 is then put back to 0, its fixed value on MIPS.
        for (int r = 0; r < 32; r++)
            cpu_.gpr[r] = 0x33330000u + (uint32_t)r;
        cpu_.gpr[0] = 0;
        cpu_.cop0[PSX_COP0_SR] = 0x40000401u;
        cpu_.cop0[PSX_COP0_EPC] = 0x80012340u;
        s_frame_count = 0;
    }
    void TearDown() override
    {
        gpu_reset_state(1);
        s_perf = {};
        TraceCommands::TearDown();
    }

    // Records frames until the frame count reaches `end`, from `from`.
    static void record_frames(uint64_t from, uint64_t end)
    {
        // `end` is exclusive: from 40 to 42 records frames 40 and 41. The loop relies on
        // debug_server_record_frame() to advance s_frame_count; if it did not, this would not end.
        s_frame_count = from;
        while (s_frame_count < end)
            debug_server_record_frame();
    }
};

TEST_F(FrameCommands, HistoryBeforeAnyFrameIsEmpty)
{
    EXPECT_EQ(run(R"({"cmd":"history","id":1})"), "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
    EXPECT_EQ(run(R"({"cmd":"first_failure","id":2})"),
              "{\"id\":2,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
    EXPECT_EQ(run(R"({"cmd":"get_frame","id":3,"frame":0})"),
              "{\"id\":3,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
    EXPECT_EQ(run(R"({"cmd":"frame_fingerprint","id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n");
    // A count wider than 32 bits must come out whole: 0x1234567890 is 78187493520 in decimal.
    s_frame_count = 0x1234567890ull;
    EXPECT_EQ(run(R"({"cmd":"frame","id":5})"), "{\"id\":5,\"ok\":true,\"frame\":78187493520}\n");
}

TEST_F(FrameCommands, FrameListsAreLimitedTo200FramesAndListEveryFrameAsked)
{
    record_frames(0, 3);
    // The limit counts both ends: 10 to 210 is 201 frames and is refused, 10 to 209 is 200 and
    // passes. An end before the start gives an empty list, not an error, while a negative start
    // counts as missing. The frames need not be held: three are recorded here, yet 200 entries
    // come back.
    const struct {
        const char *request;
        long entries; // -1: refused
        const char *error;
    } rows[] = {
        {R"({"cmd":"frame_range","id":1,"start":10,"end":210})", -1, "max 200 frames per request"},
        {R"({"cmd":"frame_range","id":1,"start":10,"end":209})", 200, nullptr},
        {R"({"cmd":"frame_range","id":1,"start":5,"end":3})", 0, nullptr},
        {R"({"cmd":"frame_range","id":1,"end":3})", -1, "missing start/end"},
        {R"({"cmd":"frame_timeseries","id":1,"start":0,"end":200})", -1, "max 200 frames per request"},
        {R"({"cmd":"frame_timeseries","id":1,"start":0,"end":199})", 200, nullptr},
        {R"({"cmd":"frame_timeseries","id":1,"start":-1,"end":1})", -1, "missing start/end"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        const std::string reply = run(r.request);
        if (r.entries < 0) {
            EXPECT_EQ(reply, std::string("{\"id\":1,\"ok\":false,\"error\":\"") + r.error + "\"}\n");
            continue;
        }
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_array_length(reply, reply.find("\"ts\"") != std::string::npos ? "ts" : "frames"), r.entries);
    }
    // Held frames with their fields, the rest marked unavailable.
    char expected[256];
    // i_stat and the pad buttons are read now, not when the frame was recorded, so this expects
    // both to be unchanged since frame 2.
    std::snprintf(expected, sizeof expected,
                  "{\"id\":2,\"ok\":true,\"frames\":[{\"frame\":2,\"verify\":-1,\"sr\":\"0x40000401\",\"i_stat\":\"0x%08X\","
                  "\"pad\":\"0x%04X\"},{\"frame\":3,\"available\":false}]}\n",
                  i_stat, (unsigned)(uint16_t)sio_get_pad_buttons());
    EXPECT_EQ(run(R"({"cmd":"frame_range","id":2,"start":2,"end":3})"), expected);
    // A frame that is not held becomes a bare null here, where frame_range gives an object with
    // "available":false. Either way it keeps its place in the list.
    const std::string ts = run(R"({"cmd":"frame_timeseries","id":3,"start":1,"end":3})");
    EXPECT_EQ(reply_values(ts, "f"), (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(ts.find("},null]}"), std::string::npos) << ts;
}

TEST_F(FrameCommands, AFrameRecordCarriesTheMachineStateOfItsFrame)
{
    record_frames(40, 42);
    const std::string reply = run(R"({"cmd":"get_frame","id":1,"frame":41})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    expect_members(reply, {{"frame", "41"},
                           {"verify_pass", "-1"},
                           {"diff_count", "0"},
                           {"cop0_sr", "0x40000401"},
                           {"cop0_epc", "0x80012340"},
                           {"dispatch_count", "0"},
                           {"total_dispatches", "41"},
                           {"last_func", "(no tracking)"}});
    const std::vector<std::string> gpr = reply_values(reply, "gpr");
    ASSERT_EQ(reply_array_length(reply, "gpr"), 32);
    EXPECT_NE(reply.find("\"gpr\":[\"0x00000000\",\"0x33330001\","), std::string::npos);
    EXPECT_NE(reply.find(",\"0x3333001F\"]}"), std::string::npos);
    // The history range is worked out from the frame count, not from the slots written: just 40
    // and 41 were recorded, yet the reply gives 42 frames from 0 to 41.
    EXPECT_EQ(run(R"({"cmd":"history","id":2})"), "{\"id\":2,\"ok\":true,\"count\":42,\"oldest\":0,\"newest\":41}\n");
    EXPECT_EQ(s_frame_count, 42u);
    EXPECT_EQ(run(R"({"cmd":"get_frame","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n");
    EXPECT_EQ(run(R"({"cmd":"get_frame","id":4,"frame":42})"),
              "{\"id\":4,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
}

TEST_F(FrameCommands, SnapshotSlotsAreCheckedAndTheirBytesReadPerFrame)
{
    // The rows run in order and build on each other: slot 2 is set, slot 3 is set and then
    // switched off with address 0, and the last row lists the outcome. A missing slot gets the
    // same error as one out of range.
    const struct {
        const char *request, *reply;
    } rows[] = {
        {R"({"cmd":"set_snapshot","id":1,"slot":4,"addr":"0x80010000"})",
         "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
        {R"({"cmd":"set_snapshot","id":1,"addr":"0x80010000"})", "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
        {R"({"cmd":"set_snapshot","id":1,"slot":1})", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {R"({"cmd":"set_snapshot","id":1,"slot":2,"addr":"0x80010000"})",
         "{\"id\":1,\"ok\":true,\"slot\":2,\"addr\":\"0x80010000\"}\n"},
        {R"({"cmd":"set_snapshot","id":1,"slot":3,"addr":"0x80020000"})",
         "{\"id\":1,\"ok\":true,\"slot\":3,\"addr\":\"0x80020000\"}\n"},
        {R"({"cmd":"set_snapshot","id":1,"slot":3,"addr":"0"})", "{\"id\":1,\"ok\":true,\"slot\":3,\"addr\":\"0x00000000\"}\n"},
        {R"({"cmd":"get_snapshots","id":1})",
         "{\"id\":1,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,\"addr\":"
         "\"0x00000000\",\"active\":0},{\"slot\":2,\"addr\":\"0x80010000\",\"active\":1},{\"slot\":3,\"addr\":"
         "\"0x00000000\",\"active\":0}]}\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), r.reply);
    }

    uint8_t *ram = memory_get_ram_ptr();
    // The mask turns the address into an offset in the 2 MB of RAM, 0x80010000 becoming 0x10000.
    // The cast wraps values past 0xFF: byte 0x7E gets 0xA0 + 0x7E = 0x11E, stored as 0x1E.
    for (uint32_t i = 0; i < 128; i++)
        ram[(SNAP & 0x1FFFFFu) + i] = (uint8_t)(0xA0 + i);
    record_frames(7, 8);
    ram[SNAP & 0x1FFFFFu] = 0; // after the frame: its snapshot keeps the old bytes
    // The snapshot region runs from 0x80010000 up to, but not including, 0x80010080. Two bytes
    // from 0x8001007E just fit; four run past the end, and the whole read is refused rather than
    // shortened.
    const struct {
        const char *request, *reply;
    } reads[] = {
        {R"({"cmd":"read_frame_ram","id":2,"frame":7,"addr":"0x80010000","len":4})",
         "{\"id\":2,\"ok\":true,\"frame\":7,\"addr\":\"0x80010000\",\"len\":4,\"hex\":\"a0a1a2a3\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":7,"addr":"0x8001007E","len":2})",
         "{\"id\":2,\"ok\":true,\"frame\":7,\"addr\":\"0x8001007E\",\"len\":2,\"hex\":\"1e1f\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":7,"addr":"0x8001007E","len":4})", // crosses the region's end
         "{\"id\":2,\"ok\":false,\"error\":\"address not in any snapshot region for this frame\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":7,"addr":"0x8000FFFF"})",
         "{\"id\":2,\"ok\":false,\"error\":\"address not in any snapshot region for this frame\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":7,"addr":"0x80010010","len":0})", // len clamped to 1
         "{\"id\":2,\"ok\":true,\"frame\":7,\"addr\":\"0x80010010\",\"len\":1,\"hex\":\"b0\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"addr":"0x80010000"})", "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":7})", "{\"id\":2,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {R"({"cmd":"read_frame_ram","id":2,"frame":8,"addr":"0x80010000"})",
         "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), r.reply);
    }
    // This comes last because the reads above need the ring. Once the store is released, the
    // command has an error of its own instead of reporting a missing frame.
    trace_store_release();
    EXPECT_EQ(run(R"({"cmd":"read_frame_ram","id":3,"frame":7,"addr":"0x80010000"})"),
              "{\"id\":3,\"ok\":false,\"error\":\"ring buffer not allocated\"}\n");
}

TEST_F(FrameCommands, AfterSkippedFramesASlotHoldingAnotherFrameIsNotThatFrame)
{
    // The slot has to be set before recording, since a frame's snapshot is taken when the frame is
    // recorded.
    run(R"({"cmd":"set_snapshot","id":1,"slot":0,"addr":"0x80010000"})");
    record_frames(0, 10);                                   // slots 0..9 hold frames 0..9
    record_frames(TRACE_FRAME_HISTORY_RECORDS + 3, TRACE_FRAME_HISTORY_RECORDS + 4); // slot 3 now 36,003
    // Held range [4, 36,004): frame 36,002 lies in it, but slot 2 still holds frame 2.
    EXPECT_EQ(run(R"({"cmd":"read_frame_ram","id":2,"frame":36002,"addr":"0x80010000"})"),
              "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
    // Lying in the held range is not enough; a reader must also compare the frame number stored in
    // the slot. get_frame gives that case its own error, while read_frame_ram uses one message for
    // both.
    EXPECT_EQ(run(R"({"cmd":"get_frame","id":3,"frame":36002})"),
              "{\"id\":3,\"ok\":false,\"error\":\"frame record mismatch\"}\n");
    EXPECT_EQ(reply_value(run(R"({"cmd":"read_frame_ram","id":4,"frame":5,"addr":"0x80010000"})"), "ok"), "true");
    EXPECT_EQ(reply_value(run(R"({"cmd":"read_frame_ram","id":5,"frame":36003,"addr":"0x80010000"})"), "ok"),
              "true");
    EXPECT_EQ(run(R"({"cmd":"read_frame_ram","id":6,"frame":3,"addr":"0x80010000"})"),
              "{\"id\":6,\"ok\":false,\"error\":\"frame not in buffer\"}\n"); // older than the held range
    // 36,001 and 36,002 map to slots 1 and 2, which still hold frames 1 and 2, so both are marked
    // unavailable. 36,003 is held and has no "available" key, hence two values for three frames.
    const std::string range = run(R"({"cmd":"frame_range","id":7,"start":36001,"end":36003})");
    EXPECT_EQ(reply_values(range, "available"), (std::vector<std::string>{"false", "false"})) << range;
    EXPECT_EQ(run(R"({"cmd":"history","id":8})"),
              "{\"id\":8,\"ok\":true,\"count\":36004,\"oldest\":4,\"newest\":36003}\n");
}

TEST_F(FrameCommands, FirstFailureIsTheOldestHeldRecordThatFailedVerification)
{
    record_frames(0, 6);
    // A verify of 0 marks a failure; fresh records hold -1, which does not count as one. Frame 2
    // would be the older failure, but the frame number in its slot no longer matches, so the
    // search goes on to 4.
    store()->frame_history[4].verify = 0;
    store()->frame_history[4].diff_count = 12;
    store()->frame_history[2].verify = 0;
    store()->frame_history[2].frame = 99; // not frame 2's record any more
    EXPECT_EQ(run(R"({"cmd":"first_failure","id":1})"), "{\"id\":1,\"ok\":true,\"frame\":4,\"diff_count\":12}\n");
}

TEST_F(FrameCommands, FingerprintsAreOnePerRecordedFrameWithTheirWindow)
{
    // Recording frames 10 to 13 gives fingerprints 11 to 14: a fingerprint carries the frame count
    // after its frame, one more than that frame's number in the history.
    record_frames(10, 14);
    const std::string reply = run(R"({"cmd":"frame_fingerprint","id":1})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    expect_members(reply, {{"total", "4"}, {"available", "4"}, {"wr", "0x14650fb0739d0383"}, {"wc", "0"}});
    EXPECT_EQ(reply_values(reply, "frame"), (std::vector<std::string>{"11", "12", "13", "14"}));
    // frame_hi is inclusive here, so 12 to 12 gives one entry. Counting starts at the oldest
    // match, so a count of 2 gives 11 and 12, and a count of 0 is raised to 1.
    const struct {
        const char *request;
        std::vector<std::string> frames;
    } rows[] = {
        {R"({"cmd":"frame_fingerprint","id":2,"frame_lo":12})", {"12", "13", "14"}},
        {R"({"cmd":"frame_fingerprint","id":2,"frame_lo":12,"frame_hi":12})", {"12"}},
        {R"({"cmd":"frame_fingerprint","id":2,"frame_hi":12})", {"11", "12"}},
        {R"({"cmd":"frame_fingerprint","id":2,"count":2})", {"11", "12"}},
        {R"({"cmd":"frame_fingerprint","id":2,"count":0})", {"11"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(reply_values(run(r.request), "frame"), r.frames);
    }
}

TEST_F(FrameCommands, TheFingerprintRingWrapsAndListsItsOldestFirst)
{
    // Fingerprints 1 to 32,773 go into 32,768 slots, so the last five overwrite 1 to 5 and 6
    // becomes the oldest. total goes on counting, while available stops at the ring size.
    record_frames(0, FRAME_FINGERPRINT_RECORDS + 5);
    const std::string reply = run(R"({"cmd":"frame_fingerprint","id":1,"count":2})");
    expect_members(reply, {{"total", "32773"}, {"available", "32768"}});
    EXPECT_EQ(reply_values(reply, "frame"), (std::vector<std::string>{"6", "7"}));
}

// Quiet frames 3 and 4 move the count to 5, so the history reports 5 frames, but frame 4's slot
// was not written and get_frame finds a mismatch. The child reports through its exit status; the
// empty pattern accepts whatever it prints.
TEST_F(FrameCommands, FmvQuietFramesOnlyAdvanceTheCounts)
{
    // The FMV-quiet switch is read once per process, so the quiet frames run
    // in a child of their own; it names the first check that fails.
    EXPECT_EXIT(
        {
            ScopedEnv env("PSX_DEBUG_FMV_QUIET", nullptr);
            debug_server_set_fmv_quiet(1);
            record_frames(3, 5);
            debug_server_set_fmv_quiet(0);
            const char *failed = nullptr;
            if (s_frame_count != 5u)
                failed = "frame count";
            else if (reply_value(run(R"({"cmd":"history","id":1})"), "count") != "5")
                failed = "history count";
            else if (run(R"({"cmd":"get_frame","id":2,"frame":4})") !=
                     "{\"id\":2,\"ok\":false,\"error\":\"frame record mismatch\"}\n")
                failed = "a quiet frame was recorded";
            else if (reply_value(run(R"({"cmd":"frame_fingerprint","id":3})"), "total") != "0")
                failed = "a quiet frame has a fingerprint";
            else if (frame_display_ring() != nullptr)
                failed = "the display ring started";
            if (failed)
                std::fprintf(stderr, "%s\n", failed);
            std::fflush(stderr);
            _exit(failed ? 1 : 0); // no leak check in the child: the parent's threads are not here
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameCommands, TheDisplayRingKeepsTheDisplayedAreaAndAllOfVram)
{
    uint16_t *vram = gpu_get_vram();
    gpu_write_gp1(0x03000000u);                        // display on
    gpu_write_gp1(0x05000000u | (8u << 10) | 16u);     // display area at (16, 8)
    // Marks pixel (1, 2) of the display area, which is (17, 10) in VRAM's rows of 1024. The
    // assertions on width and height below make sure that this pixel is inside the area.
    vram[(8 + 2) * 1024 + 16 + 1] = 0x1234;
    // The last pixel of VRAM lies outside the display area, so it checks the full copy separately
    // from the displayed one.
    vram[511 * 1024 + 1023] = 0x7FFF;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_GT(d.width, 1);
    ASSERT_GT(d.height, 2);
    record_frames(70, 71);
    const DisplayRingSlot *ring = frame_display_ring();
    ASSERT_NE(ring, nullptr);
    const DisplayRingSlot *slot = &ring[70 % DISPLAY_RING_SLOTS];
    EXPECT_EQ(slot->frame, 70u);
    EXPECT_EQ(slot->captured, 1);
    EXPECT_EQ(slot->width, (uint16_t)(d.width > 640 ? 640 : d.width));
    EXPECT_EQ(slot->height, (uint16_t)(d.height > 256 ? 256 : d.height));
    // pixels is packed with slot->width pixels to a row, while the VRAM copy keeps 1024, so row 2,
    // column 1 is at 2 * width + 1.
    EXPECT_EQ(slot->pixels[2 * slot->width + 1], 0x1234);
    EXPECT_EQ(slot->vram[511 * 1024 + 1023], 0x7FFF);
    EXPECT_EQ(std::memcmp(slot->vram, vram, 1024 * 512 * 2), 0);

    gpu_write_gp1(0x03000001u); // display off: the slot is marked not captured
    // 134 is 70 + 64, which falls into the same slot as long as DISPLAY_RING_SLOTS divides 64;
    // another ring size may need another frame number. The slot takes the new frame number though
    // nothing is captured, so a reader must check captured before using the pixels.
    record_frames(134, 135);
    EXPECT_EQ(slot->frame, 134u);
    EXPECT_EQ(slot->captured, 0);
    vram[(8 + 2) * 1024 + 16 + 1] = 0;
    vram[511 * 1024 + 1023] = 0;
}

TEST_F(FrameCommands, TheDisplayRingStaysUnstartedWhenSwitchedOff)
{
    ScopedEnv off("PSX_DISPLAY_RING", "0");
    // The order matters: first the variable, then the reset, then the frames, so that recording
    // starts afresh with the ring switched off. The history still counts both frames.
    frame_recorder_reset();
    record_frames(0, 2);
    EXPECT_EQ(frame_display_ring(), nullptr);
    EXPECT_EQ(reply_value(run(R"({"cmd":"history","id":1})"), "count"), "2");
}

TEST_F(FrameCommands, FramePerfAnswersTheRenderersAggregateOrSaysThereIsNone)
{
    // s_perf.set is still false, so the real function answers, and without samples the command
    // refuses.
    EXPECT_EQ(run(R"({"cmd":"frame_perf","id":1})"),
              "{\"id\":1,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL "
              "frames yet)\"}\n");
    s_perf.set = true;
    s_perf.all.samples = 10;
    s_perf.all.wide_frames = 6;
    s_perf.all.frames_4_3 = 4;
    // For the wide frames, 2.0 ms over 500 primitives is 4 us each, and 2.5 ms over 2 mirror
    // passes is 1250 us a pass. Scene less mirror would be -0.5 ms, which is held at 0.
    s_perf.wide.samples = 6;
    s_perf.wide.scene_gpu_ms_avg = 2.0;
    s_perf.wide.prims_avg = 500;
    s_perf.wide.mirror_gpu_ms_avg = 2.5; // more than the scene: the canonical share is 0
    s_perf.wide.mirror_passes_avg = 2;
    // The narrow aggregate has samples but no primitives, so its per_prim_us must come out as
    // 0.000 rather than divide by zero.
    s_perf.narrow.samples = 4;
    const std::string reply = run(R"({"cmd":"frame_perf","id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_values(reply, "per_prim_us"), (std::vector<std::string>{"4.000", "0.000"}));
    expect_members(reply, {{"samples", "10"},
                           {"wide_frames", "6"},
                           {"canon_gpu_ms_avg", "0.000"},
                           {"mirror_pass_us", "1250.000"},
                           {"n", "6"}});
    EXPECT_EQ(reply_values(reply, "n"), (std::vector<std::string>{"6", "4"}));
}

} // namespace
