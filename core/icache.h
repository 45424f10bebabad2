/* icache.h: instruction-cache timing (tags only, never instruction bytes). */
#ifndef KORVANE_CORE_ICACHE_H
#define KORVANE_CORE_ICACHE_H

#include "dispatch/guest_interface.h"

#define PSX_ICACHE_WORDS 1024u
#define PSX_ICACHE_SECTION_BYTES (PSX_ICACHE_WORDS * 4u)

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
extern int g_psx_icache_active;   /* -1 until settled from PSX_ICACHE */
/* Raised whenever tags may have changed (a refill, a reset, a shadow swap, a
** state load): equal counts mean equal tags. */
extern uint64_t g_psx_icache_tag_writes;

void psx_icache_reset(void);
int psx_icache_enabled(void);
void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

/* Savestate section: 1,024 little-endian tags. The reader refuses any other
** size and leaves the tags untouched then; returns 1 on success. */
void psx_icache_section_write(uint8_t out[PSX_ICACHE_SECTION_BYTES]);
int psx_icache_section_read(const uint8_t *data, size_t length_bytes);

#ifdef __cplusplus
}
#endif

#endif
