// The I/O register read path as a game meets it: a guest loop that polls
// I_STAT between two divides, as the demo's frame wait does (about 7,000
// reads a frame), beside the same loop polling a RAM word, both interpreted
// through the guest runner on freshly reset devices (the vblank runs, no
// interrupt enabled). Counters:
//   io_poll_ns   host nanoseconds per pass of the I_STAT loop
//   ram_poll_ns  the same for the RAM loop: the reference, the interpreter's
//                own cost of the same instructions
//   io_read_ns   the difference: one I/O read with the devices brought up to
//                date before it
//   io_over_ram  the first over the second
// Both loops run in every iteration, alternating which goes first, and are
// timed in this thread's CPU seconds: the machine is shared.
// BM_IoStatusRead is the read path alone, without the interpreter: 80 guest
// cycles charged, then one bus read of I_STAT, as the loop above does it;
// BM_IoStatusReadReferenceRam the same with a RAM word.
// BM_IoStatusWaitFrames is the demo's own wait (the same loop waiting for
// the vblank bit, then acknowledging it), sixty frames of it through the
// dispatch path RAM code runs on, with its steady rounds taken one by one
// and taken at once:
//   frame_us_rounds   host microseconds per guest frame, round by round
//   frame_us_at_once  the same with the rounds taken at once
//   rounds_over_once  the first over the second
#include "bench_guest.h"
#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "devices/cdrom.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_poll_skip.h"
#include "dispatch/dirty_ram.h"
#include "tests/dispatch/mips_encode.h"

namespace {

using namespace mips;

constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kPasses = 400000;

constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); }

template <size_t N>
GuestExe exe_of(const uint32_t (&words)[N])
{
    GuestExe exe;
    exe.entry = exe.load_address = kEntry;
    exe.stack = 0x801FFF00u;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++)
            exe.text.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return exe;
}

// kPasses passes of: two divides (each waited out by MFLO), one load from
// base + offset, a countdown; then a jump to 0, which ends the run.
GuestExe poll_loop(uint32_t base_hi, uint32_t offset)
{
    const uint32_t words[] = {
        lui(T0, base_hi),
        lui(T3, kPasses >> 16),
        ori(T3, T3, kPasses & 0xFFFFu),
        addiu(T2, ZERO, 7),
        // loop:
        div(T2, T2),
        mflo(T4),
        NOP,
        NOP,
        div(T2, T2),
        mflo(T4),
        lw(T1, T0, offset),
        addiu(T3, T3, 0xFFFFu),
        andi(T1, T1, 1),
        bne(T3, ZERO, -10),
        NOP,
        jr(ZERO),
        NOP,
    };
    return exe_of(words);
}

using bench_guest::thread_cpu_seconds;

// exe loaded on the runner's freshly reset devices.
void load_fresh(CPUState &cpu, const GuestExe &exe)
{
    sio_reset_all();
    cdrom_shutdown();
    spu_init();
    guest_exe_load(cpu, exe);
}

// Both runs of each iteration, which one first alternating; false, the
// benchmark stopped with error, when a run did not end (run < 0).
template <typename Run>
bool run_pairs(benchmark::State &state, Run run, double seconds[2], uint64_t &runs, const char *error)
{
    for (auto _ : state) {
        for (int k = 0; k < 2; k++) {
            const int which = (k + static_cast<int>(runs)) & 1;
            const double s = run(which);
            if (s < 0) {
                state.SkipWithError(error);
                return false;
            }
            seconds[which] += s;
        }
        runs++;
    }
    return true;
}

// CPU seconds of one run of the loop; negative when it did not end.
double run_seconds(const GuestExe &exe, CPUState &cpu)
{
    load_fresh(cpu, exe);
    const double t0 = thread_cpu_seconds();
    const GuestRunResult r = guest_run(cpu, exe.entry, UINT64_MAX);
    const double s = thread_cpu_seconds() - t0;
    return r.stop == GuestStop::JumpToZero ? s : -1.0;
}

void BM_IoStatusPoll(benchmark::State &state)
{
    const GuestExe io = poll_loop(0x1F80, 0x1070);  // I_STAT
    const GuestExe ram = poll_loop(0x8002, 0x0000); // a RAM word past the code
    static CPUState cpu;
    double seconds[2] = {0, 0}; // I/O, RAM
    uint64_t runs = 0;
    if (!run_pairs(state, [&](int which) { return run_seconds(which ? ram : io, cpu); }, seconds, runs,
                   "the poll loop did not end"))
        return;
    const double passes = static_cast<double>(kPasses) * static_cast<double>(runs);
    const double io_ns = seconds[0] / passes * 1e9, ram_ns = seconds[1] / passes * 1e9;
    state.counters["io_poll_ns"] = io_ns;
    state.counters["ram_poll_ns"] = ram_ns;
    state.counters["io_read_ns"] = io_ns - ram_ns;
    state.counters["io_over_ram"] = io_ns / ram_ns;
}
BENCHMARK(BM_IoStatusPoll)->Unit(benchmark::kMillisecond)->Iterations(5);

void read_loop(benchmark::State &state, uint32_t address)
{
    static CPUState cpu;
    load_fresh(cpu, poll_loop(0x8002, 0));
    uint32_t sum = 0;
    for (auto _ : state) {
        psx_charge_flat_cycles(80);
        sum += psx_read_word(address);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_IoStatusRead(benchmark::State &state)
{
    read_loop(state, 0x1F801070u);
}
BENCHMARK(BM_IoStatusRead);

void BM_IoStatusReadReferenceRam(benchmark::State &state)
{
    read_loop(state, 0x80020000u);
}
BENCHMARK(BM_IoStatusReadReferenceRam);

// kFrames waits of: two divides, an I_STAT read, until the vblank bit is
// set; the bit acknowledged; then a jump to 0.
constexpr uint32_t kFrames = 60;

GuestExe wait_frames()
{
    const uint32_t words[] = {
        lui(T0, 0x1F80),
        addiu(T3, ZERO, kFrames),
        addiu(T2, ZERO, 7),
        addiu(T5, ZERO, 0xFFFEu),
        // wait:
        div(T2, T2),
        mflo(T4),
        NOP,
        NOP,
        div(T2, T2),
        mflo(T4),
        lw(T1, T0, 0x1070),
        NOP,
        andi(T1, T1, 1),
        beq(T1, ZERO, -10),
        NOP,
        sw(T5, T0, 0x1070),
        addiu(T3, T3, 0xFFFFu),
        bne(T3, ZERO, -14),
        NOP,
        jr(ZERO),
        NOP,
    };
    return exe_of(words);
}

// CPU seconds of the waits through the dispatch path; negative when they
// did not end.
double wait_seconds(const GuestExe &exe, CPUState &cpu, bool at_once)
{
    load_fresh(cpu, exe);
    dirty_poll_skip_set_enabled(at_once);
    const double t0 = thread_cpu_seconds();
    psx_dispatch(&cpu, exe.entry);
    const double s = thread_cpu_seconds() - t0;
    dirty_poll_skip_set_enabled(1);
    return cpu.pc == 0 && g_vblank_raise_count >= kFrames ? s : -1.0;
}

void BM_IoStatusWaitFrames(benchmark::State &state)
{
    const GuestExe exe = wait_frames();
    static CPUState cpu;
    double seconds[2] = {0, 0}; // round by round, at once
    uint64_t runs = 0;
    if (!run_pairs(state, [&](int which) { return wait_seconds(exe, cpu, which == 1); }, seconds, runs,
                   "the waits did not end"))
        return;
    const double frames = static_cast<double>(kFrames) * static_cast<double>(runs);
    state.counters["frame_us_rounds"] = seconds[0] / frames * 1e6;
    state.counters["frame_us_at_once"] = seconds[1] / frames * 1e6;
    state.counters["rounds_over_once"] = seconds[0] / seconds[1];
}
BENCHMARK(BM_IoStatusWaitFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
