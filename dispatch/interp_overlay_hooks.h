/* interp_overlay_hooks.h: what the code guards, the execution path and the
** interpreter's calls need of the native overlay loader. */
#ifndef KORVANE_DISPATCH_INTERP_OVERLAY_HOOKS_H
#define KORVANE_DISPATCH_INTERP_OVERLAY_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last CRC the loader computed over a candidate's code. */
extern uint32_t g_overlay_last_crc;

/* Code in a watched page was written: cached validations are stale. */
void overlay_loader_note_code_write(void);
/* A store of width_bytes at RAM offset while native code may be running. */
void overlay_loader_active_write_check(uint32_t offset, uint32_t width_bytes);
void overlay_loader_resync_validation_after_restore(void);
/* 1 when a loaded native library has a function at this physical address. */
int overlay_loader_is_candidate(uint32_t physical_address);
/* Run native overlay code at pc through the dispatch path; 1 when it ran. */
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc);
/* Run a native overlay function as a host call; 1 when it ran. */
int overlay_loader_call_native(CPUState *cpu, uint32_t target);
/* The resident code's CRC for an interpreted entry: stores 0 in *crc_valid
** and returns the last CRC computed (the address is not used). */
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t *crc_valid);

#ifdef __cplusplus
}
#endif

#endif
