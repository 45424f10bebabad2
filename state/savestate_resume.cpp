/* savestate_resume.cpp: where a saved machine resumes, and what follows a
** committed load. Slots and rewind share both.
** A snapshot stores the chosen PC as its transfer PC, so a PC inside an
** exception vector, the BIOS's reset vector area or the dispatch sentinel
** would resume the guest somewhere it never was; a load checks the same
** rule on the staged CPU section before anything is applied.
*/
#include "state/savestate_internal.h"

#include "core/scheduler.h"

int savestate_resume_pc_usable(uint32_t pc)
{
    return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != 0xBFC00180u && pc != 0x80000080u &&
           psx_is_dispatchable(pc);
}

void savestate_resume_candidates(const CPUState *cpu, uint32_t hint, SavestateResumeCandidates *out)
{
    const SavestateServices *sv = savestate_services();
    out->site = sv->pump_site();
    out->pump_pc = out->site ? sv->pump_pc() : 0;
    out->hint = hint;
    out->cpu_pc = cpu->pc;
    out->compiled = sv->compiled_resume_pc();
    out->last = sv->last_check_pc();
    out->sticky = sv->sticky_pc();
    out->ra = cpu->gpr[31];
}

uint32_t savestate_first_usable_pc(const SavestateResumeCandidates *c)
{
    const uint32_t order[] = {c->site ? c->pump_pc : 0u, c->hint, c->cpu_pc, c->compiled,
                              c->last,                   c->sticky, c->ra};
    for (uint32_t pc : order)
        if (savestate_resume_pc_usable(pc))
            return pc;
    return 0;
}

int savestate_guest_stands_at(const SavestateResumeCandidates *c, uint32_t pc)
{
    return c->hint != 0 || (pc & 0x1FFFFFFFu) == (c->cpu_pc & 0x1FFFFFFFu);
}

uint32_t savestate_standing_pc(const SavestateResumeCandidates *c)
{
    const uint32_t order[] = {c->site ? c->pump_pc : 0u, c->hint, c->cpu_pc, c->compiled, c->last, c->sticky};
    for (uint32_t pc : order)
        if (savestate_resume_pc_usable(pc))
            return savestate_services()->safe_at(pc) && savestate_guest_stands_at(c, pc) ? pc : 0;
    return 0;
}

void savestate_resync_after_load(CPUState *cpu)
{
    const SavestateServices *sv = savestate_services();
    sv->cycles_resync(cpu);
    sv->interrupts_resync();
    sv->cdrom_accelerate();
}
