/* savestate_internal.h: what the slot, request and rewind files share inside
** state/: the configuration read back, the resume-PC rules, the display
** sampling of a thumbnail and the resynchronisation after a committed load. */
#ifndef KORVANE_STATE_SAVESTATE_INTERNAL_H
#define KORVANE_STATE_SAVESTATE_INTERNAL_H

#include "state/savestate.h"
#include "state/savestate_services.h"

#ifdef __cplusplus
extern "C" {
#endif

int savestate_is_configured(void);
/* Each file's share of savestate_reset. */
void savestate_slots_reset(void);
void savestate_requests_reset(void);
/* The slot's ".thumb" path; 0 as for savestate_slot_path. */
int savestate_thumb_path(int slot, char *buffer, size_t capacity);
/* Creates the folder and every parent (mode 0755), ignoring errors. */
void savestate_make_dirs(const char *path);
/* Moves legacy slot files of the root into their BIOS's folder, once per
** root (the marker file records it). */
void savestate_migrate_legacy(const char *root, uint32_t openbios_wordsum);

/* A PC the guest may resume at: bits 0..30 not all zero, word-aligned,
** dispatchable, not the exception vectors 0x80000080 and 0xBFC00180. */
int savestate_resume_pc_usable(uint32_t pc);

/* The resume-PC candidates in the order they are tried. */
typedef struct SavestateResumeCandidates {
    uint32_t site;         /* interrupt-pump site; 0 when none */
    uint32_t pump_pc;      /* tried first when site is non-zero */
    uint32_t hint, cpu_pc, compiled, last, sticky, ra;
} SavestateResumeCandidates;

void savestate_resume_candidates(const CPUState *cpu, uint32_t hint, SavestateResumeCandidates *out);
/* The first usable candidate; 0 when none is. */
uint32_t savestate_first_usable_pc(const SavestateResumeCandidates *c);
/* Whether the guest stands at pc now: the core gave a hint, or pc is the
** transfer PC itself (without a hint, the check PCs may be left over from an
** earlier check). */
int savestate_guest_stands_at(const SavestateResumeCandidates *c, uint32_t pc);
/* Where a snapshot taken now resumes the guest: the first usable candidate
** before the return address, when the core calls it safe and the guest
** stands there; 0 when there is none at this safe point. A return address
** is never taken: resuming there would skip the rest of the function and
** leave its stack frame allocated. */
uint32_t savestate_standing_pc(const SavestateResumeCandidates *c);

/* 128 x 96 pixels of the display, alpha 0xFF; every pixel disabled_argb
** while the display is off. */
void savestate_sample_display(uint32_t *pixels, uint32_t disabled_argb);

/* The core and CD-ROM resynchronisation that follows every committed load. */
void savestate_resync_after_load(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
