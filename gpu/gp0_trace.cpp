/* gp0_trace.cpp: GP0 counters and diagnostic records.
** Owns: word, packet and per-opcode counters; the GP0 ring (1,048,576
** records, allocated at the first packet and retried after a failed
** allocation); the histories of the first 128 CPU-to-VRAM and 32 VRAM-to-CPU
** transfers; the drawing-packet census ring (2,097,152 records, allocated at
** the first drawing packet; a failed allocation switches the census off);
** the per-frame 0xE5 statistics.
** The two rings (about 150 MB once a long run has filled them) are kept only
** while the diagnostics switch is on (gpu_diag_rings_enable); the counters,
** histories and statistics always are.
** Nothing here changes what is drawn; only the debug server reads it.
*/
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"

#include "core/lazy_pages.h"
#include "core/memory.h"
#include "debug/gpu_trace_hooks.h"
#include "debug/hooks.h"
#include "enhance/gpu_ws_hooks.h"

#include <string.h>

struct OffsetStats {
    int32_t min_y, max_y;
    uint32_t count;
};

struct OverhangStats {
    uint32_t left, right; /* untagged polygons past x -24 / display width + 24 */
};

static int s_rings_on; /* the diagnostics switch; set up, not reset */

/* The rings are large and touched slowly, so they are mapped rather than
** taken from the heap: pages cost memory only once written. */
static void *s_ring_pages;   /* Gp0RingRecord[GPU_GP0_RING_CAPACITY] */
static void *s_census_pages; /* GpuCensusRecord[GPU_CENSUS_CAPACITY] */

static struct {
    uint64_t words;
    uint64_t category[5];
    uint32_t opcode[256];
    uint64_t ring_total;
    GpuTransferRecord a0[GPU_A0_HISTORY_MAX];
    uint32_t a0_count;
    GpuTransferRecord c0[GPU_C0_HISTORY_MAX];
    uint32_t c0_count;
    int c0_open; /* the newest C0 record still collects results */
    uint64_t census_total;
    OffsetStats offset_now, offset_last;
    OverhangStats overhang_now, overhang_last;
    uint32_t phase_frame; /* frame of the last drawing packet */
    int phase_frame_known;
} s_trace;

void gp0_trace_word(void)
{
    s_trace.words++;
}

void gp0_trace_count(int category)
{
    s_trace.category[category]++;
}

/* Up to six words above the guest SP that look like return addresses: in
** RAM, word-aligned, two words behind a JAL or JALR. */
static uint8_t scan_stack_returns(uint32_t out[6])
{
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t sp = debug_guest_sp();
    if (!ram || !sp)
        return 0;
    uint8_t n = 0;
    for (uint32_t off = 0; off < 1024 && n < 6; off += 4) {
        const uint32_t at = (sp + off) & (PSX_RAM_SIZE - 4);
        uint32_t w;
        memcpy(&w, ram + at, 4);
        if ((w & 3u) || (w & 0x1FFFFFFFu) >= 0x800000u || (w & 0x1FFFFFFFu) < 8u)
            continue;
        uint32_t insn;
        memcpy(&insn, ram + (((w & 0x1FFFFFFFu) - 8u) & (PSX_RAM_SIZE - 4)), 4);
        const int is_jal = (insn >> 26) == 3u;
        const int is_jalr = (insn >> 26) == 0u && (insn & 0x3Fu) == 9u;
        if (is_jal || is_jalr)
            out[n++] = w;
    }
    return n;
}

void gp0_trace_packet(uint32_t opcode, const uint32_t *words, int count, int32_t source)
{
    s_trace.opcode[opcode & 0xFFu]++;
    if (!s_rings_on)
        return;
    Gp0RingRecord *ring =
        (Gp0RingRecord *)lazy_pages_get(&s_ring_pages, GPU_GP0_RING_CAPACITY * sizeof(Gp0RingRecord));
    if (!ring)
        return; /* tried again at the next packet */
    Gp0RingRecord &r = ring[s_trace.ring_total & (GPU_GP0_RING_CAPACITY - 1)];
    memset(&r, 0, sizeof r);
    r.frame = (uint32_t)s_frame_count;
    r.seq = (uint32_t)s_trace.ring_total;
    r.source = source;
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ra = debug_guest_ra();
    r.ot_rank = gpu_ws_linked_list_rank();
    r.opcode = (uint8_t)opcode;
    r.word_count = (uint8_t)count;
    const int n = count < GPU_GP0_RING_MAX_WORDS ? count : GPU_GP0_RING_MAX_WORDS;
    for (int i = 0; i < n && i < GP0_CMD_BUF_WORDS; i++)
        r.words[i] = words[i];
    if (opcode == 0x80) {
        r.stack_sp = debug_guest_sp();
        r.stack_ra_count = scan_stack_returns(r.stack_ra);
    }
    s_trace.ring_total++;
}

static void fill_transfer_record(GpuTransferRecord &r, uint16_t x, uint16_t y, uint16_t w,
                                 uint16_t h)
{
    memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.source = g_gpu.gp0_cmd_source_addr;
    r.func = g_debug_current_func_addr;
    r.ra = debug_guest_ra();
    r.sp = debug_guest_sp();
    r.store_pc = g_debug_last_store_pc;
    r.s1 = debug_guest_reg(17);
    r.s2 = debug_guest_reg(18);
    r.a0 = debug_guest_reg(4);
    r.a1 = debug_guest_reg(5);
    r.frame = (uint32_t)s_frame_count;
    /* Straight from RAM: a diagnostic must not touch I/O through the bus. */
    const uint8_t *ram = memory_get_ram_ptr();
    if (ram && r.sp)
        for (uint32_t i = 0; i < GPU_TRANSFER_STACK_WORDS; i++)
            memcpy(&r.stack[i], ram + ((r.sp + 4u * i) & (PSX_RAM_SIZE - 4)), 4);
}

void gp0_trace_a0_start(void)
{
    if (s_trace.a0_count >= GPU_A0_HISTORY_MAX)
        return;
    fill_transfer_record(s_trace.a0[s_trace.a0_count++], g_gpu.vram_write_x, g_gpu.vram_write_y,
                         g_gpu.vram_write_w, g_gpu.vram_write_h);
}

void gp0_trace_a0_data(uint32_t word)
{
    if (!s_trace.a0_count || s_trace.a0_count > GPU_A0_HISTORY_MAX)
        return;
    GpuTransferRecord &r = s_trace.a0[s_trace.a0_count - 1];
    r.words++;
    if (r.count < 4)
        r.first[r.count++] = word;
}

void gp0_trace_c0_start(void)
{
    s_trace.c0_open = 0;
    if (s_trace.c0_count >= GPU_C0_HISTORY_MAX)
        return;
    fill_transfer_record(s_trace.c0[s_trace.c0_count++], g_gpu.vram_read_x, g_gpu.vram_read_y,
                         g_gpu.vram_read_w, g_gpu.vram_read_h);
    s_trace.c0_open = 1;
}

void gp0_trace_c0_result(uint32_t value)
{
    if (!s_trace.c0_open)
        return;
    GpuTransferRecord &r = s_trace.c0[s_trace.c0_count - 1];
    r.words++;
    if (r.count < 4)
        r.first[r.count++] = value;
}

/* Smallest and largest vertex x of a polygon as sent; vertex 0's x twice
** for other drawing packets. */
static void x_extent(uint32_t opcode, int16_t *lo, int16_t *hi)
{
    *lo = *hi = (int16_t)gpu_vertex_x(g_gpu.gp0_cmd_buf[1]);
    if (opcode >= 0x40)
        return;
    const int vertices = (opcode & 0x08) ? 4 : 3;
    const int stride = gp0_command_word_count(opcode) / vertices; /* vertex i at 1 + i * stride */
    for (int i = 1; i < vertices; i++) {
        const int16_t x = (int16_t)gpu_vertex_x(g_gpu.gp0_cmd_buf[1 + i * stride]);
        *lo = x < *lo ? x : *lo;
        *hi = x > *hi ? x : *hi;
    }
}

void gp0_trace_census(uint32_t opcode)
{
    const uint32_t frame = (uint32_t)s_frame_count;
    /* Background phase of the widescreen presentation: cleared by a frame's
    ** first packet, set by 3D packets. */
    if (!s_trace.phase_frame_known || frame != s_trace.phase_frame) {
        s_trace.phase_frame_known = 1;
        s_trace.phase_frame = frame;
        ws_bg_phase = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        ws_last_3d_stamp = frame;
        ws_bg_phase = 1;
    }
    if (opcode < 0x20 || opcode > 0x7F)
        return;
    int16_t x_min, x_max;
    x_extent(opcode, &x_min, &x_max);
    /* Overhangs are noted for the widescreen decision in every mode, so a
    ** sustained overhang seen just before widescreen engages counts; the
    ** statistics are kept only while widescreen is on. */
    if (opcode < 0x40 && !psx_ws_prim_is_tagged()) {
        const int32_t right = ws_disp_w() + 24;
        if (x_min < -24 || x_max > right)
            psx_ws_note_overhang();
        if (ws_mode != 0 && x_min < -24)
            s_trace.overhang_now.left++;
        if (ws_mode != 0 && x_max > right)
            s_trace.overhang_now.right++;
    }
    if (!ws_census_on || !s_rings_on)
        return;
    GpuCensusRecord *census =
        (GpuCensusRecord *)lazy_pages_get(&s_census_pages, GPU_CENSUS_CAPACITY * sizeof(GpuCensusRecord));
    if (!census) {
        ws_census_on = 0;
        return;
    }
    GpuCensusRecord &r = census[s_trace.census_total++ & (GPU_CENSUS_CAPACITY - 1)];
    r.frame = frame;
    r.source = g_gpu.gp0_cmd_source_addr;
    const uint8_t *pad = memory_get_scratchpad_ptr(); /* game configuration words */
    r.pad_176 = pad ? (uint16_t)(pad[0x176] | pad[0x177] << 8) : 0;
    r.pad_186 = pad ? (uint16_t)(pad[0x186] | pad[0x187] << 8) : 0;
    r.x0 = (int16_t)gpu_vertex_x(g_gpu.gp0_cmd_buf[1]);
    r.y0 = (int16_t)gpu_vertex_y(g_gpu.gp0_cmd_buf[1]);
    r.x_min = x_min;
    r.x_max = x_max;
    r.draw_area_left = (int16_t)g_gpu.draw_area_left;
    r.opcode = (uint8_t)opcode;
    r.tagged = (uint8_t)psx_ws_prim_is_tagged();
}

void gp0_trace_note_offset_y(int32_t y)
{
    OffsetStats &o = s_trace.offset_now;
    if (!o.count || y < o.min_y)
        o.min_y = y;
    if (!o.count || y > o.max_y)
        o.max_y = y;
    o.count++;
}

void gp0_trace_vblank(void)
{
    s_trace.offset_last = s_trace.offset_now;
    s_trace.offset_now = OffsetStats{0, 0, 0};
    s_trace.overhang_last = s_trace.overhang_now;
    s_trace.overhang_now = OverhangStats{0, 0};
}

/* ---- readers -------------------------------------------------------------------- */

void gpu_diag_rings_enable(int on)
{
    s_rings_on = on ? 1 : 0;
}

int gpu_diag_rings_enabled(void)
{
    return s_rings_on;
}

void gpu_trace_reset(void)
{
    memset(&s_trace, 0, sizeof s_trace); /* totals at 0: the old records are never read */
}

uint64_t gpu_get_gp0_count(void) { return s_trace.words; }

void gpu_get_gp0_stats(uint64_t out[5])
{
    memcpy(out, s_trace.category, sizeof s_trace.category);
}

const uint32_t *gpu_get_opcode_count(void) { return s_trace.opcode; }
uint64_t gpu_gp0_ring_total(void) { return s_trace.ring_total; }
uint32_t gpu_gp0_ring_capacity(void) { return GPU_GP0_RING_CAPACITY; }
uint32_t gpu_gp0_ring_max_words(void) { return GPU_GP0_RING_MAX_WORDS; }

static uint64_t ring_oldest(void)
{
    return s_trace.ring_total > GPU_GP0_RING_CAPACITY ? s_trace.ring_total - GPU_GP0_RING_CAPACITY
                                                      : 0;
}

size_t gpu_gp0_ring_dump_frame(uint32_t frame, Gp0RingRecord *out, size_t max)
{
    size_t n = 0;
    const Gp0RingRecord *ring = (const Gp0RingRecord *)s_ring_pages;
    if (!ring || !out)
        return 0;
    for (uint64_t i = ring_oldest(); i < s_trace.ring_total && n < max; i++) {
        const Gp0RingRecord &r = ring[i & (GPU_GP0_RING_CAPACITY - 1)];
        if (r.frame == frame)
            out[n++] = r;
    }
    return n;
}

int gpu_gp0_ring_frame_span(uint32_t *first, uint32_t *last)
{
    const Gp0RingRecord *ring = (const Gp0RingRecord *)s_ring_pages;
    if (!ring || !s_trace.ring_total)
        return 0;
    if (first)
        *first = ring[ring_oldest() & (GPU_GP0_RING_CAPACITY - 1)].frame;
    if (last)
        *last = ring[(s_trace.ring_total - 1) & (GPU_GP0_RING_CAPACITY - 1)].frame;
    return 1;
}

uint32_t gpu_get_a0_count(void) { return s_trace.a0_count; }

const GpuTransferRecord *gpu_get_a0_history(uint32_t *count)
{
    if (count)
        *count = s_trace.a0_count;
    return s_trace.a0;
}

int gpu_get_a0_extra(uint32_t i, uint32_t *func, uint32_t *ra, uint32_t *sp)
{
    if (i >= s_trace.a0_count)
        return 0;
    if (func) *func = s_trace.a0[i].func;
    if (ra) *ra = s_trace.a0[i].ra;
    if (sp) *sp = s_trace.a0[i].sp;
    return 1;
}

int32_t gpu_get_a0_src(uint32_t i)
{
    return i < s_trace.a0_count ? s_trace.a0[i].source : -1;
}

uint32_t gpu_get_c0_count(void) { return s_trace.c0_count; }

const GpuTransferRecord *gpu_get_c0_history(uint32_t *count)
{
    if (count)
        *count = s_trace.c0_count;
    return s_trace.c0;
}

uint64_t gpu_census_total(void) { return s_trace.census_total; }

const GpuCensusRecord *gpu_census_record(uint64_t seq)
{
    const GpuCensusRecord *census = (const GpuCensusRecord *)s_census_pages;
    if (!census || seq >= s_trace.census_total || s_trace.census_total - seq > GPU_CENSUS_CAPACITY)
        return nullptr;
    return &census[seq & (GPU_CENSUS_CAPACITY - 1)];
}

void gpu_get_offset_y_stats(int32_t *min_y, int32_t *max_y, uint32_t *count)
{
    if (min_y) *min_y = s_trace.offset_last.min_y;
    if (max_y) *max_y = s_trace.offset_last.max_y;
    if (count) *count = s_trace.offset_last.count;
}

void gpu_get_overhang_stats(uint32_t *left, uint32_t *right)
{
    if (left) *left = s_trace.overhang_last.left;
    if (right) *right = s_trace.overhang_last.right;
}

void gpu_get_draw_area(GpuDrawAreaInfo *out)
{
    if (!out)
        return;
    out->left = g_gpu.draw_area_left;
    out->top = g_gpu.draw_area_top;
    out->right = g_gpu.draw_area_right;
    out->bottom = g_gpu.draw_area_bottom;
    out->offset_x = g_gpu.draw_offset_x;
    out->offset_y = g_gpu.draw_offset_y;
}

uint16_t gpu_vram_peek(uint32_t x, uint32_t y)
{
    if (x >= 1024 || y >= 512)
        return 0;
    return gr_vram_read((int)x, (int)y);
}
