/* post_load_probe.cpp: the probe armed by a state load. Every counter it
** prints is the growth since the previous probe vblank; the first deltas
** are against the values at the load. A vblank without new GP0 words is a
** stall vblank: its PCs are counted in two lists of up to eight entries,
** printed when drawing resumes (STALL_END) or when the probe ends still
** stalled. Past the 32nd vblank only stall vblanks, every 15th and the last
** one print their line. While the probe runs the core's cycle diagnostics
** are on (its device service counts its calls for the probe). */
#include "frontend/post_load_probe.h"

#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/vsync_query.h"
#include "debug/hooks.h"
#include "devices/cdrom.h"
#include "devices/cdrom_diag.h"
#include "devices/cdrom_section.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/overlay_control.h"
#include "frontend/host_time.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The index starts at 1, so vblanks 1 to 32 print whatever happens. After that a drawing guest
// prints at #45, #60 and so on, while #33 to #44 stay silent unless one of them stalls.
constexpr int kAlwaysPrinted = 32;
constexpr int kPrintEvery = 15;

/* Every counter the probe prints as a delta, in one record so that a
** baseline is one copy. */
struct Counters {
    // Each field must stay a uint64_t, because delta() walks the record as a flat array of 29 such
    // words; a field of another width would corrupt the differences around it. No growth in gp0 is
    // what marks a vblank as a stall.
    uint64_t gp0;
    uint64_t vb_raise, vb_deliver, vb_ack;
    uint64_t chk[6];
    uint64_t ci[6];
    uint64_t adv_calls, adv_sum, svc;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores;
    uint64_t idle_count, idle_cycles;
    uint64_t hz_hits, hz_cycles;
    uint64_t cycles;
    uint64_t host_counter;
};

struct PcCount {
    uint32_t pc;
    uint32_t count;
};

// Entries stand in the order they were first seen, and only the first size of them are valid.
struct PcList {
    PcCount entries[POST_LOAD_PROBE_PC_SLOTS];
    int size;
};

struct Probe {
    int enabled; /* -1 until PSX_POST_LOAD_PROBE is read */
    // Counts down from 300 while index counts up, so the two add up to 300 during a run. Zero
    // means not running, which is also the state before the first arm.
    int left;
    int index;
    // The readings of the previous probe vblank, or of the arm for the first one.
    Counters base;
    uint64_t swap_total, skip_total, dirty_total, gp0_total;
    int stall_run;
    int in_stall;
    PcList stall_pcs, live_pcs;
};

// The initialiser is positional and is repeated in post_load_probe_reset(), so a field added to or
// moved in Probe has to be followed in both places.
Probe s_probe = {-1, 0, 0, {}, 0, 0, 0, 0, 0, 0, {}, {}};

// Samples the running values without clearing them. It serves both the baseline at arm time and
// each vblank, so a counter added here gets its delta with no further code.
void read_counters(Counters &c)
{
    c.gp0 = gpu_get_gp0_count();
    c.vb_raise = g_vblank_raise_count;
    c.vb_deliver = g_vblank_deliver_count;
    c.vb_ack = g_vblank_ack_count;
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
    c.adv_calls = g_plp_adv_calls;
    c.adv_sum = g_plp_adv_sum;
    c.svc = g_plp_svc_calls;
    c.dirty_blocks = g_dirty_ram_blocks_run;
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_pumps = g_dirty_pump_count;
    c.stores = g_guest_store_count;
    c.idle_count = g_idle_skip_count;
    c.idle_cycles = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.hz_hits, &c.hz_cycles);
    c.cycles = psx_get_cycle_count();
    c.host_counter = psx_host_counter();
}

// The subtraction is unsigned, so a counter that wraps still gives its true growth (from 2^64 - 1
// to 1 is 2), but one that was set back between two samples shows up as a huge number.
Counters delta(const Counters &now, const Counters &before)
{
    Counters d;
    const uint64_t *n = reinterpret_cast<const uint64_t *>(&now);
    const uint64_t *b = reinterpret_cast<const uint64_t *>(&before);
    uint64_t *out = reinterpret_cast<uint64_t *>(&d);
    for (size_t i = 0; i < sizeof(Counters) / sizeof(uint64_t); ++i)
        out[i] = n[i] - b[i];
    return d;
}

// A known address has its count raised, stopping at UINT32_MAX rather than wrapping to 0. Once the
// eight slots are taken a new address is dropped, while the listed ones go on counting, so the
// counts can add up to less than the samples taken.
void note_pc(PcList &list, uint32_t pc)
{
    for (int i = 0; i < list.size; ++i) {
        if (list.entries[i].pc == pc) {
            if (list.entries[i].count != UINT32_MAX)
                ++list.entries[i].count;
            return;
        }
    }
    if (list.size < POST_LOAD_PROBE_PC_SLOTS)
        list.entries[list.size++] = PcCount{pc, 1};
}

void print_list(const char *name, const char *when, const PcList &list)
{
    if (list.size == 0)
        return;
    std::string line = std::string("post_load_probe ") + name + " (" + when + "):";
    // The longest entry fits: a space, "0x", eight hex digits, the multiplication sign (two bytes
    // in UTF-8), up to ten decimal digits and the terminator make 24 bytes.
    char entry[32];
    for (int i = 0; i < list.size; ++i) {
        std::snprintf(entry, sizeof entry, " 0x%08X\u00D7%u", list.entries[i].pc, list.entries[i].count);
        line += entry;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void print_lists(const char *when)
{
    print_list("stall_pcs", when, s_probe.stall_pcs);
    print_list("live_pcs", when, s_probe.live_pcs);
}

/* A guest word at gp + offset, read straight from RAM: a stray gp must not
** reach I/O registers through the bus, where reads pop device FIFOs. 0 when
** the address is not in RAM. */
int32_t ram_word(uint32_t address)
{
    // The top three bits pick the MIPS segment: 0 is the low user range, 4 is 0x80000000 (cached)
    // and 5 is 0xA0000000 (uncached). These map to the same physical addresses; any other segment
    // gives 0.
    const uint32_t segment = address >> 29;
    if (segment != 0 && segment != 4 && segment != 5)
        return 0;
    const uint32_t physical = address & 0x1FFFFFFFu;
    if (physical >= 0x800000u)
        return 0;
    // The 8 MiB window holds 2 MiB of RAM repeated, so the mask folds the mirrors together and
    // also clears the two low bits, keeping the four-byte copy inside RAM. For example 0x80212346
    // becomes physical 0x212346 and then offset 0x012344.
    const uint32_t offset = physical & 0x1FFFFCu;
    const uint8_t *ram = memory_get_ram_ptr();
    if (!ram)
        return 0;
    uint32_t word;
    std::memcpy(&word, ram + offset, sizeof word);
    return (int32_t)word;
}

}  // namespace

void post_load_probe_arm(void)
{
    if (s_probe.enabled < 0) {
        const char *value = std::getenv("PSX_POST_LOAD_PROBE");
        // Only the first character counts, so "10" switches the probe on and "yes" does not. The
        // answer is kept until post_load_probe_reset().
        s_probe.enabled = value && value[0] == '1' ? 1 : 0;
    }
    if (!s_probe.enabled) {
        s_probe.left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    /* The accumulators start from zero before the baselines are taken, so
    ** the first deltas count from the load. */
    g_plp_cycle_diag = 1;
    g_plp_adv_calls = g_plp_adv_sum = g_plp_svc_calls = 0;
    // This maximum is not part of Counters: the line prints it as it stands, the largest since the
    // load and not since the previous vblank.
    g_plp_adv_max_chunk = 0;
    read_counters(s_probe.base);
    // Arming during a run starts over with a full 300 vblanks; the stall lists and totals gathered
    // so far are discarded unprinted.
    s_probe.left = POST_LOAD_PROBE_VBLANKS;
    s_probe.index = 0;
    s_probe.swap_total = s_probe.skip_total = s_probe.dirty_total = s_probe.gp0_total = 0;
    s_probe.stall_run = 0;
    s_probe.in_stall = 0;
    s_probe.stall_pcs = PcList{};
    s_probe.live_pcs = PcList{};
    gl_renderer_present_probe_reset();
    std::fprintf(stderr,
                 "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

int post_load_probe_running(void)
{
    return s_probe.left > 0;
}

void post_load_probe_reset(void)
{
    // Ends a run without the DONE line; the -1 is what makes the next arm read the environment
    // again.
    s_probe = Probe{-1, 0, 0, {}, 0, 0, 0, 0, 0, 0, {}, {}};
    g_plp_cycle_diag = 0;
}

void post_load_probe_on_vblank(int turbo, int presented)
{
    if (s_probe.left <= 0)
        return;
    const int index = ++s_probe.index;
    // left reaches 0 here, so post_load_probe_running() already answers 0 while the final vblank
    // is still being reported.
    const bool last = --s_probe.left == 0;

    uint64_t skips = 0, swaps = 0, dirty_marks = 0;
    int forced = 0;
    // Taken on silent vblanks too, so that the totals in the DONE line cover the whole run. These
    // values are added as they come, with no baseline.
    gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &forced);
    s_probe.skip_total += skips;
    s_probe.swap_total += swaps;
    s_probe.dirty_total += dirty_marks;

    Counters now;
    read_counters(now);
    const Counters d = delta(now, s_probe.base);
    // The baseline moves on even when no line is printed. The line for #45 therefore shows the
    // growth of that one vblank, not of everything since #32.
    s_probe.base = now;
    s_probe.gp0_total += d.gp0;

    // Without a CPU state the register fields below print as 0 and the probe carries on.
    CPUState *cpu = debug_cpu_ptr;
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const uint32_t live = cpu ? cpu->pc : 0;
    const uint32_t ra = cpu ? cpu->gpr[31] : 0;
    const int unit = overlay_loader_call_unit_depth();
    const int disp = g_psx_dispatch_depth;

    const bool stall = d.gp0 == 0;
    if (stall) {
        ++s_probe.stall_run;
        s_probe.in_stall = 1;
        // A zero interrupt-check PC falls back to the resume PC. The function address goes into
        // the same list, so a stall vblank adds two samples there; if both are the same address,
        // ten stall vblanks give it a count of 20.
        note_pc(s_probe.stall_pcs, irq_pc ? irq_pc : resume);
        note_pc(s_probe.stall_pcs, func);
        note_pc(s_probe.live_pcs, live);
    } else if (s_probe.in_stall) {
        // Reached on the first drawing vblank after a stall, so the addresses in this line are
        // those at resumption and the lists hold those of the stall. With #40 to #51 stalled it
        // reads "at #52 after 12 vblanks".
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     index, s_probe.stall_run, irq_pc, resume, func, live, ra, unit, disp);
        print_lists("end");
        s_probe.stall_run = 0;
        s_probe.in_stall = 0;
        s_probe.stall_pcs = PcList{};
        s_probe.live_pcs = PcList{};
    }

    if (stall || index <= kAlwaysPrinted || index % kPrintEvery == 0 || last) {
        GpuDisplayInfo info;
        std::memset(&info, 0, sizeof info);
        gpu_get_display_info(&info);
        const int rect_dirty = gl_renderer_present_rect_dirty(info.vram_x, info.vram_y, info.width, info.height);
        CdromDebugSnapshot cd;
        std::memset(&cd, 0, sizeof cd);
        cdrom_debug_snapshot(&cd);
        uint32_t in_exc = 0, cooldown = 0;
        psx_get_freeze_diag(nullptr, nullptr, &in_exc, &cooldown, nullptr, nullptr);
        const uint32_t tcb = cpu ? psx_sched_current_tcb(cpu) : 0;
        const uint32_t sr = cpu ? cpu->cop0[12] : 0;
        const uint32_t cause = cpu ? cpu->cop0[13] : 0;
        const uint32_t gp = cpu ? cpu->gpr[28] : 0;
        // A printed 0 is ambiguous: the word may hold 0, lie outside RAM, or there may be no CPU
        // state.
        const int32_t gp9f8 = cpu ? ram_word(gp + 0x9F8u) : 0;
        const int32_t gpA48 = cpu ? ram_word(gp + 0xA48u) : 0;
        // Host time since the previous probe vblank, or since the arm for #1: 16,667 ticks of a 1
        // MHz counter print as 16.67.
        const double host_ms =
            (double)d.host_counter * 1000.0 / (double)psx_host_counter_frequency();
        // The arguments must follow the format string one for one. Fields taken from d are growth;
        // the PCs, registers, depths, CD state, istat and imask are values at this moment.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
            "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            index, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit, disp, turbo,
            presented, (unsigned long long)swaps, (unsigned long long)skips, (unsigned long long)dirty_marks, forced,
            rect_dirty, (unsigned)info.width, (unsigned)info.height, (unsigned)info.vram_x, (unsigned)info.vram_y,
            info.disabled, info.depth24, (unsigned long long)d.gp0, (int)cd.pending_active, cd.pending_code,
            (int)cd.pending_cycles, cd.reading, cd.read_delay, cdrom_xa_stream_active(),
            cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), (int)in_exc, (int)cooldown,
            i_stat, i_mask, (unsigned long long)d.vb_raise, (unsigned long long)d.vb_deliver,
            (unsigned long long)d.vb_ack, tcb, gp9f8, gpA48, (unsigned long long)d.dirty_blocks,
            (unsigned long long)d.dirty_insns, (unsigned long long)d.dirty_pumps, (unsigned long long)d.stores, sr,
            (int)(sr & 1u), (int)((sr >> 10) & 1u), cause, (unsigned long long)d.cycles, host_ms,
            (unsigned long long)d.chk[0], (unsigned long long)d.chk[1], (unsigned long long)d.chk[2],
            (unsigned long long)d.chk[3], (unsigned long long)d.chk[4], (unsigned long long)d.chk[5],
            (unsigned long long)d.ci[0], (unsigned long long)d.ci[1], (unsigned long long)d.ci[2],
            (unsigned long long)d.ci[3], (unsigned long long)d.ci[4], (unsigned long long)d.ci[5],
            (unsigned long long)d.adv_calls, (unsigned long long)d.adv_sum, g_plp_adv_max_chunk,
            (unsigned long long)d.svc, (unsigned long long)d.idle_count, (unsigned long long)d.idle_cycles,
            (unsigned long long)d.hz_hits, (unsigned long long)d.hz_cycles);
    }

    if (last) {
        // No STALL_END can follow once the probe is over, so the open stall's lists are printed
        // now. If the last vblank drew, in_stall has been cleared above and nothing is repeated.
        if (s_probe.in_stall)
            print_lists("done-still-stalled");
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     index, (unsigned long long)s_probe.swap_total, (unsigned long long)s_probe.skip_total,
                     (unsigned long long)s_probe.dirty_total, (unsigned long long)s_probe.gp0_total);
        g_plp_cycle_diag = 0;
    }
}
