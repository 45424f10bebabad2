/* sw_present_depth24.cpp: 24-bit display staging.
** The whole output frame (border rows included) is staged, black first, then
** the visible rows converted by the GPU core. Two guards hide what the guest
** has not finished uploading: the first pictures after a movie starts are
** black (cut-over), and otherwise the right edge past the uploaded data (at
** least the last 8 columns) is masked. */
#include "frontend/sw_present.h"

#include <algorithm>

int s_d24_cutover_blank = 0;

/* Pictures this narrow are shown whole: the 8-column edge would be all of it. */
enum { D24_EDGE_COLUMNS = 8 };

void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, unsigned columns)
{
    if (!info || !pixels || columns == 0 || info->out_height <= 0)
        return;
    const int width = (int)columns;
    const int out_h = info->out_height;
    std::fill(pixels, pixels + (size_t)width * out_h, SW_PRESENT_BLACK);
    const int top = info->out_top;
    if (top >= out_h || top < 0)
        return;
    const int rows = std::max(0, std::min(info->height, out_h - top));
    for (int i = 0; i < rows; ++i)
        gpu_depth24_present_row(info, info->src_skip + i, pixels + (size_t)(top + i) * width, width);
    if (width <= D24_EDGE_COLUMNS)
        return;
    if (s_d24_cutover_blank > 0) {
        s_d24_cutover_blank--;
        std::fill(pixels + (size_t)top * width, pixels + (size_t)(top + rows) * width, SW_PRESENT_BLACK);
        return;
    }
    int first_masked = width - D24_EDGE_COLUMNS;
    const int limit = gpu_depth24_rgb_limit(info->vram_x, width);
    if (limit >= 1 && limit <= width - 1 && limit < first_masked)
        first_masked = limit;
    for (int i = 0; i < rows; ++i) {
        uint32_t *row = pixels + (size_t)(top + i) * width;
        std::fill(row + first_masked, row + width, SW_PRESENT_BLACK);
    }
}
