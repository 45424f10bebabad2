/* interp_overlay_hooks.cpp: the native overlay loader as the code guards and
** the interpreter see it. No overlay library is ever loaded in this build, so
** there is nothing to invalidate and native code runs only where a test
** stands a function in.
*/
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_fp_log.h"

uint32_t g_overlay_last_crc;

static struct {
    uint32_t phys;
    int (*fn)(CPUState *cpu);
} s_stand_in;

void overlay_loader_stand_in(uint32_t physical_address, int (*fn)(CPUState *cpu))
{
    s_stand_in.phys = physical_address & 0x1FFFFFFFu;
    s_stand_in.fn = fn;
}

static int stand_in_runs(CPUState *cpu, uint32_t pc)
{
    return s_stand_in.fn && (pc & 0x1FFFFFFFu) == s_stand_in.phys && s_stand_in.fn(cpu);
}

void overlay_loader_note_code_write(void)
{
}

void overlay_loader_active_write_check(uint32_t offset, uint32_t width_bytes)
{
}

void overlay_loader_resync_validation_after_restore(void)
{
}

int overlay_loader_is_candidate(uint32_t physical_address)
{
    if (s_stand_in.fn && (physical_address & 0x1FFFFFFFu) == s_stand_in.phys)
        return 1;
    return overlay_loader_is_active() && overlay_exact_entry_test(physical_address);
}

int overlay_loader_dispatch(CPUState *cpu, uint32_t pc)
{
    return stand_in_runs(cpu, pc);
}

int overlay_loader_call_native(CPUState *cpu, uint32_t target)
{
    if (!overlay_loader_is_candidate(target))
        return 0;
    uint32_t regs[OVERLAY_FP_REGS];
    int logged = overlay_fp_enabled();
    if (logged)
        overlay_regs_snap(regs, cpu);
    int ran = stand_in_runs(cpu, target);
    if (ran && logged)
        overlay_fp_log(target, regs, cpu, 1);
    return ran;
}

uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t *crc_valid)
{
    if (crc_valid)
        *crc_valid = 0;
    return g_overlay_last_crc;
}
