/* shutdown.cpp: how a run ends: the orderly teardown every exit path shares,
** and what follows the guest scheduler's return (the exit trace, the
** completion and slice-diag lines, the host video and SDL teardown).
** Every step tolerates a subsystem that never started. */
#include "frontend/shutdown.h"

#include "core/fatal_halt.h"
#include "core/safe_file.h"
#include "debug/host_diag.h"
#include "devices/memcard.h"
#include "dispatch/fntrace.h"
#include "dispatch/interpreter.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_services.h"
#include "dispatch/precise_slice.h"
#include "frontend/audio_pump.h"
#include "frontend/cli_options.h"
#include "frontend/host_bringup.h"
#include "frontend/input_devices.h"
#include "state/netplay_barrier.h"
#include "state/savestate_setup.h"

#include <SDL3/SDL.h>

#include <unistd.h>

#include <algorithm>

namespace {

constexpr uint64_t kTailRecords = 128;
constexpr int kStackWords = 40;

}  // namespace

void write_exit_trace(std::FILE *out, const CPUState &cpu)
{
    const uint32_t sp = cpu.gpr[29];
    std::fprintf(out, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                      "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.pc, cpu.gpr[31], sp, static_cast<unsigned long long>(g_fntrace_seq));
    // A missing ring gives a count of 0, and the smaller of the two keeps the start below from
    // wrapping under zero. With a sequence of 5 the loop covers records 0 to 4; with 1000 it
    // covers 872 to 999.
    const uint64_t count = g_fntrace_ring ? std::min(g_fntrace_seq, kTailRecords) : 0;
    for (uint64_t seq = g_fntrace_seq - count; seq < g_fntrace_seq; ++seq) {
        // The sequence number keeps growing while the ring has a fixed size, so the remainder
        // finds the slot of a record.
        const FntraceRecord &r = g_fntrace_ring[seq % FNTRACE_RING_RECORDS];
        std::fprintf(out,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(seq), r.frame, r.pc, r.ra, r.sp, r.a0, r.a1,
                     seq + 1 < g_fntrace_seq ? "," : "");
    }
    std::fputs("  ],\n  \"stack\": [\n", out);
    // Starts 16 words below SP, rounded down to a word boundary, so the 40 words also reach above
    // it. For SP 0x801FFFF0 they run from 0x801FFFB0 to 0x8020004C.
    const uint32_t base = (sp - 64u) & ~3u;
    for (int i = 0; i < kStackWords; ++i) {
        const uint32_t addr = base + 4u * static_cast<uint32_t>(i);
        // Without a read callback the words are listed as 0, so the JSON keeps its shape and its
        // 40 entries.
        const uint32_t val = cpu.read32 ? cpu.read32(addr) : 0;
        std::fprintf(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                     i + 1 < kStackWords ? "," : "");
    }
    std::fputs("  ]\n}\n", out);
}

// Has to run while SDL is still up: finish_guest_run calls SDL_Quit only after this has stopped
// the audio and closed both players.
void shutdown_runtime(void)
{
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    // The wait comes before the JSON is written, so the file is not written while captures are
    // still pending.
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    host_audio_stop();
    close_player(g_players[0]);
    close_player(g_players[1]);
    debug_server_shutdown();
}

/* What the bring-up made (nothing when headless), then SDL. */
static void close_host_video(void)
{
    // What the bring-up made goes first, because SDL_Quit shuts down the subsystems under it.
    host_bringup_shutdown();
    SDL_Quit();
}

void finish_guest_run(const CPUState &cpu)
{
    // A link, FIFO or folder at the name is left alone: no trace then.
    const int fd = safe_file_open_write("psx_cps_exit_trace.json", 0, nullptr, 0);
    // Once fdopen succeeds the stream owns the descriptor, and fclose closes both. If fdopen fails
    // the descriptor is still ours, and the other branch closes it.
    if (std::FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr) {
        write_exit_trace(out, cpu);
        std::fclose(out);
    } else if (fd >= 0) {
        close(fd);
    }
    // Checked after the trace is closed, so the trace is complete before the halt begins.
    if (env_switch_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("korvane runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("korvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    // Flushed before the teardown, so these lines are out even if a later step hangs or crashes.
    std::fflush(stdout);
    shutdown_runtime();
    close_host_video();
}
