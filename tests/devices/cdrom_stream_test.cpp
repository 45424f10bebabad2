/* Tests of the CD-ROM read streams: sector timing in every speed mode, the
** pended and held data-ready interrupts, the ring as the data port and
** DMA read it, and the warm-route tracker. */
#include "cdrom_harness.h"

#include "debug/hooks.h"
#include "devices/iso_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace cdrom_harness;

namespace {

// Drives read streams through the controller's ports and compares the exact guest cycles at which
// interrupts come up, then the bytes that the data port and DMA hand over. The usual path is
// Setloc (0x02), ReadN (0x06), run_until_flag, take, then request bit 0x80 and a drain of the
// slot. Only run_until_flag and run_for move the cycle counter, so commands and acknowledges cost
// no cycles and the expected waits can be exact. Controller state is the global g_cdrom, so tests
// that loop over discs or modes shut it down and mount again for each case.
class CdromStream : public CdromTest {
protected:
    /* Starts ReadN at lba; returns the cycles to the first INT1 and the two
    ** periods after it, acknowledging each at once. */
    std::vector<uint64_t> sector_times(uint32_t lba, int count = 3)
    {
        exec(0x02, msf_params(lba));
        exec(0x06);
        std::vector<uint64_t> t;
        for (int i = 0; i < count; i++) {
            // The count restarts at each call, and take() moves no cycles, so entry 0 is the delay
            // from ReadN and the later entries are full sector periods.
            t.push_back(run_until_flag());
            EXPECT_EQ(flag(), 1);
            take();
        }
        return t;
    }
};

TEST_F(CdromStream, SectorTimingInEverySpeedMode)
{
    struct Case {
        const char* what;
        uint8_t mode;
        int32_t game_divisor;
        bool game_started;
        int32_t instant_rate;
        uint64_t first, period;
    };
    // One sector at single speed takes 33,868,800 / 75 = 451,584 cycles, and the first one takes
    // two periods. Divisor 4 gives 451,584 / 4 = 112,896. Divisor 0 selects instant reading, where
    // a sector takes 564,480 / budget: 17,640 for 32. For 4096 that would be 137, so the floor of
    // 500 applies, and the first delay is no longer than the rest.
    const Case cases[] = {
        {"single speed", 0x00, 1, false, 32, 903168, 451584},
        {"double speed", 0x80, 1, false, 32, 451584, 225792},
        {"divisor 4 before the game starts", 0x00, 4, false, 32, 903168, 451584},
        {"divisor 4 after the game started", 0x00, 4, true, 32, 225792, 112896},
        {"divisor 4 at double speed", 0x80, 4, true, 32, 112896, 56448},
        {"instant, budget 32", 0x00, 0, true, 32, 17640, 17640},
        {"instant, budget 4096 hits the floor", 0x00, 0, true, 4096, 500, 500},
        {"XA mode ignores the divisor", 0x40, 4, true, 32, 903168, 451584},
        {"XA filter ignores the divisor", 0x08, 0, true, 32, 903168, 451584},
    };
    for (const Case& c : cases) {
        cdrom_shutdown();
        mount(data_disc(), std::string(c.what) + ".bin");
        cdrom_set_game_speed(c.game_divisor);
        cdrom_set_instant_rate(c.instant_rate);
        if (c.game_started)
            cdrom_notify_game_started();
        // Setmode has to come before the ReadN inside sector_times, so that the first delay is
        // already measured in this mode.
        exec(0x0E, {c.mode});
        std::vector<uint64_t> t = sector_times(20);
        EXPECT_EQ(t, std::vector<uint64_t>({c.first, c.period, c.period})) << c.what;
    }
}

TEST_F(CdromStream, InstantRateIsClamped)
{
    // The accepted range is 1 to 4096; zero and negative rates become 1, which also keeps the rate
    // usable as a divisor.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {4096, 4096}, {5000, 4096}};
    for (auto [in, out] : cases) {
        cdrom_set_instant_rate(in);
        EXPECT_EQ(cdrom_get_instant_rate(), out) << in;
    }
}

TEST_F(CdromStream, UnacknowledgedSectorIsPendedAndPresentedAfterTheAcknowledge)
{
    mount(data_disc());
    exec(0x02, msf_params(20));
    exec(0x06);
    ASSERT_EQ(run_until_flag(), 903168u);
    run_for(451584);                              /* sector 21 arrives while INT1 is flagged */
    EXPECT_EQ(g_cdrom.pending_dataready, 1);
    EXPECT_EQ(g_cdrom.last_sector_lba, 21);
    run_for(451584);                              /* sector 22 replaces the pended one */
    // Only one data-ready interrupt can wait behind a flagged one, so sector 22 takes the place of
    // sector 21 and the loss is counted.
    EXPECT_EQ(g_cdrom.int1_lost, 1u);
    ack();
    // The acknowledge clears the flag first; the pended INT1 does not show in the same instant but
    // 500 cycles later.
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(run_until_flag(), 500u) << "the pended INT1 follows the acknowledge";
    EXPECT_EQ(flag(), 1);
}

TEST_F(CdromStream, AcceleratedStreamWaitsAtMostOneSectorTimeForTheGuest)
{
    mount(data_disc());
    cdrom_set_game_speed(4);
    cdrom_notify_game_started();
    exec(0x02, msf_params(20));
    exec(0x06);
    ASSERT_EQ(run_until_flag(), 225792u);
    /* INT1 left flagged: the next sector (due in 112,896) is held for up to
    ** 451,584 cycles of waiting, then read and pended. */
    run_for(451584 + 112896 - 16384);
    // The run so far is 451,584 + 112,896 - 16,384 = 548,096 cycles, one step short of the end of
    // the hold, so sector 20 must still be the last one read.
    EXPECT_EQ(g_cdrom.last_sector_lba, 20);
    // run_for moves in steps of up to 16,384 cycles, so the end of the hold is only known to
    // within a step. Two steps reach 580,864, one step past the 564,480 at which the sector is
    // due.
    run_for(2 * 16384);
    EXPECT_EQ(g_cdrom.last_sector_lba, 21);
    EXPECT_EQ(g_cdrom.pending_dataready, 1);
}

TEST_F(CdromStream, SectorArrivingDuringADmaRefillsWithoutAnInterrupt)
{
    mount(data_disc());
    exec(0x02, msf_params(20));
    exec(0x06);
    ASSERT_EQ(run_until_flag(), 903168u);
    /* A channel 3 transfer into RAM that has not finished (the guest has
    ** not raised the request), with INT1 still flagged. */
    dma_init();
    dma_write(0x1F8010F0u, 0x00008000u);
    dma_write(0x1F8010B0u, 0x00100000u);
    // One block of 0x200 words is 2,048 bytes, exactly one data sector.
    dma_write(0x1F8010B4u, 0x00010200u);
    dma_write(0x1F8010B8u, 0x11000000u);
    ASSERT_EQ(dma_cdrom_transfer_active(), 1);
    int32_t before = g_cdrom.ring_read;
    // One period brings sector 21 while INT1 is flagged, the same situation in which the
    // unacknowledged-sector test sees it pended. The active transfer is the only difference, and
    // it turns the arrival into a silent refill.
    run_for(451584);
    EXPECT_EQ(g_cdrom.last_sector_lba, 21);
    EXPECT_NE(g_cdrom.ring_read, before) << "the new sector is the current slot";
    EXPECT_EQ(g_cdrom.pending_dataready, 0) << "no INT1 pended for a refill";
    EXPECT_EQ(flag(), 1) << "still the first sector's INT1";
}

TEST_F(CdromStream, ReadAtTheCurrentPlaceDoesNotRestartTheStream)
{
    mount(data_disc());
    exec(0x02, msf_params(20));
    exec(0x06);
    ASSERT_EQ(run_until_flag(), 903168u);
    take();
    // Uses up part of the wait for sector 21, so that a restarted countdown would show as a
    // different number below.
    run_for(100000);
    exec(0x02, msf_params(21));                  /* the current read position */
    // Status 0x22 is motor on (0x02) plus reading (0x20): the stream is still running when ReadN
    // is answered.
    EXPECT_EQ(exec(0x06), std::vector<uint8_t>({0x22}));
    EXPECT_EQ(run_until_flag(), 451584u - 100000u) << "no new first delay";
    take();
    EXPECT_EQ(g_cdrom.last_sector_lba, 21);
    exec(0x02, msf_params(30));
    exec(0x06);
    EXPECT_EQ(run_until_flag(), 903168u) << "another place restarts";
    EXPECT_EQ(g_cdrom.last_sector_lba, 30);
}

TEST_F(CdromStream, RingAsDataPortAndDmaReadIt)
{
    Bytes volume = disc_fixture::build_iso("CDTEST", {{"DATA.BIN", disc_fixture::pattern(5 * 2048, 9)}}, 64);
    Bytes raw = disc_fixture::to_mode2_image(volume);
    struct Case {
        const char* what;
        bool cooked;
        uint8_t mode;
        uint32_t words;
    };
    // Words are bytes / 4: 2,048 / 4 = 512, and 2,340 / 4 = 585 for a raw sector without its 12
    // sync bytes. A cooked image has only 12 header bytes put before its 2,048 data bytes, so
    // 2,060 / 4 = 515.
    const Case cases[] = {
        {"2,048-byte mode", false, 0x00, 512},
        {"whole sector, raw image", false, 0x20, 585},
        {"whole sector, cooked image", true, 0x20, 515},
    };
    const uint32_t lba = 20;
    for (const Case& c : cases) {
        cdrom_shutdown();
        mount(c.cooked ? volume : raw, c.cooked ? "cooked.iso" : "raw.bin");
        exec(0x0E, {c.mode});
        // With no sector buffered the count comes from the mode alone, so even the cooked image
        // reports 585 here and 515 only once a sector is in.
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.mode ? 585u : 512u) << c.what << ": nothing buffered";
        exec(0x02, msf_params(lba));
        exec(0x06);
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        take();
        EXPECT_EQ(cdrom_dma_ready(), 0) << c.what << ": no request yet";
        EXPECT_EQ(cdrom_dma_read(), 0u);
        set_request(0x80);
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.words) << c.what;

        Bytes expect;
        if (!c.cooked && c.mode) {
            expect.assign(raw.begin() + lba * 2352 + 12, raw.begin() + lba * 2352 + 2352);
        } else if (c.cooked && c.mode) {
            // The image holds no header, so the controller makes one: LBA 20 + 150 = 170 frames is
            // 00:02:20 in BCD, then mode 2, then eight zero subheader bytes.
            expect = {0x00, 0x02, 0x20, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
            expect.insert(expect.end(), volume.begin() + lba * 2048, volume.begin() + (lba + 1) * 2048);
        } else {
            expect.assign(volume.begin() + lba * 2048, volume.begin() + (lba + 1) * 2048);
        }
        /* The first byte through the data port, then again after the
        ** request is dropped and raised: the slot starts over. */
        EXPECT_EQ(cdrom_read(0x1F801802u), expect[0]) << c.what;
        set_request(0x00);
        EXPECT_EQ(cdrom_read(0x1F801802u), 0u) << c.what << ": no data without the request";
        set_request(0x80);
        EXPECT_EQ(cdrom_read(0x1F801800u) & 0x40u, 0x40u) << c.what;
        Bytes got;
        while (cdrom_dma_ready()) {
            uint32_t w = cdrom_dma_read();
            // DMA words are little-endian: the lowest byte is the first one in the sector.
            for (int k = 0; k < 4; k++)
                got.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
        EXPECT_EQ(got.size(), expect.size()) << c.what;
        EXPECT_TRUE(got == expect) << c.what;
        EXPECT_EQ(cdrom_read(0x1F801800u) & 0x40u, 0u) << c.what << ": slot empty";
    }
}

/* A raw Mode 1 image (cue MODE1/2352): the 2,048 user bytes follow the
** 4-byte header at byte 16, not a Mode 2 subheader at 24. Whole-sector mode
** hands the 2,340 bytes after the sync as for any raw sector, and GetlocL
** reports the header's mode byte. */
TEST_F(CdromStream, RawMode1SectorsDeliverTheirUserDataFromByte16)
{
    const Bytes volume = disc_fixture::build_iso("MODE1", {{"DATA.BIN", disc_fixture::pattern(5 * 2048, 9)}}, 64);
    Bytes raw;
    // The loop index is also the LBA written in each sector's header, so image position and header
    // agree.
    for (uint32_t lba = 0; lba * 2048 < volume.size(); lba++) {
        const Bytes sector = disc_fixture::mode1_sector(lba, volume.data() + lba * 2048);
        raw.insert(raw.end(), sector.begin(), sector.end());
    }
    const uint32_t lba = 20;
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x20)}) {
        SCOPED_TRACE(mode ? "whole sector" : "2,048-byte mode");
        cdrom_shutdown();
        mount(raw, "mode1.bin");
        exec(0x0E, {mode});
        exec(0x02, msf_params(lba));
        exec(0x06);
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        take();
        set_request(0x80);
        Bytes got;
        while (cdrom_dma_ready()) {
            const uint32_t w = cdrom_dma_read();
            for (int k = 0; k < 4; k++)
                got.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
        // The expected user data comes from the plain volume, not from the raw image, so a read
        // starting at byte 24 instead of 16 would be off by 8 bytes and fail.
        const Bytes expect = mode ? Bytes(raw.begin() + lba * 2352 + 12, raw.begin() + (lba + 1) * 2352)
                                  : Bytes(volume.begin() + lba * 2048, volume.begin() + (lba + 1) * 2048);
        EXPECT_TRUE(got == expect) << got.size() << " bytes";
        // No cycles have passed since the INT1, so the header reported is still that of sector 20;
        // byte 3 follows the three position bytes.
        EXPECT_EQ(exec(0x10)[3], 0x01) << "GetlocL: the header's mode byte";
    }
}

/* A disc image this project did not write: genisoimage's ISO9660 volume of
** 2,048-byte sectors, read by the controller. The file's sectors arrive
** through DMA exactly as the file holds them. */
TEST_F(CdromStream, ReadsAFileOfAnImageGenisoimageWrote)
{
    const std::filesystem::path tree = dir_.path() / "tree";
    std::filesystem::create_directories(tree);
    const Bytes payload = disc_fixture::pattern(3 * 2048 + 700, 21);
    dir_.write("tree/PAYLOAD.BIN", payload);
    dir_.write_text("tree/SYSTEM.CNF", "BOOT = cdrom:\\PAYLOAD.BIN;1\r\n");
    const std::filesystem::path iso = dir_.path() / "foreign.iso";
    const std::string command =
        "genisoimage -quiet -V FOREIGN -o '" + iso.string() + "' '" + tree.string() + "' >/dev/null 2>&1";
    // The test needs genisoimage on the path and fails, rather than skips, without it.
    ASSERT_EQ(std::system(command.c_str()), 0) << "genisoimage missing? " << command;

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    EXPECT_EQ(reader.GetVolumeID(), "FOREIGN");
    PS1::ISOFileEntry entry;
    // The ISO reader supplies the LBA, since the layout is the tool's choice and cannot be
    // assumed.
    ASSERT_TRUE(reader.FindFile("PAYLOAD.BIN", entry));
    ASSERT_EQ(entry.size, payload.size());

    mount_path(iso);
    exec(0x02, msf_params(entry.lba));
    exec(0x06);
    Bytes got;
    // The payload is 3 x 2,048 + 700 = 6,844 bytes, which fills three sectors and part of a
    // fourth.
    for (uint32_t sector = 0; sector < 4; sector++) {
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        EXPECT_EQ(flag(), 1);
        take();
        set_request(0x80);
        while (cdrom_dma_ready()) {
            const uint32_t w = cdrom_dma_read();
            for (int k = 0; k < 4; k++)
                got.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
        set_request(0x00);
    }
    // Must stop the test on a mismatch: the comparison below is bounded by the payload only and
    // would run past a shorter buffer. The last 1,348 bytes received are padding and are not
    // compared.
    ASSERT_EQ(got.size(), 4u * 2048u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin()));
}

TEST_F(CdromStream, WarmRouteTracksSetlocTargets)
{
    mount(data_disc(2000));
    const int32_t list[2] = {1200, 1300};
    cdrom_register_warm_route(1000, list, 2, 64);
    struct Step {
        int32_t lba;
        uint32_t armed, active;
        int32_t next;
        uint64_t matches, mismatches;
    };
    // The steps build on each other, so their order matters and the controller is not reset
    // between them. Setloc 1000 arms the route, 1200 enters it and counts the one match, and 1300
    // moves to the next target without another match. Repeating 1300 changes nothing, while 1400
    // is off the route, so it ends the route and counts a mismatch.
    const Step steps[] = {
        {1000, 1, 0, 0, 0, 0},
        {1200, 0, 1, 1, 1, 0},
        {1300, 0, 1, 2, 1, 0},
        {1300, 0, 1, 2, 1, 0},
        {1400, 0, 0, 0, 1, 1},
    };
    for (const Step& s : steps) {
        exec(0x02, msf_params(static_cast<uint32_t>(s.lba)));
        EXPECT_EQ(g_cdrom.warm_route_armed, s.armed) << s.lba;
        EXPECT_EQ(g_cdrom.warm_route_active, s.active) << s.lba;
        EXPECT_EQ(g_cdrom.warm_route_next, s.next) << s.lba;
        EXPECT_EQ(g_cdrom.warm_route_matches, s.matches) << s.lba;
        EXPECT_EQ(g_cdrom.warm_route_mismatches, s.mismatches) << s.lba;
    }
}

TEST_F(CdromStream, ActiveWarmRouteReadsAtItsRateAndHoldsForTheGuest)
{
    mount(data_disc(2000));
    const int32_t list[1] = {1200};
    cdrom_register_warm_route(1000, list, 1, 64);
    exec(0x02, msf_params(1000));
    exec(0x02, msf_params(1200));
    ASSERT_EQ(g_cdrom.warm_route_active, 1u);
    exec(0x06);
    EXPECT_EQ(run_until_flag(), 8820u) << "564,480 / 64 even before the game starts";
    // Far longer than the 451,584 cycles for which a divisor-driven stream holds a sector, yet
    // nothing more is read or pended here.
    run_for(5000000);                             /* INT1 left flagged: held */
    EXPECT_EQ(g_cdrom.last_sector_lba, 1200);
    EXPECT_EQ(g_cdrom.pending_dataready, 0);
    take();
    EXPECT_EQ(run_until_flag(), 8820u) << "the countdown stood still while held";
    EXPECT_EQ(g_cdrom.last_sector_lba, 1201);
}

TEST_F(CdromStream, PauseWhileReadingWaitsByPosition)
{
    for (uint8_t mode : {uint8_t{0x00}, uint8_t{0x80}}) {
        cdrom_shutdown();
        mount(data_disc(), mode ? "double.bin" : "single.bin");
        exec(0x0E, {mode});
        exec(0x02, msf_params(20));
        exec(0x06);
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        take();
        EXPECT_EQ(exec(0x09), std::vector<uint8_t>({0x02})) << "reading bit dropped at once";
        /* Read position 21: 21 x 42,596 / 4,500 + 1,124,584, doubled at single speed. */
        uint64_t expect = 21u * 42596u / 4500u + 1124584u;
        // 21 x 42,596 / 4,500 truncates to 198, so the wait is 1,124,782 cycles at double speed.
        // Single speed doubles the truncated sum, giving 2,249,564.
        EXPECT_EQ(run_until_flag(), mode ? expect : 2 * expect) << int(mode);
        EXPECT_EQ(take(), std::vector<uint8_t>({0x02}));
        // The wait spans several sector periods, so a stream still running would have delivered
        // sector 21 by now.
        EXPECT_EQ(g_cdrom.last_sector_lba, 20) << "no sector after the Pause";
    }
}

TEST_F(CdromStream, LoadAndStreamQueries)
{
    mount(data_disc());
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    exec(0x02, msf_params(20));
    exec(0x06);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
    ASSERT_NE(run_until_flag(), UINT64_MAX);
    take();
    exec(0x0E, {0x20});
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1) << "whole-sector reading looks like a movie";
    exec(0x09);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    uint64_t saved = s_frame_count;
    // A load counts as in progress for 30 frames after the last sector, inclusive, even though the
    // read itself has been paused.
    s_frame_count = g_cdrom.last_delivered_frame + 30;
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "30 frames after the last sector";
    s_frame_count += 1;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    // The frame count is a global that the fixture does not restore, so it is put back here for
    // later tests.
    s_frame_count = saved;
    EXPECT_EQ(cdrom_get_delivered_lba(), 20);
}

TEST_F(CdromStream, WarmRouteRegistrationIsValidated)
{
    const int32_t list[1] = {5};
    cdrom_register_warm_route(-1, list, 1, 8);
    cdrom_register_warm_route(1, nullptr, 1, 8);
    cdrom_register_warm_route(1, list, 0, 8);
    // The list has a single entry, so a count of 65 must be refused before any entry is read.
    cdrom_register_warm_route(1, list, 65, 8);
    EXPECT_EQ(g_cdrom.warm_routes_count, 0);
    // Triggers 0 to 16 are all valid, but the table holds 16 routes, so the last is dropped; the
    // rate of 9000 is stored as 4096.
    for (int i = 0; i < 17; i++)
        cdrom_register_warm_route(i, list, 1, 9000);
    EXPECT_EQ(g_cdrom.warm_routes_count, 16);
    EXPECT_EQ(g_cdrom.warm_routes[0].sectors_per_frame, 4096);
}

} // namespace
