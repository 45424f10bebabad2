/* boot_state_internal.h: what the container's files share inside state/:
** the section ids, the section writer and the VRAM section. */
#ifndef KORVANE_STATE_BOOT_STATE_INTERNAL_H
#define KORVANE_STATE_BOOT_STATE_INTERNAL_H

#include "state/boot_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BS_ID_CPU = 1,
    BS_ID_RAM = 2,
    BS_ID_SCRATCHPAD = 3,
    BS_ID_INTERRUPTS = 4,
    BS_ID_TIMERS = 5,
    BS_ID_CYCLES = 6,
    BS_ID_GPU = 7,
    BS_ID_VRAM = 8,
    BS_ID_SPU = 9,
    BS_ID_SPU_RAM = 10,
    BS_ID_CDROM = 11,
    BS_ID_DMA = 12,
    BS_ID_SIO = 13,
    BS_ID_DIRTY_RAM = 14,
    BS_ID_MDEC = 15,
    BS_ID_ICACHE = 16,
    BS_ID_LAST_KNOWN = 31, /* 0 and 17..31 are accepted and ignored, higher ids skipped */
};

#define BS_CPU_BYTES (PSX_CPU_STATE_WORDS * 4u)
#define BS_VRAM_WIDTH 1024
#define BS_VRAM_HEIGHT 512
#define BS_VRAM_BYTES (BS_VRAM_WIDTH * BS_VRAM_HEIGHT * 2u)
#define BS_ROW_BYTES (BS_VRAM_WIDTH * 2u)

/* One section: zlib level 1 when the sink is not raw and the payload is
** 256 bytes .. 4 GiB - 1 and compression works, else plain. 1 or 0. */
int boot_state_write_section(bs_sink *sink, uint32_t id, const void *payload, size_t length_bytes);

/* Section 8 from the renderer, or from the mirror for a raw sink while
** dirty tracking is on. */
int boot_state_write_vram(bs_sink *sink);
/* Applies a staged 1 MiB VRAM payload and settles the mirror. */
void boot_state_apply_vram(const uint8_t *payload);

/* Milliseconds of the monotonic clock, for the load timing line. */
double boot_state_now_ms(void);

#ifdef __cplusplus
}
#endif

#endif
