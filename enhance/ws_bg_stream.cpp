/* ws_bg_stream.cpp: the game's streamed 2D backgrounds on the native-wide
** surface.
** Owns: the [widescreen.bg2d] layout of the game's layer tables, the hooks
** the generated code calls where it computes stream positions, the first
** column, the column count and the packet cap, and the once-per-frame
** refill of the ring columns the wider picture reveals.
** Leaves to others: O and the gate (ws_native_wide.cpp), the wide surfaces
** (the renderer), the game's own streaming of its 21 native columns.
**
** The one idea: the game streams one 16-pixel column at a time into a ring
** of tile columns and draws a fixed number of them; the hooks move the
** stream and the first column C = (O + 15) / 16 columns outward and draw
** 2 C more, and the refill copies the cells of the newly drawn columns from
** the game's own block map and tiles, as the game's streamer would have.
**
** Every read and write of the game's tables goes through the guest memory
** bus, as the game's own streamer's would (code-change tracking and lockstep
** see them), and stays inside guest RAM: a record, map, tile or ring address
** elsewhere is skipped uncounted like a zero base, so a stale pointer never
** reaches a device register.
*/
#include "enhance/ws_bg_stream.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_present.h"

#include "core/memory.h"
#include "dispatch/guest_interface.h"
#include "gpu/render_backend.h"

namespace {

constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kRamMirror = 0x800000u; /* RAM repeats through the low 8 MiB */
constexpr int kRingRows = 32;
constexpr int kTileBlockBytes = 512;
constexpr uint32_t kScratchpad = 0x1F800000u;
constexpr uint32_t kMapBaseWord = 0x004u;  /* scratchpad offsets */
constexpr uint32_t kTileBaseWord = 0x008u;

struct BgStream {
    WsBg2dConfig cfg;
    int native_cols, parent_links, freshfix;
    int64_t refill_frame; /* -1 none */
    int refill_cols;
    uint32_t void_generation;
    int64_t stage_frame; /* last stage start that cleared, -1 none */
};

BgStream s_bg = {gpu_ws_bg2d_defaults(), 21, 1, 1, -1, 0, 1, -1};

/* 1 when the `bytes` bytes at address all lie in guest RAM (or its mirrors),
** so the bus reaches no device through them. */
int in_ram(uint32_t address, uint32_t bytes)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < kRamMirror && (phys & (kRamBytes - 1)) + bytes <= kRamBytes;
}

int read_u8(uint32_t address, uint32_t *out)
{
    if (!in_ram(address, 1))
        return 0;
    *out = psx_read_byte(address);
    return 1;
}

int read_u16(uint32_t address, uint16_t *out)
{
    if (!in_ram(address, 2))
        return 0;
    *out = (uint16_t)psx_read_half(address);
    return 1;
}

uint32_t scratch_word(uint32_t offset)
{
    return psx_read_word(kScratchpad + offset);
}

int gate_offset(void)
{
    if (!ws_native_wide_active() || ws_disp_w() > 384)
        return 0;
    const int o = ws_nw_offset();
    return o > 0 ? o : 0;
}

int extra_cols(int o)
{
    return (o + 15) >> 4;
}

/* A layer's ring: 32 rows of ring_cols halfword cells. Used only when it
** lies wholly in RAM. */
uint32_t ring_of(uint32_t layer)
{
    return s_bg.cfg.ring_base + layer * s_bg.cfg.ring_cols * 64u;
}

int ring_in_ram(uint32_t layer)
{
    return in_ram(ring_of(layer), s_bg.cfg.ring_cols * 64u);
}

uint32_t ring_cell(uint32_t ring, int row, uint32_t col)
{
    return ring + ((uint32_t)row * s_bg.cfg.ring_cols + col) * 2u;
}

/* A layer as one frame's refill sees it: its effective scroll, its
** block-column range, its ring, and the rows a column needs from the row
** above the screen (17 when that row lies above the map). */
struct Layer {
    int32_t x, y;
    uint32_t first, last;
    uint32_t ring;
    int32_t top;
    int rows;
};

/* 0 when the record or the ring does not lie in RAM. */
int read_layer(uint32_t i, Layer *out)
{
    const uint32_t rec = s_bg.cfg.layer_base + i * s_bg.cfg.layer_struct_stride;
    uint16_t x, y;
    uint32_t first, last, parent;
    if (!ring_in_ram(i) || !read_u16(rec + 10, &x) || !read_u16(rec + 14, &y) || !read_u8(rec + 77, &first) ||
        !read_u8(rec + 78, &last) || !read_u8(rec + 82, &parent))
        return 0;
    out->x = (int16_t)x;
    out->y = (int16_t)y;
    out->first = first;
    out->last = last;
    if (s_bg.parent_links && !(parent & 0x80u) && parent < s_bg.cfg.layer_count) {
        const uint32_t prec = s_bg.cfg.layer_base + parent * s_bg.cfg.layer_struct_stride;
        uint16_t px, py;
        if (read_u16(prec + 10, &px) && read_u16(prec + 14, &py)) {
            out->x += (int16_t)px;
            out->y += (int16_t)py;
        }
    }
    out->ring = ring_of(i);
    out->top = out->y - 16;
    out->rows = out->top < 0 ? 17 : 18;
    return 1;
}

/* Where a column's cells come from: the map row, block and cell positions. */
struct Source {
    uint32_t map_base, tile_base, map_w, layer_stride, layer;
    int32_t block_col; /* w */
    int32_t cell_col;  /* within the block, 0..15 */
};

/* Steps b and c of the column walk: 1 with the source of world column p
** (p >= 0); 0 with *counted set when the column is counted but holds no
** game cells, 0 with *counted clear when it is skipped uncounted. */
int locate(const Layer &l, uint32_t layer, int32_t p, Source *src, int *counted)
{
    *counted = 0;
    int32_t w = p >> 8;
    if (p < (int32_t)l.first * 256) {
        *counted = 1;
        return 0;
    }
    if (w > (int32_t)l.last) {
        if (l.x >= ((int32_t)l.last + 1) * 256) {
            *counted = 1;
            return 0;
        }
        w += (int32_t)l.first - (int32_t)l.last - 1;
    }
    uint32_t map_w = 0;
    uint16_t stride = 0;
    const uint32_t map_base = scratch_word(kMapBaseWord), tile_base = scratch_word(kTileBaseWord);
    if (!read_u8(s_bg.cfg.map_size_addr, &map_w) || !read_u16(s_bg.cfg.layer_stride_addr, &stride) || map_w == 0 ||
        map_base == 0 || tile_base == 0)
        return 0;
    *src = Source{map_base, tile_base, map_w, stride, layer, w, (p / 16) & 15};
    return 1;
}

int block_at(const Source &s, uint32_t block_row, uint32_t *block)
{
    return read_u8(s.map_base + block_row * s.map_w + s.layer * s.layer_stride + (uint32_t)s.block_col, block);
}

/* Visits the rows cells a column needs from the game's tiles, starting at
** clamped row l: visit(ring row, tile halfword found) per row; stops early
** (returning 0) when a block or tile lies outside RAM. */
template <typename Visit> int walk_cells(const Source &s, int32_t l, int rows, Visit visit)
{
    const int32_t lc = l < 0 ? 0 : l;
    uint32_t f = (uint32_t)lc >> 8, block;
    int j = (int)(((uint32_t)lc & 0x1FFu) >> 4) & 15;
    int r = (int)(((uint32_t)lc & 0x1FFu) >> 4) & (kRingRows - 1);
    if (!block_at(s, f, &block))
        return 0;
    for (int k = 0; k < rows; k++) {
        uint16_t cell;
        if (!read_u16(s.tile_base + block * kTileBlockBytes + (uint32_t)j * 32u + (uint32_t)s.cell_col * 2u, &cell))
            return 0;
        visit(r, cell);
        if (j == 15) {
            f++;
            j = 0;
            if (k + 1 < rows && !block_at(s, f, &block))
                return 0;
        } else {
            j++;
        }
        r = (r + 1) & (kRingRows - 1);
    }
    return 1;
}

void refill(int o)
{
    s_bg.refill_cols = 0;
    const int c = extra_cols(o);
    const uint32_t mask = s_bg.cfg.ring_cols - 1;
    for (uint32_t i = 0; i < s_bg.cfg.layer_count; i++) {
        Layer l;
        if (!read_layer(i, &l))
            continue;
        for (int32_t j = -c; j < c + s_bg.native_cols; j++) {
            const int32_t p = l.x + 16 * j;
            if (p < 0) {
                /* Masked, not a C remainder: a negative column stays in the ring. */
                const uint32_t col = (uint32_t)(l.x / 16 + j) & mask;
                int r = l.top < 0 ? 0 : (int)(((uint32_t)l.top & 0x1FFu) >> 4);
                for (int k = 0; k < l.rows; k++, r = (r + 1) & (kRingRows - 1))
                    psx_write_half(ring_cell(l.ring, r, col), 0);
                continue;
            }
            Source s;
            int counted;
            if (!locate(l, i, p, &s, &counted)) {
                s_bg.refill_cols += counted;
                continue;
            }
            const uint32_t col = (uint32_t)(p / 16) & mask;
            const auto store = [&](int r, uint16_t cell) { psx_write_half(ring_cell(l.ring, r, col), cell); };
            if (walk_cells(s, l.top, l.rows, store))
                s_bg.refill_cols++;
        }
    }
}

/* The once-per-frame step of startcol and cols. */
void frame_step(void)
{
    const uint32_t frame = ws_frame_now();
    if (s_bg.refill_frame == (int64_t)frame)
        return;
    s_bg.refill_frame = frame;
    if (!s_bg.freshfix || ws_mode != 2)
        return;
    const int o = gate_offset();
    if (o >= 1)
        refill(o);
}

} // namespace

extern "C" {

WsBg2dConfig gpu_ws_bg2d_defaults(void)
{
    return WsBg2dConfig{0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000};
}

void gpu_ws_bg2d_configure(const WsBg2dConfig *config)
{
    if (!config)
        return;
    const uint32_t cols = config->ring_cols;
    const uint32_t kept = s_bg.cfg.ring_cols;
    s_bg.cfg = *config;
    if (cols == 0 || (cols & (cols - 1)) != 0)
        s_bg.cfg.ring_cols = kept;
}

int gpu_ws_bg2d_set_parent_links(int on)
{
    s_bg.parent_links = on != 0;
    return s_bg.parent_links;
}

/* ---- hooks of the generated code ------------------------------------------ */

int32_t psx_ws_bg2d_stream_right(int32_t stream_x)
{
    const int o = gate_offset();
    return o ? stream_x + 16 * extra_cols(o) : stream_x;
}

int32_t psx_ws_bg2d_stream_left(int32_t stream_x)
{
    const int o = gate_offset();
    return o ? stream_x - 16 * extra_cols(o) : stream_x;
}

int32_t psx_ws_bg2d_startx(int32_t first_column_x)
{
    const int o = gate_offset();
    return o ? first_column_x - 16 * extra_cols(o) : first_column_x;
}

int32_t psx_ws_bg2d_startcol(int32_t first_column, int32_t mask)
{
    frame_step();
    const int o = gate_offset();
    return o ? (first_column - extra_cols(o)) & mask : first_column & mask;
}

int32_t psx_ws_bg2d_cols(int32_t column_count)
{
    frame_step();
    s_bg.native_cols = column_count;
    const int o = gate_offset();
    return o ? column_count + 2 * extra_cols(o) : column_count;
}

int32_t psx_ws_bg2d_undercap(int32_t packet_count, int32_t cap)
{
    if (gate_offset())
        return (int64_t)packet_count < (int64_t)s_bg.cfg.packet_cap;
    return packet_count < cap;
}

void psx_ws_brolt_bg_stage_init(void)
{
    if (!ws_clear_reveal || ws_mode != 2)
        return;
    const uint32_t frame = ws_frame_now();
    if (s_bg.stage_frame == (int64_t)frame)
        return;
    s_bg.stage_frame = frame;
    s_bg.void_generation++;
    for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX; i++)
        gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

uint32_t psx_ws_brolt_bg_bufbase(uint32_t address)
{
    return address;
}

int32_t psx_ws_brolt_bg_stream_right(int32_t stream_x) { return psx_ws_bg2d_stream_right(stream_x); }
int32_t psx_ws_brolt_bg_stream_left(int32_t stream_x) { return psx_ws_bg2d_stream_left(stream_x); }
int32_t psx_ws_brolt_bg_startx(int32_t first_column_x) { return psx_ws_bg2d_startx(first_column_x); }
int32_t psx_ws_brolt_bg_undercap(int32_t packet_count) { return psx_ws_bg2d_undercap(packet_count, 1000); }
int32_t psx_ws_brolt_bg_startcol(int32_t first_column) { return psx_ws_bg2d_startcol(first_column, 63); }
int32_t psx_ws_brolt_bg_cols(int32_t column_count) { return psx_ws_bg2d_cols(column_count); }

void psx_ws_brolt_bg_refill_all(void)
{
    const int o = gate_offset();
    if (o >= 1)
        refill(o);
}

/* ---- debug entries --------------------------------------------------------- */

void gpu_ws_brolt_set_freshfix(int on)
{
    s_bg.freshfix = on != 0;
}

int gpu_ws_brolt_freshfix_get(void)
{
    return s_bg.freshfix;
}

int gpu_ws_brolt_refill_cols(void)
{
    return s_bg.refill_cols;
}

int gpu_ws_brolt_validate(int *mismatches)
{
    int compared = 0, differing = 0;
    const uint32_t mask = s_bg.cfg.ring_cols - 1;
    for (uint32_t i = 0; i < s_bg.cfg.layer_count; i++) {
        Layer l;
        if (!read_layer(i, &l))
            continue;
        for (int32_t j = 0; j < s_bg.native_cols; j++) {
            const int32_t p = l.x + 16 * j;
            Source s;
            int counted;
            if (p < 0 || !locate(l, i, p, &s, &counted))
                continue;
            const uint32_t col = (uint32_t)(p / 16) & mask;
            walk_cells(s, l.top, l.rows, [&](int r, uint16_t cell) {
                compared++;
                differing += psx_read_half(ring_cell(l.ring, r, col)) != cell;
            });
        }
    }
    if (mismatches)
        *mismatches = differing;
    return compared;
}

} // extern "C"

void ws_bg_stream_reset(void)
{
    s_bg = BgStream{gpu_ws_bg2d_defaults(), 21, 1, 1, -1, 0, 1, -1};
}
