// rewind_test.cpp: settings and their snapping, frame counting with the
// movie interval, captures into the ring and the thumbnail list, a load
// that cuts newer history and counts on from its tick, refused snapshots,
// the strip's toggling, navigation and slide, and its image.
#include "savestate_fixture.h"

#include "gpu/render_backend.h"
#include "overlay_golden.h"
#include "overlay_text.h"
#include "state/rewind_internal.h"

// Drives rewind the way a running game would: a presented frame is noted, then a poll at a safe
// point stores a snapshot and its thumbnail, or carries out a load chosen in the strip. The
// fixture switches rewind on through the environment and reads the kept ticks back as a list.
// Settings are resolved once and hold until shutdown, so tests that change them shut down first.
// Loads are judged by comparing the whole machine state, the recorded host calls and the remaining
// ticks.
class Rewind : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        cpu.pc = kPc;
        show_display(true);
    }

    // Rewind on with the given interval, configured (its line swallowed).
    void start(const char *interval = "1")
    {
        // Both variables must be set before the configure call, which resolves them. With the
        // default interval of 1, each frame() gives a capture, so tick numbers equal frame
        // numbers.
        setenv("PSX_REWIND", "1", 1);
        setenv("PSX_REWIND_INTERVAL", interval, 1);
        testing::internal::CaptureStdout();
        psx_rewind_configure(kBios, kEntry);
        testing::internal::GetCapturedStdout();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(psx_rewind_enabled(), 1);
    }

    // One presented frame and the safe point after it.
    void frame()
    {
        // Noting the frame makes a capture due and the poll takes it, so the order matters: polled
        // first, the capture would wait for the next frame's poll.
        psx_rewind_note_frame();
        rewind_poll(kPc);
    }

    // Lists the kept ticks from oldest to newest, since record 0 is the oldest.
    std::vector<uint32_t> ticks()
    {
        std::vector<uint32_t> t;
        for (uint32_t i = 0; i < psx_rewind_record_count(); i++)
            t.push_back(psx_rewind_record_tick(i));
        return t;
    }

    // Returns what configuring prints, which is an empty string when rewind stays off. Unlike
    // start(), it does not require rewind to be on.
    static std::string configure_line()
    {
        testing::internal::CaptureStdout();
        psx_rewind_configure(kBios, kEntry);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Rewind, SettingsAreClampedAndSnappedFromTheEnvironment)
{
    setenv("PSX_REWIND", "1", 1);
    // The seconds follow from depth times interval at 60 frames a second: 50 * 15 / 60 = 12.5.
    EXPECT_EQ(configure_line(), "korvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s) — F8 / View / L3\n");
    struct Case {
        const char *variable, *value;
        const char *expected; // fragment of the line
    };
    // Values snap to the nearest step, and a tie goes to the lower one: 6 lies midway between 4
    // and 8 and gives 4, 75 gives 50, but 76 gives 100. A value of -1 lands on the largest step.
    // The space that ends each fragment keeps "interval=1 " from matching "interval=15 ".
    const Case cases[] = {
        {"PSX_REWIND_INTERVAL", "0", "interval=1 "},    {"PSX_REWIND_INTERVAL", "2", "interval=1 "},
        {"PSX_REWIND_INTERVAL", "6", "interval=4 "},    {"PSX_REWIND_INTERVAL", "10", "interval=8 "},
        {"PSX_REWIND_INTERVAL", "13", "interval=12 "},  {"PSX_REWIND_INTERVAL", "14", "interval=15 "},
        {"PSX_REWIND_INTERVAL", "-1", "interval=15 "},  {"PSX_REWIND_FMV_INTERVAL", "0", "fmv=1 "},
        {"PSX_REWIND_FMV_INTERVAL", "17", "fmv=16 "},   {"PSX_REWIND_FMV_INTERVAL", "-1", "fmv=16 "},
        {"PSX_REWIND_DEPTH", "75", "depth=50 "},        {"PSX_REWIND_DEPTH", "76", "depth=100 "},
        {"PSX_REWIND_DEPTH", "175", "depth=150 "},      {"PSX_REWIND_DEPTH", "-1", "depth=200 "},
        {"PSX_REWIND_DEPTH", "3", "depth=50 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        // Without the shutdown the settings already resolved would stay in force and the new
        // variable would not be read.
        psx_rewind_shutdown();
        setenv(c.variable, c.value, 1);
        const std::string line = configure_line();
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        // Removed again so that each row is tested with its own variable alone.
        unsetenv(c.variable);
    }
}

TEST_F(Rewind, PreferencesApplyUnlessTheEnvironmentSaysOtherwise)
{
    psx_rewind_set_enabled(0);
    EXPECT_EQ(configure_line(), "");
    EXPECT_EQ(psx_rewind_enabled(), 0);

    psx_rewind_shutdown();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(6);
    psx_rewind_set_depth(120);
    // Preferences snap like the variables: 6 becomes 4, and 120 becomes 100, which is 20 away
    // where 150 is 30 away. The span is 100 * 4 / 60, or about 6.7 seconds.
    EXPECT_EQ(configure_line(), "korvane: rewind on (interval=4 fmv=4 depth=100 ~6.7s) — F8 / View / L3\n");

    psx_rewind_shutdown();
    // The environment says off and the preference says on; the empty line below shows that the
    // environment wins.
    setenv("PSX_REWIND", "0", 1);
    setenv("PSX_REWIND_INTERVAL", "8", 1);
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(4);
    EXPECT_EQ(configure_line(), "");
    // With the switch gone, the preference turns rewind on, yet the interval still comes from the
    // variable: 8, not the preferred 4.
    unsetenv("PSX_REWIND");
    psx_rewind_shutdown();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(4);
    EXPECT_NE(configure_line().find("interval=8 "), std::string::npos);
}

TEST_F(Rewind, MoviesAreCapturedAtTheShorterInterval)
{
    start("15");
    for (int i = 0; i < 17; i++)
        frame();
    // The first frame is captured at once and the next one 15 frames later, at 1 + 15 = 16.
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 16}));

    // Restarting also begins the count anew, which is why the second list starts at tick 1 again.
    psx_rewind_shutdown();
    start("15");
    gpu_write_gp1(0x08000011u); // 24-bit colour: a movie plays
    for (int i = 0; i < 12; i++)
        frame();
    // The default movie interval is 4, giving 1, 5 and 9; the next capture would fall on frame 13,
    // after the loop ends.
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 5, 9}));
}

TEST_F(Rewind, CapturesWaitForAUsableSafeResumePc)
{
    start();
    psx_rewind_note_frame();
    // This is the general exception vector, so with a hint of 0 neither source offers a place to
    // resume.
    cpu.pc = 0x80000080u;
    fake().safe = 1;
    EXPECT_EQ(rewind_poll(0), 0);     // nothing usable
    EXPECT_EQ(psx_rewind_capture_due(), 1);
    fake().safe = 0;
    EXPECT_EQ(rewind_poll(kPc), 0);   // usable but not safe
    EXPECT_EQ(psx_rewind_record_count(), 0u);
    // Made safe again, so that netplay is the only thing left holding the capture back.
    fake().safe = 1;
    fake().netplay = 1;
    rewind_poll(kPc);                 // never during netplay
    EXPECT_EQ(psx_rewind_record_count(), 0u);
    fake().netplay = 0;
    rewind_poll(kPc);
    // No further frame was noted, so the capture refused three times stayed due and is still
    // stored under tick 1.
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(psx_rewind_capture_due(), 0);
    uint64_t len = 0;
    const uint8_t *snap = rbe_snap_ring_peek(g_rewind.ring, 1, &len);
    ASSERT_NE(snap, nullptr);
    const Bytes container(snap, snap + len);
    // The offset steps over the header, 16 more bytes and 32 words of 4 bytes, 144 bytes past the
    // header in all. cpu.pc still holds the exception vector, so finding kPc here shows that the
    // hint was stored instead.
    EXPECT_EQ(get_u32(container, BOOT_STATE_HEADER_BYTES + 16 + 32 * 4), kPc) << "the snapshot resumes at the hint";
}

TEST_F(Rewind, TheFiftyFirstCaptureDropsTheOldestSnapshotAndThumbnail)
{
    start();
    for (int i = 0; i < 50; i++)
        frame();
    ASSERT_EQ(psx_rewind_record_count(), 50u);
    // The selection is an index and follows the newest record. It is 49 before and after the next
    // frame, although the tick behind it changes from 50 to 51.
    ASSERT_EQ(psx_rewind_selection(), 49);
    frame();
    EXPECT_EQ(psx_rewind_record_count(), 50u);
    EXPECT_EQ(psx_rewind_record_tick(0), 2u);
    EXPECT_EQ(psx_rewind_record_tick(49), 51u);
    EXPECT_EQ(psx_rewind_selection(), 49);
    // The ring must drop the same tick as the thumbnail list, because a load looks up its snapshot
    // by the tick of the selected record.
    EXPECT_EQ(rbe_snap_ring_count(g_rewind.ring), 50u);
    EXPECT_EQ(rbe_snap_ring_has(g_rewind.ring, 1), 0);
    EXPECT_EQ(rbe_snap_ring_has(g_rewind.ring, 51), 1);
}

TEST_F(Rewind, LoadingTheThirdNewestCutsNewerHistoryAndCountsOnFromIt)
{
    start();
    // Six entries, so that the index equals the tick; entry 0 stays empty.
    std::vector<Bytes> machine(6);
    for (uint32_t t = 1; t <= 5; t++) {
        // A different picture for each tick makes the five states distinguishable when they are
        // compared after the load.
        paint(100 + t);
        cpu.pc = kPc;
        // Saved just before the frame is captured, as the reference for what loading this tick
        // must restore.
        machine[t] = save_raw();
        frame();
    }
    ASSERT_EQ(ticks(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_selection(), 4);
    // Opening selected index 4, the newest; two steps back give index 2, which holds tick 3.
    EXPECT_EQ(psx_rewind_move(-2), 2);
    // Accepting only closes the strip and leaves the load pending; the next poll performs it.
    ASSERT_EQ(psx_rewind_accept(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // Clears the message shown on opening, so that only the load's own message is compared.
    fake().osd.clear();
    ASSERT_EQ(rewind_poll(kPc), 1);

    // The comparison includes the order, with the resume last, after the machine and the frontend
    // have been brought in line.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"cycles_resync", "interrupts_resync", "cdrom_accelerate",
                                                       "frontend_loaded", "resume_at"}));
    EXPECT_EQ(fake().osd, (std::vector<std::string>{"Rewind loaded 1200"}));
    EXPECT_EQ(save_raw(), machine[3]);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(psx_rewind_selection(), 2);
    EXPECT_EQ(rbe_snap_ring_count(g_rewind.ring), 3u);
    // Counting goes on from the loaded tick, so the next frame becomes a new tick 4 in place of
    // the one that was cut.
    EXPECT_EQ(psx_rewind_frame(), 3u);
    frame();
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// Where a capture resumes when the game's own PC is not usable: nowhere
// (the capture waits) rather than at the return address, which would skip
// the rest of the function, or at a check PC left from an earlier check.
TEST_F(Rewind, ACaptureResumesWhereTheGameStandsAndNeverAtTheReturnAddress)
{
    // Offered as the last and the compiled check PC in the final case, where nothing may be
    // captured from it.
    constexpr uint32_t kStale = 0x80014000u;
    // The return address is kPc + 0x40 in each row and never the expected result, so a capture
    // that used it would show.
    struct Case {
        const char *name;
        uint32_t hint, cpu_pc, ra, last, compiled;
        uint32_t resume_pc; // 0: nothing captured
    } cases[] = {
        {"the hint", kPc, 0x80015000u, kPc + 0x40, 0, 0, kPc},
        {"no hint: the transfer PC", 0, kPc, kPc + 0x40, 0, 0, kPc},
        {"no hint, the exception vector", 0, 0x80000080u, kPc + 0x40, 0, 0, 0},
        {"no hint, no transfer PC", 0, 0, kPc + 0x40, kStale, kStale, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty ring and a fresh count, because the checks rely on no records or
        // on tick 1.
        psx_rewind_shutdown();
        start();
        psx_rewind_note_frame();
        cpu.pc = c.cpu_pc;
        cpu.gpr[31] = c.ra;
        fake().last = c.last;
        fake().compiled = c.compiled;
        rewind_poll(c.hint);
        // Reset at once so that a stale check PC does not carry over into the next row.
        fake().last = fake().compiled = 0;
        if (c.resume_pc == 0) {
            EXPECT_EQ(psx_rewind_record_count(), 0u);
            EXPECT_EQ(psx_rewind_capture_due(), 1);
            continue;
        }
        uint64_t len = 0;
        const uint8_t *snap = rbe_snap_ring_peek(g_rewind.ring, 1, &len);
        ASSERT_NE(snap, nullptr);
        // The snapshot is prepared but not applied, which is enough to read the PC it would resume
        // at.
        ASSERT_EQ(boot_state_prepare_buffer(snap, (size_t)len, kBios, kEntry), 1);
        EXPECT_EQ(boot_state_staged_pc(), c.resume_pc);
        // Drops the staged snapshot before the next row prepares its own.
        boot_state_discard();
    }
}

// The snapshot is checked whole first, so a bad one changes nothing.
TEST_F(Rewind, SnapshotResumingInTheBiosVectorIsDroppedSilently)
{
    start();
    frame();
    // An address in the BIOS ROM, which a load must refuse to resume at.
    cpu.pc = 0xBFC00180u;
    uint8_t *bad = nullptr;
    size_t len = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &bad, &len), 1);
    ASSERT_EQ(rbe_snap_ring_store(g_rewind.ring, 1, bad, len), 1); // in place of tick 1's
    // Changes the machine after the bad snapshot was made, so that even a partly applied load
    // would differ from the reference taken below.
    paint(7);
    cpu.pc = kPc;
    const Bytes before = snapshot_with_cpu();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    fake().calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rewind_poll(kPc), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_EQ(snapshot_with_cpu(), before);
    // A refused load cuts no history: the record is still listed and can be chosen again below.
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1}));

    // Without the HLE scheduler a load says why and changes nothing.
    fake().hle = 0;
    // The ring still holds the bad snapshot, which was dropped silently before. Getting the
    // message now means that the scheduler is asked about first.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rewind_poll(kPc), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: rewind load needs HLE scheduler\n");
    EXPECT_EQ(snapshot_with_cpu(), before);
}

TEST_F(Rewind, ToggleSaysWhyItCannotOpenAndCountsNothingWhileOpen)
{
    // Nothing has been configured yet, so this toggle resolves the settings itself and finds
    // rewind off.
    EXPECT_EQ(psx_rewind_toggle(), 0);
    psx_rewind_shutdown(); // the settings were resolved (off) by that call
    start();
    fake().netplay = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    fake().netplay = 0;
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(fake().osd, (std::vector<std::string>{"Rewind is off — enable it in Settings 1800",
                                                     "Rewind off during netplay 1500", "Rewind (no snaps yet) 1200"}));
    // A frame noted while the strip is open neither advances the count nor makes a capture due.
    psx_rewind_note_frame();
    rewind_poll(kPc);
    EXPECT_EQ(psx_rewind_frame(), 0u);
    EXPECT_EQ(psx_rewind_record_count(), 0u);
    // Closing also answers 1: the result says that the toggle took effect, not that the strip is
    // now open.
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    frame();
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(fake().osd.back(), "Rewind 1200");
}

TEST_F(Rewind, HeldDirectionStepsAtOnceThenAfter280ThenEvery70Ms)
{
    start();
    for (int i = 0; i < 10; i++)
        frame();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // A step far past the oldest record stops at index 0.
    psx_rewind_move(-100);
    ASSERT_EQ(psx_rewind_selection(), 0);
    psx_rewind_nav_held(0, 0, 0, 0, 1000); // everything released since opening
    struct Step {
        uint64_t now;
        int right;
        int selection;
    };
    // A press moves at 1000, repeats at 1280 and then at 1350. The reading at 1500 comes 80 ms
    // after the next repeat was due, yet moves only one step, and the following one is counted
    // from there: 1569 is too early, 1570 moves.
    const Step steps[] = {
        {1000, 1, 1}, {1100, 1, 1}, {1279, 1, 1}, {1280, 1, 2}, {1349, 1, 2},
        {1350, 1, 3}, {1500, 1, 4}, {1569, 1, 4}, {1570, 1, 5}, {1600, 0, 5},
        {1700, 1, 6}, {1800, 1, 6}, // pressed again: at once, then 280 ms
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.now);
        psx_rewind_nav_held(0, s.right, 0, 0, s.now);
        EXPECT_EQ(psx_rewind_selection(), s.selection);
    }
    // A newly pressed direction acts at once and does not wait for the repeat time of the one
    // already held, so 6 becomes 5.
    psx_rewind_nav_held(1, 1, 0, 0, 1801); // left goes down while right is held
    EXPECT_EQ(psx_rewind_selection(), 5);
}

TEST_F(Rewind, InputsHeldAtOpeningActOnlyAfterRelease)
{
    start();
    for (int i = 0; i < 3; i++)
        frame();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The first reading says the strip is open: a key pressed after the line acts.
    testing::internal::CaptureStdout();
    // Left, accept and cancel are all down, yet the strip stays open with its selection at 2.
    psx_rewind_nav_held(1, 0, 1, 1, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: rewind strip open (3 snapshots)\n");
    EXPECT_EQ(psx_rewind_is_open(), 1);
    EXPECT_EQ(psx_rewind_selection(), 2);
    testing::internal::CaptureStdout();
    // One reading with everything released arms the inputs; the accept in the next reading then
    // counts as a new press.
    psx_rewind_nav_held(0, 0, 0, 0, 20);
    psx_rewind_nav_held(0, 0, 1, 0, 30);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "once per opening";
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(g_rewind.load_pending, 1);
    // The pending load names the tick of the selected record: index 2 of ticks 1, 2 and 3.
    EXPECT_EQ(g_rewind.load_tick, 3u);

    ASSERT_EQ(psx_rewind_toggle(), 1);
    testing::internal::CaptureStdout();
    psx_rewind_nav_held(0, 0, 0, 1, 40); // cancel held since opening
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: rewind strip open (3 snapshots)\n");
    EXPECT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_nav_held(0, 0, 0, 0, 50);
    psx_rewind_nav_held(0, 0, 1, 1, 60); // cancel wins
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(Rewind, StripSlidesInOver180MsAndOut)
{
    start();
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    // The output pointers may be null, which allows asking only whether there is an image.
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0); // not slid in yet
    psx_rewind_present_tick(0);                                        // the clock reads 0: start at 1
    // 90 of 180 ms have passed since the start at 1, so t = 0.5, and 1 - (1 - t)^2 gives 0.75.
    psx_rewind_present_tick(91);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    int w = 0, h = 0;
    const uint32_t *px = nullptr;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    psx_rewind_present_tick(182);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    ASSERT_EQ(psx_rewind_cancel(), 1);
    // The strip already counts as closed although it is still fully visible, so a second cancel
    // has nothing to do.
    EXPECT_EQ(psx_rewind_cancel(), 0);
    // The first tick after closing sets the start of the slide out; the time between 182 and 1000
    // does not count.
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1045);
    // 45 of 180 ms is t = 0.25, and the same curve gives 1 - 0.75^2 = 0.4375 of the way out.
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f - 0.4375f);
    psx_rewind_present_tick(1181);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    // px held an image before this call, so null here shows that the call clears it when there is
    // nothing to draw.
    EXPECT_EQ(px, nullptr);
}

TEST_F(Rewind, StripShowsTheSelectionLargeBetweenItsNeighbours)
{
    start();
    for (uint32_t seed = 1; seed <= 4; seed++) {
        std::vector<uint16_t> vram(1024 * 512);
        // Red and green ramps scale with the seed and blue is 6, 12, 18 or 24, within its 5 bits,
        // so the four thumbnails differ from one another.
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++)
                vram[y * 1024 + x] = (uint16_t)(((x * seed / 8) & 31) | ((y * seed / 8) & 31) << 5 | (seed * 6) << 10);
        gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
        frame();
    }
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // From index 3 to index 1, which the heading shows as "2 / 4" with tick 2.
    psx_rewind_move(-2); // record 2 of 4 (tick 2)
    psx_rewind_present_tick(1);
    // Far beyond the 180 ms slide, so the strip is at rest and the pixel positions below are
    // fixed.
    psx_rewind_present_tick(400);
    OverlayImage img{nullptr, 0, 0};
    ASSERT_EQ(psx_rewind_overlay_image(&img.pixels, &img.width, &img.height), 1);

    EXPECT_TRUE(text_at(img, 12, 8, "REWIND", 0xFFFFD24Du));
    EXPECT_TRUE(text_at(img, 120, 8, "2 / 4   F2", 0xFFE8E8E8u));
    EXPECT_TRUE(text_at(img, 36, 159, "SEEK", 0xFFE2E5EBu));
    EXPECT_TRUE(text_at(img, 240, 159, "CLOSE", 0xFFE2E5EBu));
    EXPECT_TRUE(text_at(img, 512, 159, "F8 MENU", 0xFFAAAAAAu));
    EXPECT_EQ(img.at(5, 60), 0xE0101218u);             // translucent background
    EXPECT_EQ(img.at(257, 17), 0xFFFFD24Du);           // the selection's 3-pixel frame
    EXPECT_EQ(img.at(259, 19), 0xFFFFD24Du);
    EXPECT_EQ(img.at(260 - 106 - 1, 27), 0xFF3A3A3Au); // the older neighbour's frame
    // Neighbours are 106 pixels apart, and those to the right sit 24 further out to make room for
    // the larger selection. The -1 picks the frame column just left of each picture: x = 389 here
    // and 495 for the next.
    EXPECT_EQ(img.at(260 + 106 + 24 - 1, 27), 0xFF3A3A3Au);
    EXPECT_EQ(img.at(260 + 2 * 106 + 24 - 1, 27), 0xFF3A3A3Au);
    EXPECT_EQ(img.at(225, 163), 0xFF171B25u);          // the Circle glyph's hole
    EXPECT_EQ(img.at(232, 163), 0xFFFF6B6Bu);
    const RewindThumb &sel = g_rewind.thumbs[1];
    // Checks the bottom right pixel of the 120 x 90 picture, scaled from 128 x 96 with fractions
    // cut: row 89 * 96 / 90 = 94 and column 119 * 128 / 120 = 126.
    EXPECT_EQ(img.at(260 + 119, 20 + 89), sel.pixels[(89 * 96 / 90) * 128 + 119 * 128 / 120]);
    // Compares colours only, so the translucency of the background is covered by the pixel check
    // above, not by the golden.
    expect_matches_golden(img.pixels, 640, 176, "rewind_strip.png");

    // Shutting down discards the four records, so the strip opens empty and shows its notice where
    // the position text was.
    psx_rewind_shutdown();
    start();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(1);
    psx_rewind_present_tick(400);
    ASSERT_EQ(psx_rewind_overlay_image(&img.pixels, &img.width, &img.height), 1);
    EXPECT_TRUE(text_at(img, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u));
}
