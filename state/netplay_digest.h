/* netplay_digest.h: short fingerprints of the machine state, one per device
** or group, so two runs can be compared frame by frame and a divergence
** traced to a device. Every digest is zlib's CRC-32 (reflected 0xEDB88320)
** of the bytes a savestate section holds, so a digest covers exactly what a
** load would restore. Emulation thread only; the scratch buffers are shared,
** so the digests are not re-entrant. */
#ifndef KORVANE_STATE_NETPLAY_DIGEST_H
#define KORVANE_STATE_NETPLAY_DIGEST_H

#include <stdint.h>

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NETPLAY_CORE_DIGEST_PARTS 6 /* CPU, timing, root counters, RAM, dirty-RAM bitmap, combined */
#define NETPLAY_SIO_DIGEST_PARTS 5  /* registers, pads, cards, pacing, pending and rumble */

/* Clears the six outputs, then fills them when cpu is given. */
void netplay_core_digest_parts(const CPUState *cpu, uint32_t out[NETPLAY_CORE_DIGEST_PARTS]);
/* The combined core digest (part 5); 0 for a null context. */
uint32_t netplay_core_digest(const CPUState *cpu);
uint32_t netplay_cdrom_digest(void);
/* The GPU section followed by the CPU-side VRAM. */
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
/* The SPU section's CRC followed by SPU RAM; only the first with
** PSX_RB_SPU_DIG_REGS_ONLY=1 or without SPU RAM. */
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
/* The SPU digest and the MDEC section's CRC. */
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
/* The controller-port section without its pending-interrupt and rumble part. */
uint32_t netplay_sio_digest(void);
/* Clears the five outputs, then fills them when the section's parts are sound. */
void netplay_sio_digest_parts(uint32_t out[NETPLAY_SIO_DIGEST_PARTS]);
uint32_t netplay_baseline_ext_digest(void);
/* The combined core digest and the CD-ROM section's CRC; 0 for a null context. */
uint32_t netplay_master_digest(const CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
