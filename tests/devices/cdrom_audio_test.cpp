/* Tests of the CD-ROM controller's audio: XA-ADPCM decoding, resampling and
** volume, and CD-DA play with its reports and end. The audio handed to the
** SPU is observed through a link-time wrapper of spu_cd_audio_push that
** records each call and passes it on. */
#include "cdrom_harness.h"

#include "devices/spu.h"

#include <cstring>

using namespace cdrom_harness;

extern "C" {
// These names follow the linker's --wrap option: calls to spu_cd_audio_push arrive at __wrap_, and
// __real_ reaches the SPU's own function. Without that option for this symbol the log stays empty.
void __real_spu_cd_audio_push(const int16_t* frames, int audio_frames);
void __wrap_spu_cd_audio_push(const int16_t* frames, int audio_frames)
{
    CdAudioLog& log = cdrom_harness::cd_audio_log();
    // The count is logged even when there are no samples to copy, so pushes has one entry per
    // call. frames runs on across calls at two samples a frame, so frame n starts at index 2 * n.
    log.pushes.push_back(audio_frames);
    if (frames && audio_frames > 0)
        log.frames.insert(log.frames.end(), frames, frames + 2 * audio_frames);
    __real_spu_cd_audio_push(frames, audio_frames);
}
}

namespace cdrom_harness {
// One log shared by the wrapper and the tests, built on first use so that static initialisation
// order does not matter. It outlives a mount, so loops over several discs clear it between cases.
CdAudioLog& cd_audio_log()
{
    static CdAudioLog log;
    return log;
}
} // namespace cdrom_harness

namespace {

constexpr std::size_t RAW = disc_fixture::RAW;

/* A raw XA audio sector (real-time, audio, form 2). `fill` sets every
** parameter byte and every sample nibble. */
Bytes xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding, uint8_t param, uint8_t nibble,
                uint8_t submode = 0x64)
{
    Bytes s(RAW, 0);
    s[0] = 0;
    std::memset(s.data() + 1, 0xFF, 10);
    // The header address counts from two seconds (150 sectors) before LBA 0, in BCD: LBA 30
    // becomes 180, or 00:02:30.
    uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(s.data() + 16, sub, 4);
    // The subheader stands twice in the sector, and both copies are kept alike.
    std::memcpy(s.data() + 20, sub, 4);
    // Eighteen groups of 128 bytes follow the 24 header bytes: 16 for parameters, then 28 rows of
    // 4 bytes, each byte holding a nibble for two of the 8 units. That makes 18 x 8 x 28 = 4,032
    // samples, or 2,016 stereo frames.
    for (int g = 0; g < 18; g++) {
        uint8_t* group = s.data() + 24 + g * 128;
        for (int u = 0; u < 8; u++)
            group[4 + u] = param;
        for (int j = 0; j < 112; j++)
            group[16 + j] = static_cast<uint8_t>(nibble | (nibble << 4));
    }
    return s;
}

/* A data disc with the given raw sectors put at their LBAs. */
Bytes disc_with(const std::vector<std::pair<uint32_t, Bytes>>& sectors)
{
    // An LBA must lie inside the image data_disc returns, as the copy is not bounds-checked. A
    // sector is stored whole, so its header should have been built for the same LBA.
    Bytes image = data_disc();
    for (const auto& [lba, s] : sectors)
        std::memcpy(image.data() + lba * RAW, s.data(), RAW);
    return image;
}

class CdromAudio : public CdromTest {
protected:
    void TearDown() override
    {
        /* The volume matrix outlives cdrom_init; put the identity back. */
        set_volume(128, 0, 0, 128);
        CdromTest::TearDown();
    }

    // Sets the four gains, named source then destination (lr is left input to right output), with
    // 128 as unity. The registers are spread over index 2 and 3, and the writes stay pending until
    // the 0x20 commits all four together.
    static void set_volume(uint8_t ll, uint8_t lr, uint8_t rl, uint8_t rr)
    {
        index(2);
        cdrom_write(0x1F801802u, ll);
        cdrom_write(0x1F801803u, lr);
        index(3);
        cdrom_write(0x1F801802u, rl);
        cdrom_write(0x1F801801u, rr);
        cdrom_write(0x1F801803u, 0x20);
        // Back to index 0, where the command and parameter ports lie.
        index(0);
    }
};

TEST_F(CdromAudio, XaSectorsPushTheirResampledFrames)
{
    struct Case {
        const char* what;
        uint8_t coding;
        bool muted;
        int frames;          /* 0: not taken, delivered as data */
    };
    // Coding bit 0 is stereo, bit 2 the half rate, bit 4 8-bit samples. The counts are one sector
    // brought to 44,100 Hz: stereo 2,016 x 44,100 / 37,800 = 2,352, and mono at 18,900 Hz 4,032 x
    // 44,100 / 18,900 = 9,408.
    const Case cases[] = {
        {"stereo 37,800 Hz", 0x01, false, 2352},
        {"mono 18,900 Hz", 0x04, false, 9408},
        {"stereo 18,900 Hz", 0x05, false, 4704},
        {"mono 37,800 Hz", 0x00, false, 4704},
        {"rate code 2 is refused", 0x08, false, 0},
        {"8-bit samples are refused", 0x11, false, 0},
        {"muted XA is not decoded", 0x01, true, 0},
    };
    for (const Case& c : cases) {
        cdrom_shutdown();
        cd_audio_log().clear();
        mount(disc_with({{30, xa_sector(30, 1, 0, c.coding, 0x0C, 0x3)}}), std::string(c.what) + ".bin");
        // Mode bit 0x40 turns on XA playback; without it the sector would be handled as data.
        exec(0x0E, {0x40});
        if (c.muted)
            exec(0x0B);
        cd_audio_log().clear();
        exec(0x02, msf_params(30));
        exec(0x06);
        // Two sector periods at single speed, each 33,868,800 / 75 = 451,584 cycles. The first
        // sector is in by then, and a following one would need a further period.
        run_for(903168);
        if (c.frames) {
            EXPECT_EQ(cd_audio_log().pushes, std::vector<int>({c.frames})) << c.what;
            EXPECT_EQ(flag(), 0) << c.what << ": audio sectors raise no INT1";
            EXPECT_EQ(cdrom_xa_stream_active(), 1u);
        } else {
            EXPECT_TRUE(cd_audio_log().pushes.empty()) << c.what;
            EXPECT_EQ(flag(), 1) << c.what << ": goes on as a data sector";
        }
    }
}

TEST_F(CdromAudio, DecoderFiltersShiftsAndClamps)
{
    struct Case {
        const char* what;
        uint8_t param;
        std::vector<int> nibbles;     /* signed 4-bit samples of unit 0 */
        std::vector<int16_t> expect;
    };
    // The parameter's low nibble is the range and its high nibble the filter; range 0 turns 1 into
    // 1 << 12 = 4,096. Filter 3 then gives (98 x 4,096 + 32) >> 6 = 6,272 and (98 x 6,272 - 55 x
    // 4,096 + 32) >> 6 = 6,084. Filter 1 reaches 28,672 + 26,880 = 55,552, which clamps to 32,767.
    const Case cases[] = {
        {"shift 12, no filter", 0x00, {1, -1, 7}, {4096, -4096, 28672}},
        {"range 13 means no shift", 0x0D, {7, -8}, {7, -8}},
        {"range 15 means no shift", 0x0F, {3}, {3}},
        {"filter 3 is 98, -55", 0x30, {1, 0, 0}, {4096, 6272, 6084}},
        {"filter 1 clamps", 0x10, {7, 7}, {28672, 32767}},
        {"filter 2 is 115, -52", 0x20, {1, 0, 0}, {4096, 7360, 9897}},
    };
    for (const Case& c : cases) {
        Bytes s = xa_sector(0, 0, 0, 0x00, 0, 0);
        uint8_t* group = s.data() + 24;
        group[4] = c.param;
        // Unit 0 owns the low nibble of the first byte in each four-byte row, hence the step of 4.
        // Other units stay zero.
        for (std::size_t j = 0; j < c.nibbles.size(); j++)
            group[16 + 4 * j] = static_cast<uint8_t>(c.nibbles[j] & 0x0F);
        // Clears the filter history, or the last samples of the case before would bend the first
        // ones of this case.
        cdrom_xa_reset_stream();
        static int16_t frames[4032 * 2];
        ASSERT_EQ(cdrom_xa_decode_sector(s.data(), 0, frames), 4032);
        for (std::size_t j = 0; j < c.expect.size(); j++) {
            EXPECT_EQ(frames[2 * j], c.expect[j]) << c.what << " sample " << j;
            EXPECT_EQ(frames[2 * j + 1], c.expect[j]) << c.what << ": mono goes to both sides";
        }
    }
    cdrom_xa_reset_stream();
}

TEST_F(CdromAudio, StereoUnitsKeepSeparateHistories)
{
    Bytes s = xa_sector(0, 0, 0, 0x01, 0, 0);
    uint8_t* group = s.data() + 24;
    group[4] = 0x00;                          /* unit 0, left: shift 12 */
    group[5] = 0x10;                          /* unit 1, right: shift 12, filter 1 */
    // The low nibble belongs to unit 0 and the high one to unit 1; 0xE is -2 in four bits, and -2
    // << 12 is -8,192.
    group[16] = 0x2 | (0xE << 4);             /* left 2, right -2 */
    static int16_t frames[2016 * 2];
    cdrom_xa_reset_stream();
    ASSERT_EQ(cdrom_xa_decode_sector(s.data(), 1, frames), 2016);
    EXPECT_EQ(frames[0], 8192);
    EXPECT_EQ(frames[1], -8192);
    // The second right nibble is 0, so this sample is pure filter output: -7,680. Fed from the
    // left history it would come out as +7,680.
    EXPECT_EQ(frames[3], (60 * -8192 + 32) >> 6) << "the right unit's filter sees only right samples";
    cdrom_xa_reset_stream();
}

TEST_F(CdromAudio, StreamKeepsHistoryForTheSameChannelOnly)
{
    /* Sector A ends with history 4,096; a filter-1 sector of zeros then
    ** starts at (60 x 4,096 + 32) >> 6 = 3,840 when the history carried. */
    Bytes a = xa_sector(30, 1, 1, 0x04, 0x00, 0x1);
    // Same file and channel as A, with filter 1 over zero nibbles, so whatever is heard at its
    // start comes from history. C differs from it just in the channel number.
    Bytes b = xa_sector(31, 1, 1, 0x04, 0x10, 0x0);
    Bytes c = xa_sector(32, 1, 2, 0x04, 0x10, 0x0);
    mount(disc_with({{30, a}, {31, b}, {32, c}}));
    exec(0x0E, {0x40});
    cd_audio_log().clear();
    exec(0x02, msf_params(30));
    exec(0x06);
    run_for(903168 + 2 * 451584);
    const CdAudioLog& log = cd_audio_log();
    ASSERT_EQ(log.pushes, std::vector<int>({9408, 9408, 9408}));
    EXPECT_EQ(log.frames[0], 4096);
    // The resampler's first output frame is the sector's first sample unchanged, so index 2 *
    // 9408, the start of the second push, shows the decoder's value directly.
    EXPECT_EQ(log.frames[2 * 9408], 3840) << "same file and channel: history kept";
    EXPECT_EQ(log.frames[2 * 2 * 9408], 0) << "another channel: history reset";
}

TEST_F(CdromAudio, FilterSwallowsOtherChannelsAndEndOfFileRaisesDataEnd)
{
    Bytes other = xa_sector(30, 1, 5, 0x01, 0x0C, 0x3);
    // 0xE4 is the default submode 0x64 with bit 7, end of file, added.
    Bytes last = xa_sector(31, 1, 2, 0x01, 0x0C, 0x3, 0xE4); /* end of file */
    mount(disc_with({{30, other}, {31, last}}));
    exec(0x0D, {0x01, 0x02});
    // Mode 0x48 adds the filter bit 0x08 to XA playback. The file and channel set by command 0x0D
    // count for nothing without it: under plain 0x40 the test above hears both of its channels.
    exec(0x0E, {0x48});
    cd_audio_log().clear();
    exec(0x02, msf_params(30));
    exec(0x06);
    run_for(903168);
    EXPECT_TRUE(cd_audio_log().pushes.empty()) << "channel 5 filtered out";
    EXPECT_EQ(flag(), 0) << "and swallowed, not delivered";
    run_for(451584);
    EXPECT_EQ(cd_audio_log().pushes, std::vector<int>({2352}));
    EXPECT_EQ(flag(), 4) << "end of the audio file";
    // Status 0x22 is motor on plus reading: the end of the audio file does not stop the read.
    EXPECT_EQ(take(), std::vector<uint8_t>({0x22}));
}

TEST_F(CdromAudio, ResamplerInterpolatesFullScaleStepsWithoutOverflow)
{
    static int16_t src[2016 * 2], out[9408 * 2];
    // Left swings between the two extremes, the largest step there is; right holds the frame's own
    // index, so an output sample shows the source position it was taken from.
    for (int i = 0; i < 2016; i++) {
        src[2 * i] = (i & 1) ? 32767 : -32768;
        src[2 * i + 1] = static_cast<int16_t>(i);
    }
    ASSERT_EQ(cdrom_xa_resample(src, 2016, 37800, out), 2352);
    EXPECT_EQ(out[0], -32768);
    /* Frame 1: phase 37,800 between -32,768 and 32,767. */
    EXPECT_EQ(out[2], static_cast<int16_t>(-32768 + 65535LL * 37800 / 44100));
    EXPECT_EQ(out[3], 0) << "0 + 1 x 37,800 / 44,100 truncates";
    // Frame 2,351 falls at source position 2,015.14, whose right-hand neighbour would be past the
    // end, so sample 2,015 is held instead of reading beyond src.
    EXPECT_EQ(out[2 * 2351 + 1], 2015) << "the last frame holds the last sample";
}

TEST_F(CdromAudio, VolumeMatrixAppliesOnlyOnceCommitted)
{
    struct Case {
        const char* what;
        uint8_t ll, lr, rl, rr;
        int16_t in_l, in_r, out_l, out_r;
    };
    // A gain is value / 128 and the product rounds down, not toward zero: -2,000 x 255 / 128 =
    // -3,984.4 becomes -3,985. The two inputs are summed per output and then clamped to 16 bits.
    const Case cases[] = {
        {"identity", 128, 0, 0, 128, 1000, -2000, 1000, -2000},
        {"255 nearly doubles", 255, 0, 0, 255, 1000, -2000, 1992, -3985},
        {"255 clamps", 255, 0, 0, 255, 20000, -20000, 32767, -32768},
        {"right to left", 0, 0, 128, 128, 100, 200, 200, 200},
        {"left to right", 128, 64, 0, 0, 100, 200, 100, 50},
    };
    for (const Case& c : cases) {
        set_volume(c.ll, c.lr, c.rl, c.rr);
        int16_t f[2] = {c.in_l, c.in_r};
        cdrom_apply_volume(f, 1);
        EXPECT_EQ(f[0], c.out_l) << c.what;
        EXPECT_EQ(f[1], c.out_r) << c.what;
    }
    set_volume(128, 0, 0, 128);
    index(2);
    cdrom_write(0x1F801802u, 0);              /* pending only, not committed */
    index(0);
    int16_t f[2] = {500, 600};
    cdrom_apply_volume(f, 1);
    // The committed gain of 128 still holds; had the pending 0 been used, this would be 0.
    // TearDown overwrites the pending value before it commits again.
    EXPECT_EQ(f[0], 500);
}

/* ---- CD-DA ---------------------------------------------------------------- */

class CdromCdda : public CdromAudio {
protected:
    /* Track 1 data (LBA 0..27), track 2 audio (pregap 28, start 30),
    ** track 3 audio (start 75) up to the last sector 99. */
    void mount_audio_disc()
    {
        // 28 data sectors and 72 audio sectors make a disc of 100, so the lead-out is at LBA 100.
        Bytes image = disc_fixture::to_mode2_image(disc_fixture::build_iso("CDDA", {}, 28));
        Bytes audio = disc_fixture::audio_sectors(72, 3);
        image.insert(image.end(), audio.begin(), audio.end());
        // The whole image is kept, data track included, so that audio_ can be indexed by disc LBA.
        audio_ = image;
        dir_.write("cdda.bin", image);
        mount_path(dir_.write_text("cdda.cue",
                                   "FILE \"cdda.bin\" BINARY\n"
                                   "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                   "  TRACK 02 AUDIO\n    INDEX 00 00:00:28\n    INDEX 01 00:00:30\n"
                                   "  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n"));
    }

    // Works out the peak a report should carry: the largest left magnitude among the sector's 588
    // four-byte frames. The cap at 0x7FFF covers -32,768, whose magnitude would otherwise set bit
    // 15.
    int peak_left(uint32_t lba) const
    {
        int peak = 0;
        for (std::size_t i = 0; i < 588; i++) {
            const uint8_t* p = audio_.data() + lba * RAW + 4 * i;
            int v = static_cast<int16_t>(p[0] | (p[1] << 8));
            peak = std::max(peak, v < 0 ? -v : v);
        }
        return std::min(peak, 0x7FFF);
    }

    Bytes audio_;
};

TEST_F(CdromCdda, TrackTableAnswers)
{
    mount_audio_disc();
    EXPECT_EQ(exec(0x13), std::vector<uint8_t>({0x02, 0x01, 0x03}));
    EXPECT_EQ(exec(0x14, {0x03}), std::vector<uint8_t>({0x02, 0x00, 0x03})) << "LBA 75 + 150";
    // LBA 225 is 00:03:00 and 250 is 00:03:25, but the reply holds minute and second without the
    // frame, so both answers read 00:03.
    EXPECT_EQ(exec(0x14, {0x00}), std::vector<uint8_t>({0x02, 0x00, 0x03})) << "lead-out 100 + 150";
    // The status has the error bit 0x01 set beside the motor bit, and 0x10 follows as the error
    // code.
    EXPECT_EQ(exec(0x03, {0x01}), std::vector<uint8_t>({0x03, 0x10})) << "a data track cannot play";
    EXPECT_EQ(exec(0x03, {0x04}), std::vector<uint8_t>({0x03, 0x10})) << "no fourth track";
}

TEST_F(CdromCdda, ReportsAtTenthFramesAndDataEndAfterTheLastTrack)
{
    mount_audio_disc();
    exec(0x0E, {0x04});                               /* reports */
    // LBA 80 is absolute 00:03:05. Tenth frames then fall at LBAs 85 and 95, and the disc ends
    // before frame 30.
    exec(0x02, msf_params(80));                       /* frame 5 of its second */
    EXPECT_EQ(exec(0x03), std::vector<uint8_t>({0x82}));
    std::vector<std::vector<uint8_t>> reports;
    std::vector<uint8_t> end;
    // The guard bounds the loop, so a controller that never sends INT4 leaves end empty and fails
    // the check below instead of hanging the test.
    for (int guard = 0; guard < 40 && end.empty(); guard++) {
        ASSERT_NE(run_until_flag(100 * 451584), UINT64_MAX);
        int type = flag();
        if (type == 1)
            reports.push_back(take());
        else if (type == 4)
            end = take();
        else
            FAIL() << "unexpected interrupt " << type;
    }
    int p85 = peak_left(85), p95 = peak_left(95);
    ASSERT_EQ(reports.size(), 2u) << "frames 10 and 20 only (LBAs 85 and 95)";
    // Status, track, index, then minute, second and frame in BCD, and the peak with its low byte
    // first. LBA 85 lies 10 sectors into track 3, which starts at 75.
    EXPECT_EQ(reports[0], std::vector<uint8_t>({0x82, 0x03, 0x01, 0x00, 0x80, 0x10, static_cast<uint8_t>(p85),
                                                static_cast<uint8_t>(p85 >> 8)}))
        << "frame 10: track-relative 00:00:10 with 0x80 on the second";
    EXPECT_EQ(reports[1], std::vector<uint8_t>({0x82, 0x03, 0x01, 0x00, 0x03, 0x20, static_cast<uint8_t>(p95),
                                                static_cast<uint8_t>(p95 >> 8)}))
        << "frame 20: absolute 00:03:20";
    EXPECT_EQ(end, std::vector<uint8_t>({0x02})) << "INT4 with the playing bit clear";
    EXPECT_EQ(g_cdrom.cdda_playing, 0u);
    const CdAudioLog& log = cd_audio_log();
    ASSERT_EQ(log.pushes.size(), 20u) << "LBAs 80..99";
    EXPECT_EQ(log.pushes[0], 588);
    const uint8_t* first = audio_.data() + 80 * RAW;
    // CD-DA is already at 44,100 Hz and the volume is the identity, so the samples pushed must
    // equal the disc's bytes.
    EXPECT_EQ(log.frames[0], static_cast<int16_t>(first[0] | (first[1] << 8)));
    EXPECT_EQ(log.frames[1], static_cast<int16_t>(first[2] | (first[3] << 8)));
}

TEST_F(CdromCdda, PlayWalksIntoTheNextAudioTrackUnlessAutoPaused)
{
    struct Case {
        uint8_t mode;
        std::size_t sectors;
    };
    // From LBA 70, track 2 has 5 sectors left (70 to 74) and track 3 adds 25, so 30 in all. Mode
    // bit 0x02 pauses at the track's end, after the 5.
    const Case cases[] = {{0x00, 75 - 70 + 25}, {0x02, 75 - 70}};
    for (const Case& c : cases) {
        cdrom_shutdown();
        cd_audio_log().clear();
        mount_audio_disc();
        exec(0x0E, {c.mode});
        exec(0x02, msf_params(70));
        exec(0x03);
        // Neither mode has the report bit 0x04, so the first interrupt to come is the INT4 at the
        // end.
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        EXPECT_EQ(flag(), 4);
        EXPECT_EQ(take(), std::vector<uint8_t>({0x02}));
        EXPECT_EQ(cd_audio_log().pushes.size(), c.sectors) << "mode " << int(c.mode);
    }
}

TEST_F(CdromCdda, PlayWithATrackStartsAtTheTrackAndMutedPlayIsSilent)
{
    mount_audio_disc();
    exec(0x02, msf_params(40));
    exec(0x0B);                                      /* mute */
    EXPECT_EQ(exec(0x03, {0x03}), std::vector<uint8_t>({0x82}));
    EXPECT_EQ(g_cdrom.cdda_lba, 75u) << "the track's start, not the Setloc target";
    run_for(451584);
    // Muted CD-DA still pushes its 588 frames, as zeros; muted XA, by contrast, pushes nothing at
    // all.
    ASSERT_EQ(cd_audio_log().pushes, std::vector<int>({588}));
    for (int16_t v : cd_audio_log().frames)
        ASSERT_EQ(v, 0);
    // After the status-free reply's track and index come the track-relative time 00:00:01 and the
    // absolute 00:03:01, which is LBA 76 + 150 = 226.
    EXPECT_EQ(exec(0x11), std::vector<uint8_t>({0x03, 0x01, 0x00, 0x00, 0x01, 0x00, 0x03, 0x01}))
        << "GetlocP while playing: track 3, one sector in";
}

} // namespace
