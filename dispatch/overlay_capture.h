/* overlay_capture.h: overlay capture and periodic autocapture. The evidence
** the interpreter leaves (executed words, interpreted dispatch entries) and
** the code bytes around it are written as a JSON capture file that an
** outside compile step turns into native overlay libraries. Set-up lives in
** dispatch/overlay_services.h, the counters the host reads in
** dispatch/overlay_stats.h, the DMA hooks in dispatch/dma_dirty_hooks.h. */
#ifndef KORVANE_DISPATCH_OVERLAY_CAPTURE_H
#define KORVANE_DISPATCH_OVERLAY_CAPTURE_H

#include "dispatch/overlay_services.h"
#include "dispatch/overlay_stats.h"

#include <stdint.h>

#define OVERLAY_CAPTURE_MAX_BLOCKS 4096u
/* Snapshots waiting for the preserve writer; a full queue drops its oldest. */
#define OVERLAY_CAPTURE_PRESERVE_QUEUE_MAX 8u

#ifdef __cplusplus
extern "C" {
#endif

/* Path "<folder>/overlay_captures.json" ("." for null), writer started. */
void overlay_capture_init(const char *folder);
void overlay_capture_set_out_dir(const char *folder);
int overlay_capture_is_active(void);
/* Capture now from live RAM: every page with an executed word (shutdown,
** debug server). Does nothing while capture is not active. */
void overlay_capture_write_json(void);
/* Shutdown: hand over the periodic job, drain and join the preserve writer. */
void overlay_capture_wait_pending(void);
/* CRC-32 of the recorded DMA blocks that start in [address, address + size). */
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size_bytes);
/* Snapshots queued for the preserve writer, the one being written included. */
uint32_t overlay_capture_preserve_pending(void);
/* Stop the writer at once (queued snapshots are dropped) and forget all
** capture state, history included (tests). */
void overlay_capture_reset(void);

void overlay_autocapture_tick(void);
void overlay_autocapture_shutdown(void);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int *active, int *writer_state, int *job_present, uint32_t *job_retries,
                                   int *provider_pending, uint32_t *provider_attempts);

/* What the tick asks its neighbours; each null entry takes the real call. */
typedef struct OverlayAutocaptureDeps {
    int (*provider_request)(void); /* autocompile_request */
    int (*provider_busy)(void);    /* autocompile_busy */
    int (*library_count)(void);    /* overlay_loader_registered_count */
    int (*cdrom_loading)(void);    /* cdrom_load_in_progress */
    uint64_t (*now_ms)(void);      /* milliseconds since the module first looked */
} OverlayAutocaptureDeps;
void overlay_autocapture_set_deps(const OverlayAutocaptureDeps *deps);
/* Join the writer and forget all autocapture state (tests). */
void overlay_autocapture_reset(void);

#ifdef __cplusplus
}
#endif

#endif
