/* frame_recorder.cpp: the per-frame recorder and the two rings it alone
** fills, the display ring and the fingerprint ring.
** Owns: the display ring's store (one allocation, made at the first frame
** it records) and the fingerprint ring with its accumulators.
** Leaves to others: the frame history and the snapshot slots
** (debug/trace_store.h), the commands that read the three rings.
**
** One recorded frame F (the current host frame count):
**   FMV quiet        counts to F + 1, nothing recorded
**   frame history    slot F % 36,000: registers, interrupt and display
**                    state, the pad, the four snapshot regions
**   display ring     slot F % 64: the displayed area and all of VRAM, each
**                    read from the OpenGL renderer first, else the GPU's VRAM
**   counts           history count and frame count to F + 1
**   fingerprint      frame F + 1, the accumulators, the cycle count
** The fingerprint accumulators have no feeder here: every entry carries
** their start values.
*/
#include "debug/frame_recorder.h"

#include <stdlib.h>
#include <string.h>

#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "debug/trace_store.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "renderers/gl_diag.h"

#define PIXEL_HALFWORDS (DISPLAY_RING_MAX_WIDTH * DISPLAY_RING_MAX_HEIGHT)
#define VRAM_HALFWORDS (DISPLAY_RING_VRAM_WIDTH * DISPLAY_RING_VRAM_HEIGHT)
#define SLOT_HALFWORDS (PIXEL_HALFWORDS + VRAM_HALFWORDS)
static_assert(DISPLAY_RING_SLOTS * SLOT_HALFWORDS * 2u == 88080384u, "the display ring's one allocation");

static struct {
    int enable;       /* PSX_DISPLAY_RING: on unless set and beginning with "0" */
    int enable_read;
    uint16_t *store;  /* DISPLAY_RING_SLOTS x (pixels, VRAM) */
    DisplayRingSlot slot[DISPLAY_RING_SLOTS];
} s_display;

static struct {
    FrameFingerprint ring[FRAME_FINGERPRINT_RECORDS];
    uint32_t head;
    uint64_t total;
} s_fp;

const DisplayRingSlot *frame_display_ring(void)
{
    return s_display.store ? s_display.slot : NULL;
}

const FrameFingerprint *frame_fingerprint_ring(uint32_t *head, uint64_t *total)
{
    if (head)
        *head = s_fp.head;
    if (total)
        *total = s_fp.total;
    return s_fp.ring;
}

void frame_recorder_reset(void)
{
    free(s_display.store);
    memset(&s_display, 0, sizeof s_display);
    memset(&s_fp, 0, sizeof s_fp);
}

/* ---- Frame history ------------------------------------------------------------------ */

static void record_history(DebugTraceStore *s, uint64_t frame, const CPUState *cpu)
{
    FrameRecord *r = &s->frame_history[frame % TRACE_FRAME_HISTORY_RECORDS];
    GpuDisplayInfo d;
    memset(&d, 0, sizeof d);
    gpu_get_display_info(&d);
    r->frame = (uint32_t)frame;
    r->verify = -1;
    r->diff_count = 0;
    memcpy(r->gpr, cpu->gpr, sizeof r->gpr);
    r->hi = cpu->hi;
    r->lo = cpu->lo;
    r->cop0_sr = cpu->cop0[PSX_COP0_SR];
    r->cop0_cause = cpu->cop0[PSX_COP0_CAUSE];
    r->cop0_epc = cpu->cop0[PSX_COP0_EPC];
    r->i_stat = i_stat;
    r->i_mask = i_mask;
    r->disp_x = (uint16_t)d.vram_x;
    r->disp_y = (uint16_t)d.vram_y;
    r->disp_w = (uint16_t)d.width;
    r->disp_h = (uint16_t)d.height;
    r->disp_disabled = d.disabled ? 1 : 0;
    r->pad_buttons = (uint16_t)sio_get_pad_buttons();
    r->sio_stat = sio_peek_stat();
    r->sio_ctrl = sio_peek_ctrl();
    r->dispatch_count = 0;
    r->total_dispatches = s_frame_count;
    memset(r->last_func, 0, sizeof r->last_func);
    strcpy(r->last_func, "(no tracking)");
    for (int i = 0; i < TRACE_SNAPSHOT_SLOTS; i++) {
        const uint32_t a = s->snapshot_addrs[i];
        r->snap_addr[i] = a;
        for (uint32_t b = 0; b < TRACE_SNAPSHOT_BYTES; b++)
            r->snap_bytes[i][b] = (s->snapshot_active[i] && a) ? (uint8_t)psx_read_byte(a + b) : 0;
    }
}

/* ---- Display ring ------------------------------------------------------------------- */

static int display_ring_enabled(void)
{
    if (!s_display.enable_read) {
        const char *v = getenv("PSX_DISPLAY_RING");
        s_display.enable = !(v && v[0] == '0');
        s_display.enable_read = 1;
    }
    return s_display.enable;
}

static int display_ring_start(void)
{
    if (s_display.store)
        return 1;
    s_display.store = (uint16_t *)calloc(DISPLAY_RING_SLOTS, SLOT_HALFWORDS * sizeof(uint16_t));
    if (!s_display.store)
        return 0;
    for (uint32_t i = 0; i < DISPLAY_RING_SLOTS; i++) {
        s_display.slot[i].pixels = s_display.store + (size_t)i * SLOT_HALFWORDS;
        s_display.slot[i].vram = s_display.slot[i].pixels + PIXEL_HALFWORDS;
    }
    return 1;
}

static void record_display(uint64_t frame)
{
    if (!display_ring_enabled() || !display_ring_start())
        return;
    DisplayRingSlot *slot = &s_display.slot[frame % DISPLAY_RING_SLOTS];
    slot->frame = (uint32_t)frame;
    slot->captured = 0;
    GpuDisplayInfo d;
    memset(&d, 0, sizeof d);
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0)
        return;
    const uint32_t w = d.width > (int)DISPLAY_RING_MAX_WIDTH ? DISPLAY_RING_MAX_WIDTH : (uint32_t)d.width;
    const uint32_t h = d.height > (int)DISPLAY_RING_MAX_HEIGHT ? DISPLAY_RING_MAX_HEIGHT : (uint32_t)d.height;
    const uint32_t x = (uint32_t)d.vram_x, y = (uint32_t)d.vram_y;
    slot->width = (uint16_t)w;
    slot->height = (uint16_t)h;
    slot->is_24bit = d.depth24 ? 1 : 0;
    const int inside = x + w <= DISPLAY_RING_VRAM_WIDTH && y + h <= DISPLAY_RING_VRAM_HEIGHT;
    if (!inside || !gl_renderer_fbo_peek((int)x, (int)y, (int)w, (int)h, slot->pixels))
        for (uint32_t row = 0; row < h; row++)
            for (uint32_t col = 0; col < w; col++)
                slot->pixels[row * w + col] = gpu_vram_peek(x + col, y + row);
    if (!gl_renderer_fbo_peek(0, 0, DISPLAY_RING_VRAM_WIDTH, DISPLAY_RING_VRAM_HEIGHT, slot->vram))
        memcpy(slot->vram, gpu_get_vram(), VRAM_HALFWORDS * sizeof(uint16_t));
    slot->captured = 1;
}

/* ---- The recorder ----------------------------------------------------------------------- */

static void record_fingerprint(uint64_t frame)
{
    FrameFingerprint *e = &s_fp.ring[s_fp.head];
    e->frame = (uint32_t)(frame + 1);
    e->wr = e->pc = e->mmio = e->sp = FRAME_FINGERPRINT_SEED;
    e->wc = e->mc = e->sc = 0;
    e->cyc = psx_get_cycle_count();
    s_fp.total++;
    s_fp.head = (s_fp.head + 1) & (FRAME_FINGERPRINT_RECORDS - 1u);
}

void debug_server_record_frame(void)
{
    DebugTraceStore *s = debug_trace_store();
    const uint64_t frame = s_frame_count;
    if (!debug_server_fmv_quiet()) {
        if (s->frame_history && debug_cpu_ptr)
            record_history(s, frame, debug_cpu_ptr);
        record_display(frame);
    }
    /* The freeze dump reads the history count from its own thread. */
    __atomic_store_n(&s->history_count, frame + 1, __ATOMIC_RELAXED);
    s_frame_count = frame + 1;
    if (!debug_server_fmv_quiet())
        record_fingerprint(frame);
}
