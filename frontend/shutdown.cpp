/* shutdown.cpp: what happens after the guest scheduler returns. */
#include "frontend/shutdown.h"

#include "core/fatal_halt.h"
#include "devices/memcard.h"
#include "dispatch/fntrace.h"
#include "dispatch/overlay_capture.h"
#include "frontend/cli_options.h"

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
    const uint64_t count = g_fntrace_ring ? std::min(g_fntrace_seq, kTailRecords) : 0;
    for (uint64_t seq = g_fntrace_seq - count; seq < g_fntrace_seq; ++seq) {
        const FntraceRecord &r = g_fntrace_ring[seq % FNTRACE_RING_RECORDS];
        std::fprintf(out,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(seq), r.frame, r.pc, r.ra, r.sp, r.a0, r.a1,
                     seq + 1 < g_fntrace_seq ? "," : "");
    }
    std::fputs("  ],\n  \"stack\": [\n", out);
    const uint32_t base = (sp - 64u) & ~3u;
    for (int i = 0; i < kStackWords; ++i) {
        const uint32_t addr = base + 4u * static_cast<uint32_t>(i);
        const uint32_t val = cpu.read32 ? cpu.read32(addr) : 0;
        std::fprintf(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                     i + 1 < kStackWords ? "," : "");
    }
    std::fputs("  ]\n}\n", out);
}

void shutdown_runtime(void)
{
    /* The periodic writer first, so its unwritten job joins the preserve queue. */
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    memcard_flush_all();
}

void finish_guest_run(const CPUState &cpu)
{
    if (std::FILE *out = std::fopen("psx_cps_exit_trace.json", "wb")) {
        write_exit_trace(out, cpu);
        std::fclose(out);
    }
    if (env_switch_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("korvane runtime: execution completed, PC=0x%08X\n", cpu.pc);
    shutdown_runtime();
}
