// The demo end to end in this process: the BIOS's reset code boots the demo
// disc, the program draws its test card, starts its tone, lights a square
// per held button, and ends once Start has been held for a second.
#include "demo_machine.h"

#include "dispatch/dirty_poll_skip.h"
#include "dispatch/interpreter.h"
#include "tools/guest_runner.h"

#include <cmath>
#include <vector>

namespace {

uint16_t rgb15(int r, int g, int b)
{
    return static_cast<uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}

int red(uint16_t p) { return p & 31; }
int green(uint16_t p) { return (p >> 5) & 31; }
int blue(uint16_t p) { return (p >> 10) & 31; }

// The CLUT entry the program builds for index i (0 is transparent black).
uint16_t clut_colour(uint32_t i)
{
    return i == 0 ? 0 : static_cast<uint16_t>(((i * 2) & 31) | ((31 - i * 2) << 5) | (((i & 3) * 8 + 7) << 10));
}

class DemoRun : public DemoMachine {
protected:
    void SetUp() override
    {
        DemoMachine::SetUp();
        mount(std::string(KORVANE_DEMO_DIR) + "/demo.cue");
    }

    // Runs until the demo has shown `count` frames (the boot itself takes
    // about half a second of guest time: the drive reads at its own pace).
    void run_until_demo_frames(uint32_t count)
    {
        on_frame = [count](int) {
            if (ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES) >= count)
                psx_request_return_to_lobby();
        };
        run_from_reset(nullptr, 300);
        ASSERT_TRUE(stopped_by_limit_);
        ASSERT_GE(ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES), count) << "frames " << frames_;
    }

    // Squares lit in VRAM, as a button mask.
    static uint32_t lit_squares()
    {
        uint32_t mask = 0;
        for (int i = 0; i < DEMO_SQUARE_COUNT; i++) {
            const uint16_t p = pixel(DEMO_SQUARE_X0 + i * DEMO_SQUARE_STEP + 4, DEMO_SQUARE_Y + 4);
            if (p == rgb15(DEMO_SQUARE_LIT_R, DEMO_SQUARE_LIT_G, DEMO_SQUARE_LIT_B))
                mask |= 1u << i;
            else
                EXPECT_EQ(p, rgb15(DEMO_SQUARE_DARK_R, DEMO_SQUARE_DARK_G, DEMO_SQUARE_DARK_B)) << "square " << i;
        }
        return mask;
    }
};

uint32_t demo_frames()
{
    return psx_read_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES);
}

// By the demo's own frame count d (frames shown so far; the keys sampled
// now are read in frame d + 1): Cross while 20 <= d < 40, Start from d = 60.
DemoMachine::Script cross_then_start(int cross, int start)
{
    return [cross, start](int) {
        const uint32_t d = demo_frames();
        DemoMachine::Keys k;
        if (d >= 20 && d < 40)
            k.down[cross] = true;
        if (d >= 60)
            k.down[start] = true;
        return k;
    };
}

TEST_F(DemoRun, LightsTheHeldButtonsSquareAndEndsAfterStartIsHeldOneSecond)
{
    const int cross = key_of("cross"), start = key_of("start");
    ASSERT_GT(cross, 0);
    ASSERT_GT(start, 0);
    std::vector<uint32_t> lit(200, 0xFFFFFFFFu);
    std::vector<uint32_t> pad_word(200, 0);
    on_frame = [&](int) {
        const uint32_t d = demo_frames();
        if (d > 0 && d < 200) {
            lit[d] = lit_squares();
            pad_word[d] = ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_PAD);
        }
    };
    run_from_reset(cross_then_start(cross, start), 600);

    ASSERT_FALSE(stopped_by_limit_) << "the demo did not end; frames " << frames_;
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR), DEMO_STATUS_MAGIC);
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_START_HELD), DEMO_START_HOLD_FRAMES);
    // Frames 61..120 saw Start; the 60th of them ends the program.
    EXPECT_EQ(demo_frames(), 60u + DEMO_START_HOLD_FRAMES);
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_PAD_READS), demo_frames());

    EXPECT_EQ(lit[10], 0u);
    EXPECT_EQ(pad_word[10], 0xFFFFu);
    EXPECT_EQ(lit[30], DEMO_PAD_CROSS);
    EXPECT_EQ(pad_word[30], 0xFFFFu & ~DEMO_PAD_CROSS);
    EXPECT_EQ(lit[50], 0u);
    EXPECT_EQ(lit[100], DEMO_PAD_START);
    EXPECT_EQ(pad_word[100], 0xFFFFu & ~DEMO_PAD_START);
}

// What a frame left: the count, the CPU, RAM, VRAM, SPU RAM, the interrupt
// controller, the root counters, the vblank phase and the counts of
// instructions and device accesses since insns0 and accesses0, folded.
uint64_t machine_digest(const CPUState &cpu, uint64_t insns0, uint64_t accesses0)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    auto mix_bytes = [&](const void *p, size_t bytes) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
            uint64_t v;
            std::memcpy(&v, b + i, 8);
            mix(v);
        }
    };
    mix(psx_cycle_count + g_psx_cyc_batch);
    mix_bytes(cpu.gpr, offsetof(CPUState, read32) - offsetof(CPUState, gpr));
    mix(cpu.muldiv_ready_cycle);
    mix(cpu.gte_ready_cycle);
    mix_bytes(cpu.load_delay, 32);
    mix(cpu.load_delay[32] | cpu.stall_reg << 8 | cpu.prev_load_reg << 16 | cpu.pending_load_reg << 24);
    mix(cpu.pending_load_delay);
    mix_bytes(memory_get_ram_ptr(), PSX_RAM_SIZE);
    mix_bytes(gpu_get_vram_ptr(), VRAM_WIDTH * 512 * 2);
    mix_bytes(spu_get_ram_ptr(), 512 * 1024);
    mix(i_stat);
    mix(i_mask);
    mix(interrupts_get_cycles_since_vblank());
    for (int n = 0; n < 3; n++) {
        uint16_t value, target;
        uint32_t mode;
        uint64_t fired;
        timers_get_debug(n, &value, &target, &mode, &fired);
        mix(value | static_cast<uint64_t>(target) << 16 | static_cast<uint64_t>(mode) << 32);
        mix(fired);
    }
    mix(g_dirty_ram_insns_run - insns0);
    mix(g_mmio_access_count - accesses0);
    return h;
}

// The whole demo twice, the steady rounds of its waits for the vblank taken
// one by one and then at once: every frame leaves the machine the same.
TEST_F(DemoRun, EveryFrameIsTheSameWithTheVblankWaitsRoundsTakenAtOnce)
{
    const int cross = key_of("cross"), start = key_of("start");
    std::vector<uint64_t> frames[2];
    uint64_t accesses[2] = {}, rounds[2] = {};
    for (int r = 0; r < 2; r++) {
        if (r == 1) {
            TearDown();
            SetUp();
        }
        dirty_poll_skip_set_enabled(r);
        const uint64_t accesses0 = g_mmio_access_count, rounds0 = g_dirty_poll_skip_rounds;
        const uint64_t insns0 = g_dirty_ram_insns_run;
        on_frame = [&, r](int) { frames[r].push_back(machine_digest(cpu, insns0, accesses0)); };
        run_from_reset(cross_then_start(cross, start), 600);
        on_frame = nullptr;
        ASSERT_FALSE(stopped_by_limit_) << "the demo did not end; frames " << frames_;
        frames[r].push_back(machine_digest(cpu, insns0, accesses0));
        accesses[r] = g_mmio_access_count - accesses0;
        rounds[r] = g_dirty_poll_skip_rounds - rounds0;
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); i++)
        ASSERT_EQ(frames[0][i], frames[1][i]) << "frame " << i + 1 << " of " << frames[0].size();
    EXPECT_EQ(accesses[0], accesses[1]);
    EXPECT_EQ(rounds[0], 0u);
    // A frame's wait runs some 7,000 rounds; the drive's boot frames none.
    EXPECT_GT(rounds[1], 3000u * frames[1].size()) << "of " << accesses[1] << " accesses";
}

TEST_F(DemoRun, DrawsTheTestCard)
{
    run_until_demo_frames(3);
    const uint16_t bg = rgb15(DEMO_BG_R, DEMO_BG_G, DEMO_BG_B);

    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, DEMO_SCREEN_W);
    EXPECT_EQ(info.height, DEMO_SCREEN_H);
    EXPECT_EQ(info.disabled, 0);

    // Fill and bars.
    EXPECT_EQ(pixel(DEMO_SCREEN_W - 2, DEMO_SCREEN_H - 2), bg);
    const uint16_t bars[DEMO_BAR_COUNT] = {rgb15(0xC0, 0xC0, 0xC0), rgb15(0xC0, 0xC0, 0), rgb15(0, 0xC0, 0xC0),
                                           rgb15(0, 0xC0, 0),       rgb15(0xC0, 0, 0xC0),  rgb15(0xC0, 0, 0),
                                           rgb15(0, 0, 0xC0)};
    for (int i = 0; i < DEMO_BAR_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixel(i * DEMO_BAR_W + 1, 1), bars[i]);
        EXPECT_EQ(pixel(i * DEMO_BAR_W + DEMO_BAR_W - 1, DEMO_SEMI_Y - 1), bars[i]); // right edge
        if (i * DEMO_BAR_W + DEMO_BAR_W <= DEMO_SEMI_X) {                           // bottom row, uncovered
            EXPECT_EQ(pixel(i * DEMO_BAR_W, DEMO_BAR_H - 1), bars[i]);
        }
    }
    EXPECT_EQ(pixel(DEMO_BAR_COUNT * DEMO_BAR_W + 1, 1), bg); // right of the last bar
    EXPECT_EQ(pixel(1, DEMO_BAR_H), bg);                        // below the bars

    // Semi-transparent white, half and half, over a bar and over the fill.
    const uint16_t over_bar = pixel(DEMO_SEMI_X + 2, DEMO_SEMI_Y + 2);
    const uint16_t under = bars[DEMO_SEMI_X / DEMO_BAR_W];
    EXPECT_NEAR(red(over_bar), (red(under) + 31) / 2, 1);
    EXPECT_NEAR(green(over_bar), (green(under) + 31) / 2, 1);
    EXPECT_NEAR(blue(over_bar), (blue(under) + 31) / 2, 1);
    const uint16_t over_bg = pixel(DEMO_SEMI_X + 2, DEMO_SEMI_Y + DEMO_SEMI_H - 2);
    EXPECT_NEAR(blue(over_bg), (blue(bg) + 31) / 2, 1);
    EXPECT_NEAR(red(over_bg), (red(bg) + 31) / 2, 1);

    // Gouraud: each corner is mostly its own colour, the middle a mix.
    const uint16_t near_red = pixel(DEMO_TRI_X0 + 3, DEMO_TRI_Y0 + 1);
    const uint16_t near_green = pixel(DEMO_TRI_X1 - 4, DEMO_TRI_Y1 + 1);
    const uint16_t near_blue = pixel(DEMO_TRI_X2, DEMO_TRI_Y2 - 3);
    EXPECT_GT(red(near_red), 25);
    EXPECT_LT(green(near_red) + blue(near_red), 8);
    EXPECT_GT(green(near_green), 25);
    EXPECT_GT(blue(near_blue), 25);
    const uint16_t middle = pixel((DEMO_TRI_X0 + DEMO_TRI_X1 + DEMO_TRI_X2) / 3, (DEMO_TRI_Y0 + DEMO_TRI_Y1 + DEMO_TRI_Y2) / 3);
    EXPECT_GT(red(middle), 5);
    EXPECT_GT(green(middle), 5);
    EXPECT_GT(blue(middle), 5);

    // CLUT-4 sprite: every texel through the CLUT; index 0 shows the fill.
    int wrong = 0;
    for (uint32_t v = 0; v < DEMO_SPRITE_SIZE; v++)
        for (uint32_t u = 0; u < DEMO_SPRITE_SIZE; u++) {
            const uint32_t index = ((u >> 3) + 4 * (v >> 3)) & 15u;
            const uint16_t want = index == 0 ? bg : clut_colour(index);
            const uint16_t got = pixel(DEMO_SPRITE_X + static_cast<int>(u), DEMO_SPRITE_Y + static_cast<int>(v));
            if (got != want && wrong++ < 4)
                ADD_FAILURE() << "texel " << u << "," << v << ": 0x" << std::hex << got << " want 0x" << want;
        }
    EXPECT_EQ(wrong, 0);

    // The VRAM copy repeats the triangle and sprite block exactly.
    wrong = 0;
    for (int y = 0; y < DEMO_COPY_H; y++)
        for (int x = 0; x < DEMO_COPY_W; x++)
            if (pixel(DEMO_COPY_DST_X + x, DEMO_COPY_DST_Y + y) != pixel(DEMO_COPY_SRC_X + x, DEMO_COPY_SRC_Y + y))
                wrong++;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixel(DEMO_COPY_DST_X + DEMO_SPRITE_X - DEMO_COPY_SRC_X + 12, DEMO_COPY_DST_Y + DEMO_SPRITE_Y - DEMO_COPY_SRC_Y + 4),
              clut_colour(1));
}

// Rising zero crossings per second of the left channel.
double tone_frequency(const std::vector<int16_t> &stereo, int skip_frames)
{
    int first = -1, last = -1, crossings = 0;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int i = skip_frames + 1; i < frames; i++)
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) {
            if (first < 0)
                first = i;
            else
                crossings++;
            last = i;
        }
    if (crossings == 0)
        return 0.0;
    return 44100.0 * crossings / (last - first);
}

TEST_F(DemoRun, PlaysAToneOfTheLoopsFrequencyOnOneVoice)
{
    run_until_demo_frames(1);
    SpuVoiceState v{};
    spu_get_voice_state(DEMO_TONE_VOICE, &v);
    EXPECT_EQ(v.pitch, DEMO_TONE_PITCH);
    EXPECT_EQ(v.start, DEMO_TONE_SPU_ADDR / 8);
    EXPECT_EQ(v.vol_left, DEMO_TONE_VOLUME);
    EXPECT_NE(v.active, 0u);
    for (uint32_t other = 0; other < 24; other++) {
        if (other == DEMO_TONE_VOICE)
            continue;
        SpuVoiceState o{};
        spu_get_voice_state(other, &o);
        EXPECT_EQ(o.active, 0u) << other;
    }
    // The loop: two blocks, start flag on the first, end and repeat on the second.
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(ram[DEMO_TONE_SPU_ADDR + 1], 0x04);
    EXPECT_EQ(ram[DEMO_TONE_SPU_ADDR + 16 + 1], 0x03);

    std::vector<int16_t> out(2 * 44100);
    spu_render(out.data(), 44100);
    const double want = 44100.0 * DEMO_TONE_PITCH / 4096.0 / DEMO_TONE_PERIOD_SAMPLES;
    EXPECT_NEAR(want, 1000.0, 1.0);
    const double got = tone_frequency(out, 2000);
    EXPECT_NEAR(got, want, want * 0.005);
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 2000); // audible, not a trickle
}

} // namespace

namespace {

// The EXE alone through the interpreter (the guest-program runner), with
// pad 1 holding Start from the first frame: the program ends by itself.
TEST_F(DemoMachine, TheExeAloneEndsAfterSixtyFramesOfStartThroughTheInterpreter)
{
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_DEMO_EXE, exe, error)) << error;
    guest_exe_load(cpu, exe);
    sio_set_pad_state_slot(0, static_cast<int32_t>(0xFFFFu & ~DEMO_PAD_START));
    const GuestRunResult r = guest_run(cpu, exe.entry, 200000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error << " at frame "
                                             << ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES);
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_FRAMES), static_cast<uint32_t>(DEMO_START_HOLD_FRAMES));
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR + 4 * DEMO_STATUS_WORD_PAD), 0xFFFFu & ~DEMO_PAD_START);
    EXPECT_EQ(pixel(DEMO_SQUARE_X0 + 3 * DEMO_SQUARE_STEP + 4, DEMO_SQUARE_Y + 4),
              rgb15(DEMO_SQUARE_LIT_R, DEMO_SQUARE_LIT_G, DEMO_SQUARE_LIT_B)); // Start is bit 3
}

} // namespace
