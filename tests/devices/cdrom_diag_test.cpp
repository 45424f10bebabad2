/* Tests of the CD-ROM diagnostics: the trace ring's wrap, the command and
** sector histories, the last-sector copy, timing statistics, read bursts
** and the simulated disc change. */
#include "cdrom_harness.h"

#include "devices/cdrom_diag.h"

#include "debug/hooks.h"

#include <cstring>
#include <string>

using namespace cdrom_harness;

namespace {

// Checks the records the CD-ROM controller keeps of its own activity: port trace, command and
// sector histories, last sector, timing figures and read bursts. read_sectors() produces real
// reads through the ports, and the tests then fetch the records through the diagnostic calls and
// compare them with the disc image or with known cycle counts. Burst tests set s_frame_count by
// hand as their clock, and TearDown() puts it back to zero so that later tests do not inherit it.
class CdromDiag : public CdromTest {
protected:
    void TearDown() override
    {
        s_frame_count = 0;
        CdromTest::TearDown();
    }

    /* ReadN from lba until `count` sectors were acknowledged. */
    void read_sectors(uint32_t lba, int count, uint64_t hold_cycles = 0)
    {
        // Setloc must come first, since ReadN starts from the position it stored.
        exec(0x02, msf_params(lba));
        exec(0x06);
        for (int i = 0; i < count; i++) {
            // A failed ASSERT here leaves only this helper, not the test that called it.
            ASSERT_NE(run_until_flag(), UINT64_MAX);
            ASSERT_EQ(flag(), 1);
            // Keeps INT1 flagged for a while. With 0 the sector is acknowledged before the
            // 5,000-cycle interrupt delay has run, so its interrupt is not raised.
            run_for(hold_cycles);
            take();
        }
    }

    std::string stats()
    {
        char buf[2048];
        int n = cdrom_timing_stats_json(buf, sizeof buf);
        EXPECT_GT(n, 0);
        // A length below the buffer size shows that the text was not cut off.
        EXPECT_LT(n, static_cast<int>(sizeof buf));
        return buf;
    }
};

TEST_F(CdromDiag, TraceRingWrapsAndKeepsCounting)
{
    cdrom_debug_clear_trace();
    // The ring holds 65,536 records, so the 65,537 writes numbered 0 to 65,536 go round once:
    // number 65,536 lands in slot 0, while slot 1 still holds number 1.
    for (uint32_t i = 0; i < 65537; i++)
        cdrom_write(0x1F801800u, i & 1);
    const CdromTraceEntry* ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, 65536u); /* record 0 was overwritten by the newest */
    EXPECT_EQ(ring[0].kind, 'W');
    EXPECT_EQ(ring[0].address, 0x1F801800u);
    EXPECT_EQ(ring[1].seq, 1u);
    // Without a pointer to fill, the call still returns the running count, which goes on past the
    // ring's size.
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 65537u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromDiag, CommandAndSectorHistoriesRecordWhatHappened)
{
    const Bytes image = data_disc();
    mount(image);
    read_sectors(20, 2);
    const CdromCommandHistoryEntry* cmds = nullptr;
    ASSERT_EQ(cdrom_debug_get_command_history(&cmds), 2u);
    EXPECT_EQ(cmds[0].kind, 'C');
    EXPECT_EQ(cmds[0].code, 0x02);
    EXPECT_EQ(cmds[0].param_count, 3);
    EXPECT_EQ(std::vector<uint8_t>(cmds[0].params, cmds[0].params + 3), msf_params(20));
    EXPECT_EQ(cmds[0].params[3], 0);
    EXPECT_EQ(cmds[1].code, 0x06);

    /* A command written while an interrupt is flagged is queued. */
    exec(0x01);
    // cmd() leaves its INT3 flagged, unlike exec(), so the Setmode that follows has to queue.
    cmd(0x01);
    cmd(0x0E, {0x80});
    // Setloc, ReadN, two Getstats and the queued Setmode make five entries; a command is recorded
    // when it is queued, not only when it runs.
    ASSERT_EQ(cdrom_debug_get_command_history(&cmds), 5u);
    EXPECT_EQ(cmds[4].kind, 'Q');
    EXPECT_EQ(cmds[4].code, 0x0E);
    EXPECT_EQ(cmds[4].param_count, 1);
    EXPECT_EQ(cmds[4].params[0], 0x80);

    const CdromSectorHistoryEntry* sectors = nullptr;
    ASSERT_GE(cdrom_debug_get_sector_history(&sectors), 2u);
    EXPECT_EQ(sectors[0].lba, 20);
    EXPECT_EQ(sectors[0].size_bytes, 2048);
    EXPECT_EQ(sectors[0].delivered, 1);
    EXPECT_EQ(sectors[0].captured_bytes, 128);
    // A raw sector is 2,352 bytes and its user data starts after 12 sync, 4 header and 8 subheader
    // bytes, so sector 20's data begins at 20 * 2352 + 24 = 47,064. The history keeps the first
    // 128 bytes of it.
    EXPECT_EQ(0, std::memcmp(sectors[0].data, image.data() + 20 * 2352 + 24, 128));
    EXPECT_EQ(sectors[1].lba, 21);

    /* A new mount clears them. */
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST_F(CdromDiag, LastSectorCopyStopsAtTheSectorEnd)
{
    const Bytes image = data_disc();
    mount(image);
    uint8_t buf[200];
    CdromLastSectorInfo info;
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, buf, &info), 0u); /* nothing read yet */
    // An lba of -1 marks that no sector has been read, as 0 is a valid sector.
    EXPECT_EQ(info.lba, -1);

    read_sectors(20, 1);
    const uint8_t* user = image.data() + 20 * 2352 + 24;
    struct Case {
        uint32_t offset, length, copied;
    };
    // Copies are cut at byte 2,048: from offset 2,040 only 8 of the 100 bytes remain, and from
    // 2,048 none. Offset 0xFFFFFFFF plus 10 would wrap to 9 in 32 bits, so a bounds check on that
    // sum would wrongly accept it.
    const Case cases[] = {{2040, 100, 8}, {0, 100, 100}, {2047, 1, 1}, {2048, 10, 0}, {0xFFFFFFFFu, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::memset(buf, 0, sizeof buf);
        ASSERT_EQ(cdrom_debug_copy_last_sector(c.offset, c.length, buf, &info), c.copied);
        // With nothing copied there is nothing to compare, and the offset may point outside the
        // image.
        if (c.copied) {
            EXPECT_EQ(0, std::memcmp(buf, user + c.offset, c.copied));
        }
    }
    EXPECT_EQ(info.lba, 20);
    EXPECT_EQ(info.size_bytes, 2048);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, nullptr, &info), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, buf, nullptr), 10u);
}

TEST_F(CdromDiag, TimingStatisticsStartAtZeroAndCountDataSectors)
{
    mount(data_disc());
    cdrom_timing_reset();
    std::string empty = stats();
    EXPECT_NE(empty.find("\"records\":0,"), std::string::npos) << empty;
    EXPECT_NE(empty.find("\"data_sectors\":0,"), std::string::npos);
    EXPECT_NE(empty.find("\"data_span_cycles\":0,"), std::string::npos);
    EXPECT_NE(empty.find("\"late_bins\":[0,0,0,0,0]"), std::string::npos);
    EXPECT_EQ(empty.front(), '"'); /* no braces: the debug server wraps it */

    // Holding each sector for 6,000 cycles lets the 5,000-cycle delay finish before the
    // acknowledge, so all three interrupts count as exposed.
    read_sectors(20, 3, 6000); /* each INT1 is raised 5,000 cycles after its flag */
    std::string s = stats();
    EXPECT_NE(s.find("\"stream_starts\":1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"data_sectors\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"schedule_exact\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"irq_armed\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"intc_exposed\":3,\"exposure_delay_avg\":5000,"), std::string::npos) << s;
    /* From the first sector's deadline to the third sector: two periods. */
    EXPECT_NE(s.find("\"data_span_cycles\":903168,"), std::string::npos) << s;
    // The same number as the data span but a different measure: the time from ReadN to its first
    // sector, which is also two periods of 451,584 cycles.
    EXPECT_NE(s.find("\"read_start_count\":1,\"read_start_cycles\":903168,"), std::string::npos) << s;

    CdromTimingRecord r;
    uint64_t total = cdrom_timing_total();
    // Records are addressed by running number, so total - 1 is the newest, here the third sector
    // from 20, which is 22. The number total does not exist yet and gives 0.
    ASSERT_EQ(cdrom_timing_record(total - 1, &r), 1);
    EXPECT_EQ(r.lba, 22);
    EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_FLAGGED | CDROM_TIMING_EXPOSED);
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
    char tiny[4];
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
    EXPECT_EQ(cdrom_timing_stats_json(tiny, 0), 1);
}

TEST_F(CdromDiag, BurstEndsAfterThirtyQuietFrames)
{
    mount(data_disc());
    cdrom_set_game_speed(0);
    cdrom_notify_game_started();
    // Frames do not advance by themselves here, so all sectors of one read_sectors() call fall in
    // the same frame.
    s_frame_count = 100;
    read_sectors(20, 2);
    s_frame_count = 130; /* 30 frames later: still the same burst */
    read_sectors(30, 1);
    // 161 - 130 = 31 frames since the last sector passes the limit of 30. The gap counts from the
    // burst's last sector, not its first, so the older burst keeps 2 + 1 = 3 sectors over frames
    // 100 to 130.
    s_frame_count = 161; /* 31 frames later: a new one */
    read_sectors(40, 3);
    CdromBurst b[8];
    ASSERT_EQ(cdrom_get_bursts(b, 8), 2);
    EXPECT_EQ(cdrom_get_burst_total(), 2u);
    EXPECT_EQ(b[0].first_frame, 161u);            /* newest first */
    EXPECT_EQ(b[0].sectors, 3u);
    EXPECT_EQ(b[1].first_frame, 100u);
    EXPECT_EQ(b[1].last_frame, 130u);
    EXPECT_EQ(b[1].sectors, 3u);
    EXPECT_EQ(b[1].sectors_per_frame, 32u);
    EXPECT_EQ(b[1].divisor, 0u);
    EXPECT_LE(b[1].start_ms, b[0].last_ms);
    // The second argument caps how many bursts are returned.
    EXPECT_EQ(cdrom_get_bursts(b, 1), 1);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
}

TEST_F(CdromDiag, ReinsertWhileInt3IsFlaggedDeliversTheLidInterruptAfterTheAcknowledge)
{
    mount(data_disc());
    cmd(0x01); /* GetStat: INT3 stays flagged */
    ASSERT_EQ(flag(), 3);
    debug_force_cd_reinsert();
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), std::vector<uint8_t>({0x02}));
    ack();
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(take(), std::vector<uint8_t>({0x11, 0x08}));

    const CdromTraceEntry* ring = nullptr;
    uint64_t n = cdrom_debug_get_trace(&ring);
    bool found = false;
    // Looks for the trace record that carries the lid's two-second delay, 67,737,600 cycles. Using
    // the count as the end index works only while the ring has not wrapped.
    for (uint64_t i = 0; i < n; i++)
        found |= ring[i].kind == 'O' && ring[i].value == 67737600u;
    EXPECT_TRUE(found);

    // Stops 10,000 cycles short of the closing time, where the lid must still be open; the 20,000
    // cycles after it go past that point.
    run_for(67737600 - 10000);
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x11}));
    run_for(20000);
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x12})); /* closed; the shell-open bit reported once */
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x02}));
}

TEST_F(CdromDiag, SnapshotAndWarmRouteText)
{
    mount(data_disc());
    exec(0x0E, {0x80});
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    // A null target must be accepted; the call passes if it returns.
    cdrom_debug_snapshot(nullptr);
    EXPECT_EQ(snap.mode_reg, 0x80);
    EXPECT_EQ(snap.disc_ready, 1);
    EXPECT_EQ(snap.last_sector_lba, -1);
    // The snapshot's trace number equals the running trace count, so a snapshot can be matched to
    // its place in the trace.
    EXPECT_EQ(snap.trace_seq, cdrom_debug_get_trace(nullptr));

    char buf[512];
    cdrom_warm_route_stats_json(buf, sizeof buf);
    // Before a route is registered the counters are 0, and -1 stands for no active route and no
    // arming sector.
    EXPECT_STREQ(buf,
                 "\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,\"active_route\":-1,"
                 "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0,\"matches\":0,\"mismatches\":0,"
                 "\"sectors\":0,\"consumer_waits\":0,\"consumer_wait_cycles\":0");
    const int32_t lbas[] = {100, 120};
    // Registers a route of two sectors, armed at sector 90, with rate 8. Registering alone does
    // not start it: active_route stays -1 and next_entry 0.
    cdrom_register_warm_route(90, lbas, 2, 8);
    cdrom_warm_route_stats_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"routes\":1,\"active_route\":-1,\"arm_lba\":90,\"route_entries\":2,"
                                    "\"next_entry\":0,\"rate\":8,"),
              std::string::npos)
        << buf;
}

} // namespace
