/* traps.cpp: guest events with no continuation in translated code, and jumps
** to guest addresses that have no code.
** Owns: the crash line written before a fatal stop, the BREAK, overflow and
** address-error reports, the unknown-target resolver with its trampoline
** patterns, the misaligned-target report.
** Leaves to others: the fatal stop itself (psx_fatal_halt), the run report
** (psx_crash_trace_dump), the ledger of wild targets (bail_ledger.cpp).
**
** An unknown target first gets a chance as one of a few tiny guest
** trampolines (J; JR; constant-load + JR; LUI/ADDIU|ORI + JR; LUI/ADDIU|ORI
** jump table). Only when none matches is it recorded and, unless
** PSX_FAIL_FAST_UNKNOWN_DISPATCH starts with "0", fatal.
*/
#include "core/traps.h"
#include "core/exception_peer_hooks.h"
#include "core/exceptions.h"
#include "core/fatal_halt.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "debug/scheduler_trace_hooks.h"
#include "dispatch/exception_dispatch_state.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#define ADEL_REPORT_BYTES 1024u
#define MISALIGNED_REPORT_BYTES 16384u
// At most this many dispatch targets go into the misaligned-target report.
#define DISPATCH_TAIL_MAX 32u
// Caps each RAM scan, so a common value cannot fill the report buffer.
#define RAM_SCAN_MAX_HITS 16
#define ADEL_CALLBACK_TABLE 0x800DFEE0u /* game data named by its configuration */
#define ADEL_MASK_WORD 0x800DFF0Cu

// -1 until fail_fast_enabled() reads the environment, then 0 or 1.
static int s_fail_fast = -1;
static uint64_t s_async_rfe_count;
static int s_tripwire_latched;
static uint32_t s_tripwire_site, s_tripwire_pc, s_tripwire_prev_ra, s_tripwire_frame, s_tripwire_in_exc,
    s_tripwire_sp;

void trap_crash(const char *text)
{
    psx_crash_file_write(text);
    psx_fatal_halt(text);
}

// Every report shares this one static buffer, so a second call hands back the same memory and only
// one report can be built at a time. A request above MISALIGNED_REPORT_BYTES gets NULL; callers do
// not test for that, so a larger report needs a larger array.
static char *report_buf(size_t bytes)
{
    /* Reports stop the process; the buffer need not be freed. */
    static char s_buf[MISALIGNED_REPORT_BYTES];
    return bytes <= sizeof s_buf ? s_buf : NULL;
}

/* Appends to a fixed buffer; stops growing once it is full. */
static void appendf(char *buf, size_t cap, size_t *len, const char *fmt, ...)
{
    if (*len + 1 >= cap)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *len, cap - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the text would have had, not what fitted. With cap 1024, len
    // 1000 and 50 more characters, len becomes 1050 and is clamped to 1023, the index of the
    // terminator; the next call then returns at once.
    if (n < 0)
        return;
    *len += (size_t)n;
    if (*len >= cap)
        *len = cap - 1;
}

void psx_break(CPUState *cpu, uint32_t code, uint32_t pc)
{
    char msg[64];
    snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

// Unlike psx_break, this takes no pc argument, so cpu->pc must already name the faulting
// instruction when it is called.
void psx_arith_overflow(CPUState *cpu)
{
    char msg[48];
    snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc)
{
    char *buf = report_buf(ADEL_REPORT_BYTES);
    size_t len = 0;
    buf[0] = '\0';
    // The table address is spelled out in this text as well as in ADEL_CALLBACK_TABLE; change both
    // together.
    appendf(buf, ADEL_REPORT_BYTES, &len,
            "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
            "  Callback table at 0x800DFEE0:",
            address, pc, cpu->gpr[31], cpu->gpr[2], cpu->gpr[4], cpu->gpr[25], 1);
    // Eleven words, 0x800DFEE0 to 0x800DFF08; the mask word at 0x800DFF0C follows directly.
    for (uint32_t i = 0; i <= 10; i++)
        appendf(buf, ADEL_REPORT_BYTES, &len, " [%d]=0x%08X", (int)i, cpu->read32(ADEL_CALLBACK_TABLE + 4 * i));
    appendf(buf, ADEL_REPORT_BYTES, &len, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
            cpu->read32(ADEL_MASK_WORD), cpu->gpr[16], cpu->gpr[17], cpu->gpr[18]);
    trap_crash(buf);
}

// Lists where a value is stored in guest RAM, which can show where a bad target was loaded from.
// Only word-aligned offsets are compared, and the scan ends at RAM_SCAN_MAX_HITS.
static void append_ram_scan(char *buf, size_t *len, uint32_t value)
{
    const uint8_t *ram = memory_get_ram_ptr();
    int hits = 0;
    appendf(buf, MISALIGNED_REPORT_BYTES, len, "\n  RAM scan for 0x%08X:\n", value);
    for (uint32_t off = 0; off < PSX_RAM_SIZE && hits < RAM_SCAN_MAX_HITS; off += 4) {
        // Assembled byte by byte in guest little-endian order, whatever the host's: bytes 10 00 05
        // 80 give 0x80050010.
        uint32_t w = (uint32_t)ram[off] | (uint32_t)ram[off + 1] << 8 | (uint32_t)ram[off + 2] << 16 |
                     (uint32_t)ram[off + 3] << 24;
        if (w == value) {
            appendf(buf, MISALIGNED_REPORT_BYTES, len, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
            hits++;
        }
    }
    if (hits == 0)
        appendf(buf, MISALIGNED_REPORT_BYTES, len, "    (not found in 2MB PSX RAM)\n");
}

static void misaligned_target_fatal(CPUState *cpu, uint32_t a, uint32_t p)
{
    char *buf = report_buf(MISALIGNED_REPORT_BYTES);
    size_t len = 0;
    buf[0] = '\0';
    appendf(buf, MISALIGNED_REPORT_BYTES, &len,
            "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
            "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
            "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
            "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
            a, a & ~3u, p, cpu->pc, cpu->gpr[31], cpu->gpr[25], cpu->gpr[2], cpu->gpr[4], cpu->gpr[5],
            cpu->gpr[6], cpu->gpr[7], cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    uint64_t seq = crash_trace_dispatch_seq_get();
    // Asks for the last n sequence numbers, lowest first: with seq 100, n is 32 and the loop
    // fetches 68 to 99. With seq below 32 it starts at 0.
    uint64_t n = seq < DISPATCH_TAIL_MAX ? seq : DISPATCH_TAIL_MAX;
    appendf(buf, MISALIGNED_REPORT_BYTES, &len, "\n  dispatch_tail (last %d of %llu):\n", (int)n,
            (unsigned long long)seq);
    for (uint64_t i = 0; i < n; i++)
        appendf(buf, MISALIGNED_REPORT_BYTES, &len, "    [%3d] 0x%08X\n", (int)i,
                crash_trace_dispatch_ring_get((uint32_t)(seq - n + i)));
    // Scans for the target as given and then with its low two bits cleared, since memory may hold
    // either form.
    append_ram_scan(buf, &len, a);
    append_ram_scan(buf, &len, a & ~3u);
    fputs(buf, stderr);
    trap_crash(buf);
}

/* ---- Trampoline patterns ---------------------------------------------- */

static inline uint32_t op_of(uint32_t w) { return w >> 26; }
static inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
static inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
static inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
// Sign-extends the 16-bit immediate: 0x8000 becomes 0xFFFF8000.
static inline uint32_t simm(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }
// The mask leaves out only the rs field, so all other bits must match JR exactly, and rs must be
// r.
static inline int is_jr_of(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFFu) == 8u && rs_of(w) == r; }

enum { OP_SPECIAL = 0, OP_J = 2, OP_ADDIU = 9, OP_ORI = 13, OP_LUI = 15 };

/* Returns 1 and the target when the words at a form a known trampoline. */
static int resolve_trampoline(CPUState *cpu, uint32_t a, uint32_t *target)
{
    // The words are fetched before the form is known, so a must be word aligned;
    // psx_unknown_dispatch checks that first.
    uint32_t w0 = cpu->read32(a), w1 = cpu->read32(a + 4), w2 = cpu->read32(a + 8);

    // J keeps the top four address bits: 0x08010000 found at 0x80001000 gives 0x80040000.
    if (op_of(w0) == OP_J) {
        *target = (a & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
        return 1;
    }
    if (op_of(w0) == OP_SPECIAL && (w0 & 0x3Fu) == 8u) {
        *target = cpu->gpr[rs_of(w0)];
        return 1;
    }
    if (op_of(w0) == OP_ADDIU && rs_of(w0) == 0 && is_jr_of(w1, rt_of(w0))) {
        // For ADDIU $t2,$zero,0xA0; JR $t2; ADDIU $t1,$zero,0x3F the target is 0xA0 and $t1
        // becomes 0x3F, as the jump to the target skips this word. The rt test keeps $zero at
        // zero.
        if (op_of(w2) == OP_ADDIU && rs_of(w2) == 0 && rt_of(w2) != 0)
            cpu->gpr[rt_of(w2)] = simm(w2); /* the delay slot */
        *target = simm(w0);
        return 1;
    }
    if (op_of(w0) != OP_LUI)
        return 0;
    uint32_t r = rt_of(w0);
    if (!((op_of(w1) == OP_ADDIU || op_of(w1) == OP_ORI) && rs_of(w1) == r && rt_of(w1) == r))
        return 0;
    // ADDIU sign-extends and ORI does not: LUI 0x8005 with low half 0x8000 gives 0x80048000 for
    // ADDIU but 0x80058000 for ORI. The shift by 16 also drops the LUI opcode bits.
    uint32_t value = op_of(w1) == OP_ADDIU ? ((w0 << 16) + simm(w1)) : ((w0 << 16) | (w1 & 0xFFFFu));
    if (is_jr_of(w2, r)) {
        *target = value;
        return 1;
    }
    /* Jump table: SLL rd, ri, 2; ADD(U) r, r, rd; LW r, 0(r); JR r [or NOP; JR r]. */
    uint32_t w3 = cpu->read32(a + 12), w4 = cpu->read32(a + 16), w5 = cpu->read32(a + 20);
    // Matches SLL with a shift of 2; the mask leaves the register fields free, and they are picked
    // out below.
    if ((w2 & 0xFC0007FFu) != 0x80u)
        return 0;
    uint32_t ri = rt_of(w2), rd = rd_of(w2);
    uint32_t f3 = w3 & 0x3Fu;
    if (!(op_of(w3) == OP_SPECIAL && (f3 == 0x20u || f3 == 0x21u) && rt_of(w3) == rd && rs_of(w3) == r &&
          rd_of(w3) == r))
        return 0;
    if ((w4 & 0xFFFF0000u) != (0x8C000000u | r << 21 | r << 16))
        return 0;
    // The table entry is read straight from value plus four times the index: base 0x80050000 and
    // index 3 read 0x8005000C.
    if (!(is_jr_of(w5, r) || (w5 == 0 && is_jr_of(cpu->read32(a + 24), r))))
        return 0;
    *target = cpu->read32(value + 4u * cpu->gpr[ri]);
    return 1;
}

void psx_traps_reset_switches(void)
{
    s_fail_fast = -1;
}

static int fail_fast_enabled(void)
{
    if (s_fail_fast < 0) {
        const char *v = getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        s_fail_fast = (v && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast;
}

// Settles a target without translated code by setting cpu->pc, or ends in a fatal stop. The tests
// run in order: zero, the exception sentinel, physical 0xE10, misalignment, then the trampolines.
void psx_unknown_dispatch(CPUState *cpu, uint32_t a, uint32_t p)
{
    if (a == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    int is_sentinel = a == PSX_EXCEPTION_SENTINEL;
    if (is_sentinel) {
        // Inside an exception the sentinel marks the handler's return, so control leaves through
        // the longjmp with pc cleared. Outside one, a nonzero g_async_rfe_resume_pc is where the
        // guest continues; with neither, the sentinel is treated like any other unknown target.
        if (in_exception) {
            cpu->pc = 0;
            psx_exception_longjmp();
            return;
        }
        if (g_async_rfe_resume_pc) {
            s_async_rfe_count++;
            cpu->pc = g_async_rfe_resume_pc;
            return;
        }
    } else if (p == 0xE10u) {
        cpu->pc = 0;
        return;
    }
    if (a & 3u)
        misaligned_target_fatal(cpu, a, p);

    uint32_t target;
    if (resolve_trampoline(cpu, a, &target)) {
        cpu->pc = target;
        return;
    }

    // Recorded before the switch is consulted, so the target is logged in both modes.
    psx_unknown_dispatch_record(a, p, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (fail_fast_enabled()) {
        char msg[512];
        psx_crash_trace_dump("fail_fast_unknown_dispatch", NULL);
        snprintf(msg, sizeof msg,
                 "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
                 "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                 "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                 "instead)\n",
                 a, p, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
        trap_crash(msg);
    }
    // With fail-fast off, the run goes on with pc 0 and the same reason code as a zero target.
    g_pc0_reason = 4;
    cpu->pc = 0;
}

uint64_t psx_unknown_sentinel_async_count(void)
{
    return s_async_rfe_count;
}

uint32_t traps_parity_rw(CPUState *cpu, uint32_t address)
{
    return cpu->read32(address);
}

// Latches the first time $ra turns into 1 from another value. Later hits return early, so the
// saved site, pc, frame and stack pointer stay those of the first.
void psx_ra_tripwire(CPUState *cpu, uint32_t previous_r31, uint32_t pc, uint32_t site)
{
    if (s_tripwire_latched || cpu->gpr[31] != 1 || previous_r31 == 1)
        return;
    s_tripwire_latched = 1;
    s_tripwire_site = site;
    s_tripwire_pc = pc;
    s_tripwire_prev_ra = previous_r31;
    s_tripwire_frame = (uint32_t)s_frame_count;
    s_tripwire_in_exc = in_exception;
    s_tripwire_sp = cpu->gpr[29];
}
