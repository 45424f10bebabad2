/* End-to-end test of the audio wrapper over SDL's disk audio driver: the
** device's recorded output of a pushed tone is the priming silence, then the
** tone at the device rate. The recording goes to the test's own folder. */
#include "frontend/audio_pump.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/psx_sdl_audio_internal.h"

#include "temp_cwd.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("KORVANE_AUDIO_LEGACY");
        audio_pump_reset();
        raw_ = (tmp_.dir() / "out.raw").string();
        /* Hints, not the environment: SDL keeps its own copy of that. */
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
        SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, raw_.c_str());
    }
    void TearDown() override
    {
        audio_pump_reset();
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
    }
    TempCwd tmp_;
    std::string raw_;
};

} // namespace

TEST_F(SdlAudioTest, OpenRefusesNullAndASecondStream)
{
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    ASSERT_EQ(host_audio_start(48000), 1);
    EXPECT_TRUE(s_drc_ready);
    EXPECT_EQ(g_audio_host_rate, 48000);
    PsxAudioSpec again = {48000, 0x8010u, 2, 1024, nullptr, nullptr};
    EXPECT_EQ(psx_sdl_audio_open(&again, nullptr), 0u);
    host_audio_stop();
    EXPECT_FALSE(s_drc_ready);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
    EXPECT_EQ(psx_sdl_audio_queue(1, "x", 1), -1);
}

/* SDL may ask for a part of a frame. The callback fills whole frames, so the
** feed asks it for the request rounded up and puts all of that: no byte the
** callback did not write reaches the stream. The device is never resumed,
** so only the test calls the feed. */
TEST_F(SdlAudioTest, FeedRoundsAPartFrameRequestUpToWholeFrames)
{
    struct Asked {
        std::vector<int> lengths;
    } asked;
    PsxAudioCallback fill = [](void *user, uint8_t *buffer, int length_bytes) {
        static_cast<Asked *>(user)->lengths.push_back(length_bytes);
        int16_t *out = reinterpret_cast<int16_t *>(buffer);
        for (int i = 0; i < length_bytes / 4; i++) {
            out[2 * i] = 0x1234;
            out[2 * i + 1] = 0x5678;
        }
    };
    const PsxAudioSpec want = {48000, SDL_AUDIO_S16LE, 2, 1024, fill, &asked};
    const uint32_t device = psx_sdl_audio_open(&want, nullptr);
    ASSERT_NE(device, 0u) << SDL_GetError();
    const SDL_AudioSpec spec = {SDL_AUDIO_S16LE, 2, 48000};
    SDL_AudioStream *stream = SDL_CreateAudioStream(&spec, &spec);
    EXPECT_NE(stream, nullptr) << SDL_GetError();
    if (stream) {
        psx_sdl3_audio_feed(nullptr, stream, 6, 6);
        EXPECT_EQ(asked.lengths, std::vector<int>{8});
        EXPECT_EQ(SDL_GetAudioStreamAvailable(stream), 8);
        int16_t got[4] = {};
        EXPECT_EQ(SDL_GetAudioStreamData(stream, got, 8), 8);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], i % 2 ? 0x5678 : 0x1234) << "sample " << i;
        SDL_DestroyAudioStream(stream);
    }
    psx_sdl_audio_close(device);
}

TEST_F(SdlAudioTest, RecordedOutputIsPrimingSilenceThenTheTone)
{
    ASSERT_EQ(host_audio_start(48000), 1);
    /* The device has played (silence) before the first input arrives, however
    ** late a loaded host starts its thread. */
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (std::filesystem::file_size(raw_, ec) == 0 || ec) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the device never played";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    /* Feed 1 kHz at 44.1 kHz in 10 ms pieces, roughly in real time. */
    uint64_t pushed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int piece = 0; piece < 70; piece++) {
        int16_t in[441 * 2];
        for (int i = 0; i < 441; i++) {
            double s = 12000.0 * std::sin(2.0 * M_PI * 1000.0 * (double)(pushed + (uint64_t)i) / 44100.0);
            in[2 * i] = in[2 * i + 1] = (int16_t)std::lrint(s);
        }
        psx_sdl_audio_lock();
        rab_push(&s_drc, in, 441);
        psx_sdl_audio_unlock();
        pushed += 441;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (piece + 1)));
    }
    host_audio_stop();

    std::ifstream f(raw_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u) << "nothing recorded";
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    size_t frames = pcm.size() / 2;
    ASSERT_GT(frames, 48000u * 3 / 10) << "the device ran too little";

    size_t first_sound = 0;
    while (first_sound < frames && pcm[2 * first_sound] == 0)
        first_sound++;
    /* Priming silence first. How many silent frames the device writes
    ** depends on how its thread keeps pace with the clock, so the exact
    ** 180 ms threshold is judged on the resampler alone
    ** (AudioResampler.ToneIsSilentUntilPrimedThenPlaysAtPitch). */
    EXPECT_GT(first_sound, 0u);
    ASSERT_LT(first_sound + 4800, frames);

    /* From 10 ms after the fade-in, count rising zero crossings. */
    double first_x = -1, last_x = -1;
    int crossings = 0;
    for (size_t i = first_sound + 480; i + 1 < frames; i++) {
        int a = pcm[2 * i], b = pcm[2 * i + 2];
        if (a < 0 && b >= 0) {
            double x = (double)i + (double)-a / (double)(b - a);
            if (first_x < 0)
                first_x = x;
            else
                crossings++;
            last_x = x;
        }
    }
    ASSERT_GT(crossings, 20);
    double freq = crossings / ((last_x - first_x) / 48000.0);
    EXPECT_NEAR(freq, 1000.0, 10.0);
}
