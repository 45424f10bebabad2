/* gte_execute.cpp: one coprocessor-2 command, from the COP2 instruction to
** the register file and the timing model.
**
** Owns: the execution frame (copy in, run, copy back, charge latency), the
** table from function code to command, and the fatal report of a code the
** coprocessor does not have.
** Leaves to others: the commands themselves (gte_projection.cpp,
** gte_lighting.cpp), the register forms (gte_regs.cpp), the latency values
** (core/muldiv_timing.cpp).
**
** The frame works on a stack copy and allocates nothing: it runs for every
** COP2 command of the guest, hundreds of thousands of times a second.
*/
#include "core/fatal_halt.h"
#include "core/muldiv_timing.h"
#include "enhance/gte_ws_hooks.h"
#include "gpu/gte_internal.h"

#include <stdio.h>

namespace {

using namespace Korvane::GTE;

constexpr uint32_t k_rtps = 0x01, k_rtpt = 0x30;

/* Function code (bits 0-5) -> command; null for codes the coprocessor does
** not have. */
const GteCommandFn k_commands[64] = {
    /* 0x00 */ nullptr, gte_rtps, nullptr, nullptr, nullptr, nullptr, gte_nclip, nullptr,
    /* 0x08 */ nullptr, nullptr, nullptr, nullptr, gte_op, nullptr, nullptr, nullptr,
    /* 0x10 */ gte_dpcs, gte_intpl, gte_mvmva, gte_ncds, gte_cdp, nullptr, gte_ncdt, nullptr,
    /* 0x18 */ nullptr, nullptr, nullptr, gte_nccs, gte_cc, nullptr, gte_ncs, nullptr,
    /* 0x20 */ gte_nct, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 0x28 */ gte_sqr, gte_dpcl, gte_dpct, nullptr, nullptr, gte_avsz3, gte_avsz4, nullptr,
    /* 0x30 */ gte_rtpt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 0x38 */ nullptr, nullptr, nullptr, nullptr, nullptr, gte_gpf, gte_gpl, gte_ncct,
};

/* A guest that issues a command the coprocessor lacks has gone wrong; stop
** with the reason rather than compute something made up. */
[[noreturn]] __attribute__((noinline, cold)) void unknown_command(uint32_t command)
{
    char reason[96];
    snprintf(reason, sizeof reason, "GTE unknown command 0x%02X (word 0x%08X)", command & 0x3Fu, command);
    psx_fatal_halt(reason);
}

} // namespace

extern "C" void gte_execute(CPUState *cpu, uint32_t command)
{
    uint32_t code = gte_cmd_function(command);
    GteCommandFn run = k_commands[code];
    if (!run)
        unknown_command(command); /* the register file stays as it was */

    GTEState g;
    gte_state_load(cpu, g);
    if ((code == k_rtps || code == k_rtpt) && !gte_replay_sandbox_is_open())
        psx_ws_note_gte_project(code == k_rtps ? 1 : 3);
    run(g, command);
    gte_state_store(g, cpu);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}
