/* ws_split.cpp: vertical split-screen detection, the netplay local viewport
** and the dump of the GPU's drawing-packet census.
** Owns: the per-frame observation of which display half the draw area
** covered, the ages of both halves, the local viewport switch and slot, and
** the viewport layout every widescreen margin reads while it is valid.
** Leaves to others: the census ring itself (the GPU's GP0 trace), the wide
** surfaces (the renderer), the margins that use the layout (ws_state.cpp,
** ws_native_wide.cpp).
**
** The one idea: a game draws a vertical split screen as two draw areas per
** frame, each covering one half of the display. Both halves seen within the
** last 8 vblanks means split screen; then, with the local viewport switched
** on, one half is presented alone at the wide aspect and its half-extra
** width e replaces the full-screen native-wide offset.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_internal.h"

#include "core/safe_file.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"

#include <stdio.h>
#include <string.h>

int ws_census_on = 1;

namespace {

constexpr int kAgeMax = 255;
constexpr int kSplitAges = 8; /* both halves seen within this many vblanks */

struct SplitState {
    /* this frame's observation, consumed by the vblank step */
    int left_seen, right_seen;
    int32_t frame_w, frame_h;
    /* size of the last frame that observed anything */
    int32_t last_w, last_h;
    int age_left, age_right;
    /* local viewport switch */
    int viewport_on, viewport_slot;
};

SplitState s_split = {0, 0, 0, 0, 0, 0, kAgeMax, kAgeMax, 0, 0};

/* The display width before the GPU clamps it, as GP1 0x06 and 0x08 set it. */
int32_t unclamped_display_width(void)
{
    int x1, x2, y1, y2, hres1, hres2;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    static const int32_t k_base[4] = {256, 320, 512, 640}, k_div[4] = {10, 8, 5, 4};
    if ((uint32_t)x1 >= (uint32_t)x2)
        return hres2 ? 368 : k_base[hres1 & 3];
    const uint32_t div = hres2 ? 7u : (uint32_t)k_div[hres1 & 3];
    return (int32_t)((((uint32_t)x2 - (uint32_t)x1) / div + 2u) & ~3u);
}

int within(int32_t v, int32_t centre, int32_t tolerance)
{
    return v >= centre - tolerance && v <= centre + tolerance;
}

int split_now(void)
{
    return s_split.age_left <= kSplitAges && s_split.age_right <= kSplitAges;
}

struct Layout {
    int32_t x, half, wide, extra_half;
    int active; /* half < wide and extra > 1 */
};

/* 0 when the layout is not valid (see ws_local_viewport_layout). */
int layout_of(Layout *out)
{
    int num, den;
    ws_cfg_aspect(&num, &den);
    if (!s_split.viewport_on || ws_mode != 2 || 3 * (int64_t)num <= 4 * (int64_t)den || !split_now())
        return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t w = info.width, h = info.height;
    if (info.disabled || info.depth24 || (w & 1) || w <= 1 || h == 0)
        return 0;
    const int32_t half = w / 2;
    const int64_t target = ((int64_t)num * h + den / 2) / den;
    const int64_t extra = (target > half ? target : half) - half;
    const int32_t e = (int32_t)(extra / 2);
    out->half = half;
    out->extra_half = e;
    out->wide = half + 2 * e;
    out->x = info.vram_x + (s_split.viewport_slot == 1 ? half : 0);
    out->active = half < out->wide && extra > 1;
    return 1;
}

} // namespace

extern "C" {

/* ---- split detection ------------------------------------------------------ */

void split_trace_note_draw_area(void)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    const int32_t r = unclamped_display_width(), w = info.width;
    const int32_t h = info.height < 512 ? info.height : 512;
    if (info.depth24 || r < 256 || info.height < 128 || info.disabled || (w & 1) || info.vram_x + w > 1024 ||
        info.vram_y + h > 512 || area.left > area.right || area.top > area.bottom)
        return;
    if (s_split.frame_w != w || s_split.frame_h != h) {
        s_split.left_seen = s_split.right_seen = 0;
        s_split.frame_w = w;
        s_split.frame_h = h;
    }
    const int32_t t = r < 288 ? 8 : w / 32, x = info.vram_x, m = x + w / 2;
    if (area.left <= x + t && within(area.right, m - 1, t))
        s_split.left_seen = 1;
    if (within(area.left, m, t) && area.right >= x + w - 1 - t)
        s_split.right_seen = 1;
}

void split_trace_vblank(void)
{
    const int observed = s_split.frame_w != 0;
    if (observed && s_split.last_w != 0 && (s_split.frame_w != s_split.last_w || s_split.frame_h != s_split.last_h)) {
        s_split.age_left = s_split.age_right = kAgeMax;
        if (s_split.left_seen)
            s_split.age_left = 0;
    } else {
        s_split.age_left = s_split.left_seen ? 0 : s_split.age_left < kAgeMax ? s_split.age_left + 1 : kAgeMax;
        s_split.age_right = s_split.right_seen ? 0 : s_split.age_right < kAgeMax ? s_split.age_right + 1 : kAgeMax;
    }
    if (observed) {
        s_split.last_w = s_split.frame_w;
        s_split.last_h = s_split.frame_h;
    }
    s_split.left_seen = s_split.right_seen = 0;
    s_split.frame_w = s_split.frame_h = 0;
}

void ws_gpu_reset(void)
{
    const int on = s_split.viewport_on, slot = s_split.viewport_slot;
    s_split = SplitState{0, 0, 0, 0, 0, 0, kAgeMax, kAgeMax, on, slot};
}

int gpu_last_frame_vertical_split_screen(void)
{
    return split_now();
}

void gpu_vertical_split_debug(int *split, int *left_age, int *right_age)
{
    if (split)
        *split = s_split.age_left < 9 && s_split.age_right < 9;
    if (left_age)
        *left_age = s_split.age_left;
    if (right_age)
        *right_age = s_split.age_right;
}

/* ---- local viewport ------------------------------------------------------- */

void gpu_ws_set_netplay_local_viewport(int on, int local_slot)
{
    s_split.viewport_on = on != 0;
    s_split.viewport_slot = local_slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

int ws_local_viewport_layout(int32_t *x, int32_t *half_width, int32_t *wide_width, int32_t *half_extra)
{
    Layout l;
    if (!layout_of(&l))
        return 0;
    if (x)
        *x = l.x;
    if (half_width)
        *half_width = l.half;
    if (wide_width)
        *wide_width = l.wide;
    if (half_extra)
        *half_extra = l.extra_half;
    return l.active;
}

int gpu_ws_netplay_local_viewport_width(void)
{
    Layout l;
    return layout_of(&l) && l.active ? l.wide : 0;
}

int gpu_ws_netplay_local_viewport_base_x(void)
{
    Layout l;
    return layout_of(&l) && l.active ? l.x : 0;
}

int ws_local_viewport_draw_target(int32_t *x)
{
    Layout l;
    if (!layout_of(&l) || !l.active)
        return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    if (info.height <= 0 || area.left >= l.x + l.half || area.right < l.x || area.top >= info.vram_y + info.height ||
        area.bottom < info.vram_y)
        return 0;
    *x = l.x;
    return 1;
}

/* ---- census --------------------------------------------------------------- */

void gpu_ws_census_set(int on)
{
    ws_census_on = on ? 1 : 0;
}

uint64_t gpu_ws_census_seq(void)
{
    return gpu_census_total();
}

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path)
{
    if (!path || !path[0])
        return GPU_WS_CENSUS_OPEN_FAILED;
    const uint64_t total = gpu_census_total();
    if (total == 0 || !gpu_census_record(total - 1))
        return 0;
    SafeFileWriter w;
    if (safe_file_begin(&w, path, 0) != 0)
        return GPU_WS_CENSUS_OPEN_FAILED;
    static const char kHeader[] = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    safe_file_write(&w, kHeader, sizeof kHeader - 1);
    const uint64_t kept = total < GPU_CENSUS_CAPACITY ? total : GPU_CENSUS_CAPACITY;
    int lines = 0;
    for (uint64_t seq = total - kept; seq < total; seq++) {
        const GpuCensusRecord *r = gpu_census_record(seq);
        if (!r || r->frame < first_frame || r->frame > last_frame)
            continue;
        char line[160];
        const int n = snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", (unsigned)r->frame,
                               (unsigned)r->source, (int)(int16_t)r->pad_176, (int)(int16_t)r->pad_186, r->x0, r->y0,
                               r->x_min, r->x_max, r->draw_area_left, (unsigned)r->opcode, (unsigned)r->tagged);
        safe_file_write(&w, line, (size_t)n);
        lines++;
    }
    return safe_file_commit(&w) == 0 ? lines : GPU_WS_CENSUS_WRITE_FAILED;
}

} // extern "C"

int ws_local_viewport_configured(void)
{
    return s_split.viewport_on;
}

void ws_split_reset(void)
{
    s_split = SplitState{0, 0, 0, 0, 0, 0, kAgeMax, kAgeMax, 0, 0};
    ws_census_on = 1;
}
