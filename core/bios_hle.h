/* bios_hle.h: the high-level BIOS event tier (the six EvCB kernel calls of
** the B0 table answered in host code) and the boot skip of the BIOS shell. */
#ifndef KORVANE_CORE_BIOS_HLE_H
#define KORVANE_CORE_BIOS_HLE_H

#include "dispatch/guest_interface.h"

#define PSX_HLE_RING_RECORDS 16384u
#define PSX_HLE_EVCB_TABLE_PTR 0xA0000120u
#define PSX_HLE_EVCB_TABLE_BYTES 0xA0000124u
#define PSX_HLE_EVCB_BYTES 28u
#define PSX_HLE_EVCB_MAX 4096u
#define PSX_HLE_EVENT_HANDLE 0xF1000000u

/* EvCB status words. */
#define PSX_EVCB_FREE 0x0000u
#define PSX_EVCB_DISABLED 0x1000u
#define PSX_EVCB_ENABLED 0x2000u
#define PSX_EVCB_DELIVERED 0x4000u
/* EvCB mode words. */
#define PSX_EVCB_MODE_CALL 0x1000u
#define PSX_EVCB_MODE_READY 0x2000u

/* Ring outcomes. */
enum { PSX_HLE_DECLINED = 0, PSX_HLE_ANSWERED = 1, PSX_HLE_BOOT_SKIP = 2 };

#ifdef __cplusplus
extern "C" {
#endif

/* What start-up asks for and knows; the plan's environment overrides
** (PSX_BIOS_HLE, PSX_BIOS_HLE_KEEP_INTRO) are applied by the plan itself. */
typedef struct PsxBiosHleRequests {
    int call_hle;    /* H: kernel-call tier requested by the game configuration */
    int boot_skip;   /* B: boot skip requested */
    int keep_intro;  /* K: keep the intro (game configuration) */
    int entry_known; /* G: the game's entry point is known */
    int has_anchor;  /* A: the image has a DeliverEvent anchor */
    int has_shell;   /* S: the image has a shell entry */
} PsxBiosHleRequests;

typedef struct PsxBiosHlePlan {
    int call_hle;
    int boot_skip;
    int warn_no_anchor; /* the tier was asked for but the image has no anchor */
    int warn_no_shell;  /* boot skip was asked for but the image has no shell entry */
} PsxBiosHlePlan;

typedef struct PsxHleRecord {
    uint64_t seq;
    uint64_t first_cycle, last_cycle;
    uint32_t vector;   /* 0xA0, 0xB0, 0xC0, or the shell entry */
    uint32_t function; /* R9 */
    uint32_t r4, r5, r6, r7, r31;
    uint32_t result;   /* R2 after a handled call, else 0 */
    uint32_t repeat_count;
    uint32_t tcb;      /* current TCB at the call, 0 when unknown */
    uint8_t outcome;   /* PSX_HLE_DECLINED, _ANSWERED, _BOOT_SKIP */
    uint8_t in_exception;
} PsxHleRecord;

extern int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t physical_address);

PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHleRequests *requests);
void psx_bios_hle_configure(int call_hle, int boot_skip);
/* The dispatcher's hook: 1 when the call at the physical target was
** answered (continue at R31), 0 to run the BIOS code. */
int bios_hle_dispatch(CPUState *cpu, uint32_t physical_target);
/* Power-on state: both features off, hook removed, ring empty. */
void psx_bios_hle_reset(void);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char *psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
/* The record of seq while it is still in the ring, else null. */
const PsxHleRecord *psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
