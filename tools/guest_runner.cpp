// guest_runner.cpp: the PS-X EXE loader and the interpreter loop of the
// guest-program runner. The loop follows every transfer the interpreter
// reports (the interpreter's chained runs follow most of them themselves);
// calls into the loaded text are interpreted in place because the loader
// marks it as code loaded at run time. Interrupts are checked at every
// transfer and after every 4,096 straight-line instructions (at a transfer
// the interpreter may take the pump's quiet form, which does the same where
// the check has nothing to do).
//
// Guest code the core runs nested (an interrupt handler, a guest thread on
// its own fiber; a SYSCALL of interpreted code is a plain transfer to the
// guest's handler and nests nothing) reaches the runner's BIOS backend, which has no BIOS code: it runs that
// code in the same loop, against the instruction budget of the run it is
// nested in. A nested run that spends the budget returns, and so does every
// run around it, so the limit holds in every thread model. An interrupt
// handler's return from exception is taken at the transfer after it, as the
// dispatch loop takes it.
#include "tools/guest_runner.h"
#include "core/dma.h"
#include "gpu/gpu.h"

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "core/icache.h"
#include "core/memory.h"
#include "core/safe_file.h"
#include "core/traps.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/exe_parser.h"
#include "dispatch/interpreter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t k_pump_gap_insns = 4096;

// The outermost guest_run's budget; nested runs count against it.
struct RunBudget {
    bool active;
    uint64_t start;            // g_dirty_ram_insns_run when the run began
    uint64_t max_instructions;
    bool spent_nested;         // a nested run stopped at the limit: every run around it stops too
};
RunBudget s_budget;

// How one stretch of interpretation ended. Plain data: a nested run's frame
// may be left by the long jump of a return from exception.
struct LoopEnd {
    GuestStop stop;
    uint32_t pc;
    char error[96];
};

LoopEnd interpret(CPUState &cpu, uint32_t pc);

// The runner's BIOS backend: an empty dispatch table and no windows, so every
// address the loop meets is guest RAM code.
const PsxDispatchLoopConfig k_runner_loop = {nullptr, 0, 0, 0, 0, 0, 0, 0, 0};

// Nested guest code: the runner's loop while a run is active. A fatal stop
// ends the process, as the dispatch loop's would.
void runner_dispatch(CPUState *cpu, uint32_t pc)
{
    if (!s_budget.active) {
        psx_dispatch_loop_run(&k_runner_loop, cpu, pc);
        return;
    }
    const LoopEnd end = interpret(*cpu, pc);
    if (end.stop == GuestStop::Fatal)
        trap_crash(end.error);
    if (end.stop == GuestStop::InstructionLimit)
        s_budget.spent_nested = true;
}

void runner_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    psx_dispatch_loop_call(&k_runner_loop, cpu, pc, return_pc);
}

const PsxBiosImage k_runner_image = {0, 0, 0, 0, 0, 0, 0, 0, "", "KORVANE-RUNNER", 0};
const PsxBiosBackend k_runner_backend = {&k_runner_image, runner_dispatch, runner_dispatch_call, nullptr, 0};

// Checks interrupts with the interpreter's resume PC; returns where execution
// goes on (the resume PC unless an interrupt redirected it).
uint32_t pump(CPUState &cpu, uint32_t resume_pc)
{
    cpu.pc = resume_pc;
    dirty_ram_ld_delay_flush(&cpu);
    psx_rfe_escape_check(&cpu); // a handler's RFE ends its nested run here
    if (!psx_interrupts_checked_at_current_cycle(resume_pc)) {
        g_dirty_safe_resume_pc = resume_pc;
        g_cosim_dirty_pump_site = 2;
        psx_check_interrupts(&cpu);
        g_dirty_safe_resume_pc = 0;
        g_cosim_dirty_pump_site = 0;
    }
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    uint32_t pc = cpu.pc ? cpu.pc : resume_pc;
    cpu.pc = 0;
    return pc;
}

uint32_t pump_between_runs(CPUState *cpu, uint32_t resume_pc)
{
    return pump(*cpu, resume_pc);
}

// pump, where it would only note itself and take the quiet interrupt check:
// 1 when it did so, 0 (nothing done) when the whole pump must run.
int pump_if_quiet(CPUState *cpu, uint32_t resume_pc, uint32_t *credit)
{
    if (dirty_ram_ld_delay_armed())
        return 0; // the flush would land a load
    // The check's credit holds for this whole pump: between the transfers it
    // covers nothing runs that could arm a delayed load or set the resume PC
    // or the site.
    int how = psx_check_interrupts_if_quiet_at(cpu, resume_pc, credit);
    if (how == 0)
        return 0;
    if (how == 1) { // checked
        g_dirty_safe_resume_pc = 0;
        g_cosim_dirty_pump_site = 0;
    }
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    return 1;
}

void settle_quiet_pumps(uint32_t taken)
{
    psx_interrupts_note_quiet_checks(taken);
}

} // namespace

bool guest_exe_read(const std::vector<uint8_t> &file, GuestExe &exe, std::string &error)
{
    std::optional<Korvane::PS1Executable> parsed = Korvane::PS1ExeParser::parse_buffer(file, error);
    if (!parsed)
        return false;
    const Korvane::PS1ExeHeader &h = parsed->header;
    exe.entry = h.entry_pc();
    exe.gp = h.initial_gp();
    exe.load_address = h.load_address();
    exe.stack = h.stack_base() ? h.stack_base() + h.stack_offset() : 0x801FFF00u;
    exe.text = std::move(parsed->payload);
    error.clear(); // an entry point outside the text is only a warning
    return true;
}

bool guest_exe_read_file(const char *path, GuestExe &exe, std::string &error)
{
    uint8_t *bytes = nullptr;
    size_t length_bytes = 0;
    char reason[128];
    // No PS-X EXE is larger than its header and 2 MiB of text: a larger file
    // is refused from its size, before anything is read.
    const uint64_t max_bytes = Korvane::PS1ExeHeader::kSize + PSX_RAM_SIZE;
    if (safe_file_read_all(path, max_bytes, 0, &bytes, &length_bytes, reason, sizeof reason) != 0) {
        error = std::string("cannot read: ") + reason;
        return false;
    }
    std::vector<uint8_t> file(bytes, bytes + length_bytes);
    std::free(bytes);
    return guest_exe_read(file, exe, error);
}

void guest_exe_load(CPUState &cpu, const GuestExe &exe)
{
    cpu = CPUState{};
    memory_install_accessors(&cpu);
    cpu.prev_load_reg = cpu.pending_load_reg = static_cast<uint8_t>(PSX_NO_REG);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    dirty_ram_reset_for_boot();
    dirty_ram_ld_delay_discard();
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    psx_bios_activate(&k_runner_backend);
    uint32_t load_phys = exe.load_address & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + load_phys, exe.text.data(), exe.text.size());
    dirty_ram_mark_executable_range(load_phys, static_cast<uint32_t>(exe.text.size()));
    cpu.gpr[28] = exe.gp;
    cpu.gpr[29] = exe.stack;
    cpu.gpr[30] = exe.stack;
}

GuestRunResult guest_run(CPUState &cpu, uint32_t pc, uint64_t max_instructions)
{
    const RunBudget outer = s_budget;
    s_budget = RunBudget{true, g_dirty_ram_insns_run, max_instructions, false};
    const LoopEnd end = interpret(cpu, pc);
    GuestRunResult r;
    r.stop = end.stop;
    r.pc = end.pc;
    r.error = end.error;
    r.instructions = g_dirty_ram_insns_run - s_budget.start;
    s_budget = outer;
    psx_cyc_batch_flush();
    return r;
}

namespace {

LoopEnd interpret(CPUState &cpu, uint32_t pc)
{
    LoopEnd end{GuestStop::Fatal, 0, ""};
    const uint64_t start = s_budget.start, max_instructions = s_budget.max_instructions;
    const int outer_active = g_dirty_interp_active;
    g_dirty_interp_active = 1;
    for (;;) {
        // Whatever a spent nested run left behind (a PC of 0 from a thread
        // that ended, a continuation cut short) is not the guest's doing.
        if (s_budget.spent_nested) {
            end.stop = GuestStop::InstructionLimit;
            break;
        }
        if (pc == 0) {
            end.stop = GuestStop::JumpToZero;
            break;
        }
        if (g_dirty_ram_insns_run - start >= max_instructions) {
            end.stop = GuestStop::InstructionLimit;
            break;
        }
        if ((pc & 3u) || (pc & 0x1FFFFFFFu) >= PSX_RAM_SIZE) {
            std::snprintf(end.error, sizeof end.error, "PC 0x%08X is outside RAM", pc);
            end.stop = GuestStop::Fatal;
            break;
        }
        // Transfers and due pumps are pumped inside the run; what comes back
        // is what the checks above and below handle.
        int why = interp_run_chained(&cpu, &pc, start, max_instructions, k_pump_gap_insns, pump_between_runs,
                                     pump_if_quiet, settle_quiet_pumps);
        if (why == PSX_STRAIGHT_REFUSED) {
            std::snprintf(end.error, sizeof end.error, "refused instruction 0x%08X at 0x%08X (%s)",
                          g_unsupported_insn, g_unsupported_pc, g_unsupported_reason);
            end.stop = GuestStop::Fatal;
            break;
        }
        if (why == PSX_STRAIGHT_TRANSFERRED) {
            pc = cpu.pc;
            cpu.pc = 0;
            if (pc != 0)
                pc = pump(cpu, pc);
        } else if (why == PSX_STRAIGHT_PUMP_DUE) {
            pc = pump(cpu, pc);
        }
    }
    g_dirty_interp_active = outer_active;
    dirty_ram_ld_delay_flush(&cpu);
    end.pc = pc;
    return end;
}

} // namespace
