/* The audio trace: tap counters, events, the WAV dump and its folder. */
#include "devices/audio_trace.h"

#include "disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// The trace is one state shared by the whole process, so a test starts from a fresh
// audio_trace_init and TearDown puts back what tests change beyond the tap contents: the host
// tap's rate and the dump folder. A new test that alters another setting must restore it here too.
class AudioTraceTest : public ::testing::Test {
protected:
    void SetUp() override { audio_trace_init(); }
    void TearDown() override
    {
        audio_trace_init();
        audio_trace_set_tap_rate(AUDIO_TAP_HOST, 44100);
        audio_trace_set_dump_dir(".");
    }
};

std::vector<uint8_t> read_file(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The top byte is widened before its shift, since a uint8_t promotes to int and 0x80 or more
// shifted by 24 would run into the sign bit. There is no bounds check: at + 3 must lie inside b.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

TEST_F(AudioTraceTest, WavDumpIsA44ByteRiffHeaderAndTheFrames)
{
    disc_fixture::TempDir dir;
    ASSERT_EQ(audio_trace_set_dump_dir(dir.path().c_str()), 1);
    // Three stereo frames, left and right interleaved, 12 bytes in all. Both int16 extremes are
    // among them, so a dump that scaled or clamped would fail the byte comparison.
    const int16_t frames[] = {1, -1, 300, -300, -32768, 32767};
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, frames, 3);
    ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, "out.wav", -1, 0), 3);

    std::vector<uint8_t> w = read_file(dir.path() / "out.wav");
    ASSERT_EQ(w.size(), 44u + 12u);
    EXPECT_EQ(std::memcmp(w.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own eight-byte lead: 56 bytes of file less 8 is 48.
    EXPECT_EQ(le32(w, 4), 36u + 12u);
    EXPECT_EQ(std::memcmp(w.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(w, 16), 16u);
    EXPECT_EQ(le16(w, 20), 1);
    EXPECT_EQ(le16(w, 22), 2);
    EXPECT_EQ(le32(w, 24), 44100u);
    // Bytes per second: two channels of two bytes make 4 bytes a frame.
    EXPECT_EQ(le32(w, 28), 44100u * 4);
    EXPECT_EQ(le16(w, 32), 4);
    EXPECT_EQ(le16(w, 34), 16);
    EXPECT_EQ(std::memcmp(w.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(w, 40), 12u);
    EXPECT_EQ(std::memcmp(w.data() + 44, frames, 12), 0);

    /* The host tap carries the device rate; a limit and a first frame cut. */
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, 48000);
    audio_trace_pcm(AUDIO_TAP_HOST, frames, 3);
    // The last two arguments are the first frame, counted from the first one ever fed, and a
    // limit, where 0 sets none. Frame 1 is {300, -300}, so one frame gives 44 + 4 = 48 bytes
    // beginning with 300.
    ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_HOST, "host.wav", 1, 1), 1);
    w = read_file(dir.path() / "host.wav");
    EXPECT_EQ(le32(w, 24), 48000u);
    ASSERT_EQ(w.size(), 48u);
    EXPECT_EQ((int16_t)le16(w, 44), 300);
}

TEST_F(AudioTraceTest, DumpRefusesPathsAndEmptyOrFinishedTaps)
{
    disc_fixture::TempDir dir;
    // The dump folder is one level down so that "../escape.wav" would land in dir itself, where
    // the check below can see it and the fixture's cleanup still covers it.
    std::filesystem::create_directory(dir.path() / "sub");
    ASSERT_EQ(audio_trace_set_dump_dir((dir.path() / "sub").c_str()), 1);
    const int16_t frames[] = {5, 5};
    // One frame is fed first, so the refusals that follow come from the name and not from an empty
    // tap.
    audio_trace_pcm(AUDIO_TAP_CD, frames, 1);
    static const char *const k_refused[] = {
        "../escape.wav", "..", ".", "a/b.wav", "/tmp/abs.wav", "x..wav", "", nullptr,
    };
    for (const char *name : k_refused) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_CD, name, -1, 0), -1);
    }
    /* A link of the name is refused too: the file it points at stays. */
    disc_fixture::TempDir elsewhere;
    const std::filesystem::path target = elsewhere.write("target.wav", {1, 2, 3});
    std::filesystem::create_symlink(target, dir.path() / "sub" / "link.wav");
    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_CD, "link.wav", -1, 0), -1);
    EXPECT_EQ(read_file(target), (std::vector<uint8_t>{1, 2, 3}));
    // The link goes before the folder is counted; a count of 0 then shows that no refused dump
    // left a file behind, not even an empty one.
    std::filesystem::remove(dir.path() / "sub" / "link.wav");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.wav"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "sub"),
                            std::filesystem::directory_iterator()), 0);

    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_VOICES, "empty.wav", -1, 0), -1);   /* nothing fed */
    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_CD, "end.wav", 1, 0), -1);          /* first == total */
    EXPECT_EQ(audio_trace_dump_wav(4, "tap4.wav", -1, 0), -1);
    // The same tap with a plain name succeeds, which shows it was ready to dump throughout.
    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_CD, "ok.wav", 0, 0), 1);
}

TEST_F(AudioTraceTest, DumpOfAnOldFirstFrameStartsAtTheOldestHeld)
{
    disc_fixture::TempDir dir;
    ASSERT_EQ(audio_trace_set_dump_dir(dir.path().c_str()), 1);
    std::vector<int16_t> chunk(2 * 65536);
    // One hundred frames more than a tap holds, so frames 0 to 99 are overwritten and the oldest
    // one left is frame 100.
    const uint64_t total = AUDIO_TRACE_TAP_FRAMES + 100;
    for (uint64_t done = 0; done < total;) {
        uint64_t n = std::min<uint64_t>(65536, total - done);
        // Both samples carry the frame's own number, masked to 15 bits to stay non-negative, so a
        // dumped sample tells which frame it came from.
        for (uint64_t i = 0; i < n; i++)
            chunk[2 * i] = chunk[2 * i + 1] = (int16_t)((done + i) & 0x7FFF);
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, chunk.data(), (int)n);
        done += n;
    }
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), total);
    // Frame 5 is gone, so the dump moves up to frame 100; the limit of 2 counts from there, not
    // from the frame asked for.
    ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, "old.wav", 5, 2), 2);
    std::vector<uint8_t> w = read_file(dir.path() / "old.wav");
    EXPECT_EQ((int16_t)le16(w, 44), (int16_t)(100 & 0x7FFF));        /* oldest held = 100 */
    EXPECT_EQ(audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, "none.wav", (int64_t)total, 0), -1);
}

TEST_F(AudioTraceTest, CountersAndPumpStatistics)
{
    // Frames (-32768, 0), (100, -200) and (0, 0): two of the three are nonzero. The peak of 32768
    // does not fit an int16_t, so the magnitude has to be taken in a wider type.
    const int16_t frames[] = {-32768, 0, 100, -200, 0, 0};
    audio_trace_pcm(AUDIO_TAP_CD, frames, 3);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.total[AUDIO_TAP_CD], 3u);
    EXPECT_EQ(s.nonzero[AUDIO_TAP_CD], 2u);
    EXPECT_EQ(s.loud[AUDIO_TAP_CD], 1u);          /* only the -32768 frame */
    EXPECT_EQ(s.peak[AUDIO_TAP_CD], 32768);
    EXPECT_EQ(s.queue_lowater, 0u);              /* never set yet */

    // The frame number is stamped on events recorded after this call, as e[0].frame shows.
    audio_trace_note_frame(77);
    // For type 2 the third argument is the queue level: 3000 then 1200 sets the high and low
    // marks. Type 4 counts as an underrun, and its 1 must not pull the low mark below 1200.
    audio_trace_event(2, 512, 3000);
    audio_trace_event(2, 512, 1200);
    audio_trace_event(4, 0, 1);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.queue_hiwater, 3000u);
    EXPECT_EQ(s.queue_lowater, 1200u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.events_recorded, 3u);
    AudioTraceEvent e[4];
    ASSERT_EQ(audio_trace_events_get(e, 4), 3u);
    EXPECT_EQ(e[0].frame, 77);
    EXPECT_EQ(e[2].type, 4);
    EXPECT_EQ(e[1].extra, 1200u);
    // With room for one event the newest is returned, not the oldest; numbering starts at 0, so
    // the third has seq 2.
    EXPECT_EQ(audio_trace_events_get(e, 1), 1u);
    EXPECT_EQ(e[0].seq, 2u);
}

TEST_F(AudioTraceTest, EachTapHasOneFeedingThread)
{
    const int16_t frames[] = {1, 1, 2, 2};
    audio_trace_pcm(AUDIO_TAP_HOST, frames, 2);          /* this thread claims it */
    std::thread other([&] {
        audio_trace_pcm(AUDIO_TAP_HOST, frames, 2);      /* dropped */
        audio_trace_pcm(AUDIO_TAP_CD, frames, 2);        /* its own tap */
    });
    other.join();
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 2u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_CD), 2u);
    // The first thread still owns the tap after the other's attempt, so its total goes from 2 to
    // 4.
    audio_trace_pcm(AUDIO_TAP_HOST, frames, 2);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 4u);

    audio_trace_init();                                  /* releases every tap */
    // A total of 2 proves two things: init cleared the old count of 4, and a thread that did not
    // own the tap before can now claim it.
    std::thread claim([&] { audio_trace_pcm(AUDIO_TAP_HOST, frames, 2); });
    claim.join();
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 2u);
}

} // namespace
