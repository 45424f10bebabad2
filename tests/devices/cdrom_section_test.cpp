/* Tests of the CD-ROM savestate section: its size, a save/load/save round
** trip, waits kept relative to the cycle count, the post-load boost, the lid
** after a load, and crafted sections refused without a change. */
#include "cdrom_harness.h"

#include "devices/cdrom_section.h"

#include "debug/hooks.h"

#include <cstring>

using namespace cdrom_harness;

namespace {

std::vector<uint8_t> save()
{
    std::vector<uint8_t> buf(cdrom_snapshot_bytes(), 0xCC);
    cdrom_snapshot_write(buf.data());
    return buf;
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class CdromSection : public CdromTest {
protected:
    /* What reads and moves the restored positions: GetlocL, GetlocP, Play
    ** and Pause, each answered and acknowledged. */
    static void issue_position_commands()
    {
        for (uint8_t code : {0x10, 0x11, 0x03, 0x09}) {
            ack();
            cmd(code);
            run_for(20000);
            response();
        }
        ack();
    }

    void TearDown() override
    {
        s_frame_count = 0;
        unsetenv("PSX_POST_LOAD_PROBE");
        CdromTest::TearDown();
    }

    /* A disc mid-read: three sectors in, the last one half taken by the
    ** data port, the next one on its way. */
    void start_mid_read()
    {
        mount(data_disc());
        exec(0x02, msf_params(20));
        exec(0x06);
        for (int i = 0; i < 3; i++) {
            ASSERT_NE(run_until_flag(), UINT64_MAX);
            take();
        }
        set_request(0x80);
        for (int i = 0; i < 1000; i++)
            cdrom_read(0x1F801802u);
        run_for(100000);
    }
};

TEST_F(CdromSection, SizeIsFixedAndOtherLengthsAreRefused)
{
    EXPECT_EQ(cdrom_snapshot_bytes(), 4935u);
    start_mid_read();
    std::vector<uint8_t> good = save();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const uint8_t before_stat = g_cdrom.stat_reg;
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 4934), 0);
    EXPECT_EQ(cdrom_snapshot_read(longer.data(), 4936), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, 4935), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 0), 0);
    EXPECT_EQ(save(), good);
    EXPECT_EQ(g_cdrom.stat_reg, before_stat);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 4935), 1);
}

TEST_F(CdromSection, SaveLoadSaveIsByteIdenticalAndTheReadContinues)
{
    start_mid_read();
    std::vector<uint8_t> first = save();
    ASSERT_EQ(get_u32(first, 2405), 1000u);       /* read position */
    ASSERT_EQ(get_u32(first, 2413), 2048u);       /* slot size */
    ASSERT_EQ(get_u32(first, 4803), 1u);          /* reading */
    const uint8_t next_byte = g_cdrom.ring[g_cdrom.ring_read].data[1000];

    ASSERT_EQ(cdrom_snapshot_read(first.data(), static_cast<uint32_t>(first.size())), 1);
    EXPECT_EQ(save(), first);
    EXPECT_EQ(g_cdrom.ring_read, 0);              /* the saved slot came back as slot 0 */
    EXPECT_EQ(cdrom_read(0x1F801802u), next_byte);

    /* The stream goes on: the next sector arrives as INT1. */
    ASSERT_NE(run_until_flag(), UINT64_MAX);
    EXPECT_EQ(flag(), 1);
}

TEST_F(CdromSection, HostFrameCountDoesNotReachTheBytes)
{
    start_mid_read();
    s_frame_count = 10;
    std::vector<uint8_t> a = save();
    s_frame_count = 9999;
    g_cdrom.last_sector_frame = 9999;
    EXPECT_EQ(save(), a);
    EXPECT_EQ(get_u32(a, 4781), 0u);
}

TEST_F(CdromSection, PendingSeekKeepsItsRemainingWaitAndTheBoostShortensIt)
{
    mount(data_disc(2000));
    exec(0x02, msf_params(1500)); /* far from sector 0: a long seek */
    exec(0x15);
    ASSERT_TRUE(g_cdrom.pending_active);
    const uint64_t remaining = g_cdrom.pending_due - psx_cycle_count;
    ASSERT_GT(remaining, 1000000u);
    run_for(remaining - 1000000);
    std::vector<uint8_t> state = save();

    /* Restored at another cycle count: the completion is still 1,000,000 away. */
    psx_cycle_count += 123457;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
    EXPECT_EQ(run_until_flag(), 1000000u);
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(take()[0] & 0x40, 0); /* no longer seeking */

    /* The same state with the post-load boost. */
    psx_cycle_count += 5000000;
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    uint64_t elapsed = run_until_flag();
    EXPECT_LE(elapsed, 4096u);
    EXPECT_EQ(flag(), 2);
}

TEST_F(CdromSection, BoostShortensDataReadsButNotXaStreams)
{
    for (bool xa : {false, true}) {
        SCOPED_TRACE(xa ? "XA stream" : "data read");
        cdrom_shutdown();
        start_mid_read();
        g_cdrom.read_delay = 400000;
        g_cdrom.xa_stream_active = xa ? 1 : 0;
        g_cdrom.irq_present_due = psx_cycle_count + 100000;
        std::vector<uint8_t> state = save();
        ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
        cdrom_accelerate_after_savestate();
        EXPECT_EQ(g_cdrom.read_delay, xa ? 400000 : 4096);
        EXPECT_EQ(g_cdrom.irq_present_due, psx_cycle_count + 4096);

        /* The per-vblank boost keeps capping for 180 frames, then stops. */
        for (int i = 0; i < 180; i++)
            cdrom_savestate_boost_vblank();
        EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
        EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
        g_cdrom.read_delay = 400000;
        cdrom_savestate_boost_vblank();
        EXPECT_EQ(g_cdrom.read_delay, 400000);
    }
}

TEST_F(CdromSection, VerboseBoostNamesWhatItClamped)
{
    mount(data_disc(2000));
    exec(0x02, msf_params(1500));
    exec(0x15);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    ::testing::internal::CaptureStderr();
    cdrom_accelerate_after_savestate();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cdrom: savestate clamped pending cmd=0x15 delay "), std::string::npos) << err;
    EXPECT_NE(err.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n"), std::string::npos);
}

TEST_F(CdromSection, StateSavedWithTheLidOpenRestoresItClosingTwoSecondsLater)
{
    mount(data_disc());
    std::vector<uint8_t> state = save();
    state[1] = 0x11; /* stat_reg: shell open, error */
    ASSERT_EQ(cdrom_snapshot_read(state.data(), static_cast<uint32_t>(state.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(g_cdrom.lid_close_cycle, psx_cycle_count + 67737600u);
    run_for(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST_F(CdromSection, CraftedSectionsAreRefusedAndChangeNothing)
{
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool is_byte;
    };
    const Case cases[] = {
        {"response count 200", 61, 200, false},
        {"parameter count -5", 37, static_cast<uint32_t>(-5), false},
        {"parameter count 17", 37, 17, false},
        {"response read past the count", 57, 9, false},
        {"index register 4", 0, 4, true},
        {"interrupt flag 7", 4, 7, true},
        {"slot read position past its size", 2405, 3000, false},
        {"slot size 3000", 2413, 3000, false},
        {"slot size 100", 2413, 100, false},
        {"last sector size 5000", 4761, 5000, false},
        {"last sector size -1", 4761, 0xFFFFFFFFu, false},
        {"instant rate 0", 4891, 0, false},
        {"queued parameter count 40", 4925, 40, false},
        {"XA history beyond 16 bits", 4864, 0x7FFFFFFFu, false},
        {"read minute past any disc", 4807, 0x3C000002u, false},
        {"negative read sector", 4815, static_cast<uint32_t>(-1), false},
        {"XA history below -32768", 4872, static_cast<uint32_t>(-40000), false},
        /* Positions: GetlocL, GetlocP and CD-DA play add to them. */
        {"last sector LBA past the drive's reach", 4757, 0x7FFFFFFFu, false},
        {"last sector LBA before 00:00:00", 4757, static_cast<uint32_t>(-151), false},
        {"Setloc LBA past the drive's reach", 4795, 0x7FFFFFF0u, false},
        {"CD-DA LBA past the drive's reach", 4836, 0xFFFFFF80u, false},
        {"CD-DA track 100", 4832, 100, false},
        {"CD-DA track -1", 4832, 0xFFFFFFFFu, false},
    };
    start_mid_read();
    const std::vector<uint8_t> before = save();
    ASSERT_EQ(get_u32(before, 61), 1u); /* one status byte, already read */
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = before;
        if (c.is_byte)
            bad[c.offset] = static_cast<uint8_t>(c.value);
        else
            put_u32(bad, c.offset, c.value);
        psx_cycle_count += 777;
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        psx_cycle_count -= 777;
        EXPECT_EQ(save(), before);
    }
    /* A crafted response count that was refused cannot be read past. */
    for (int i = 0; i < 40; i++)
        cdrom_read(0x1F801801u);
}

/* The positions a restore accepts at the edges of the drive's reach answer
** GetlocL, GetlocP, Play and Pause and play CD-DA without an overflow. */
TEST_F(CdromSection, PositionsAtTheEdgeOfReachAnswerCommands)
{
    start_mid_read();
    const std::vector<uint8_t> good = save();
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"last sector at the far edge", 4757, static_cast<uint32_t>(CDROM_LBA_MAX)},
        {"last sector at 00:00:00", 4757, static_cast<uint32_t>(CDROM_LBA_MIN)},
        {"Setloc at the far edge", 4795, static_cast<uint32_t>(CDROM_LBA_MAX)},
        {"CD-DA one past the far edge", 4836, static_cast<uint32_t>(CDROM_LBA_MAX) + 1},
        {"CD-DA track 99", 4832, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> edge = good;
        put_u32(edge, c.offset, c.value);
        put_u32(edge, 4828, 1); /* CD-DA playing */
        ASSERT_EQ(cdrom_snapshot_read(edge.data(), static_cast<uint32_t>(edge.size())), 1);
        issue_position_commands();
        run_for(2000000);
    }
}

/* Any section the restore accepts leaves a controller that runs: random
** changes to the fields (outside the two sector buffers) never reach
** undefined behaviour while the guest keeps reading. */
TEST_F(CdromSection, AcceptedMutatedSectionsKeepTheControllerSound)
{
    start_mid_read();
    const std::vector<uint8_t> good = save();
    uint32_t x = 4242;
    auto next = [&]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 150; round++) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 3; k++) {
            size_t at = next() % (good.size() - 2405 - 2340);
            at = at < 65 ? at : at + 2340;                /* skip the slot data */
            at = at < 2417 ? at : at + 2340;              /* and the last sector */
            if (at >= bad.size())
                at = bad.size() - 1;
            bad[at] = static_cast<uint8_t>(next());
        }
        if (!cdrom_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())))
            continue;
        accepted++;
        issue_position_commands();
        set_request(0x80);
        for (int i = 0; i < 64; i++) {
            cdrom_read(0x1F801801u);
            cdrom_read(0x1F801802u);
        }
        if (cdrom_dma_ready())
            cdrom_dma_read();
        ack();
        run_for(1000000);
        ASSERT_EQ(cdrom_snapshot_read(good.data(), static_cast<uint32_t>(good.size())), 1);
    }
    EXPECT_GT(accepted, 20);
}

} // namespace
