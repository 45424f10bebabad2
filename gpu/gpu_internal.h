/* gpu_internal.h: the GPU core's register state and the functions its files
** share. Everything in GpuRegs travels in the savestate section, so the
** widths here are the section's widths. */
#ifndef KORVANE_GPU_GPU_INTERNAL_H
#define KORVANE_GPU_GPU_INTERNAL_H

#include "gpu/gp0_packet.h"

#include <stdint.h>

enum Gp0State {
    GP0_COMMAND = 0,         /* the next word starts a packet */
    GP0_PARAMETERS = 1,      /* collecting the rest of a fixed-length packet */
    GP0_CPU_TO_VRAM = 2,     /* each word carries two pixels of an 0xA0 upload */
    GP0_POLYLINE_MONO = 3,   /* each word is a vertex */
    GP0_POLYLINE_SHADED = 4, /* words alternate colour and vertex */
};

#define GP0_CMD_BUF_WORDS 16

struct GpuRegs {
    /* drawing state (GP0 0xE1-0xE6, textured polygons) */
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    int32_t dither_enabled, draw_to_display, texture_disable;
    uint32_t texture_window_value;
    int32_t set_mask_bit, check_mask_bit;
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom; /* inclusive */
    int32_t draw_offset_x, draw_offset_y;
    /* display state (GP1) */
    int32_t interlace_field, reverse_flag;
    int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
    int32_t display_disabled, irq1_flag, dma_direction, lcf;
    int32_t display_area_x, display_area_y;
    int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    /* GP0 machine */
    uint32_t gpuread_latch;
    int32_t gp0_state;
    uint32_t gp0_cmd_buf[GP0_CMD_BUF_WORDS];
    int32_t gp0_words_collected, gp0_words_needed;
    int32_t gp0_next_source_addr, gp0_cmd_source_addr; /* -1 unknown */
    /* polylines; previous vertex has the draw offset added */
    uint16_t polyline_color;
    int32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    int32_t polyline_semi_trans, polyline_has_prev;
    /* CPU-to-VRAM transfer: rectangle (w 1..1024, h 1..512) and cursor */
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
    uint16_t vram_write_col, vram_write_row;
    int32_t vram_write_remaining;
    /* VRAM-to-CPU transfer */
    int32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h;
    uint16_t vram_read_col, vram_read_row;
    /* 24-bit upload bookkeeping */
    int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;
};

extern GpuRegs g_gpu;

/* Field decoders shared by the packet families. */
static inline int32_t gpu_sext11(uint32_t v)
{
    return (int32_t)(v << 21) >> 21;
}

static inline int32_t gpu_vertex_x(uint32_t word)
{
    return gpu_sext11(word & 0x7FFu);
}

static inline int32_t gpu_vertex_y(uint32_t word)
{
    return gpu_sext11((word >> 16) & 0x7FFu);
}

/* 24-bit 0x00BBGGRR to BGR555, mask bit clear. */
static inline uint16_t gpu_rgb15(uint32_t word)
{
    return (uint16_t)(((word >> 3) & 0x1Fu) | (((word >> 11) & 0x1Fu) << 5) |
                      (((word >> 19) & 0x1Fu) << 10));
}

/* Texture page of the drawing state in the 9-bit renderer form. */
static inline int gpu_state_texpage(void)
{
    return g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 |
           g_gpu.texpage_colors << 7;
}

/* Stores a texture-page field (bits 0-8) into the drawing state. */
static inline void gpu_store_texpage(uint32_t field)
{
    g_gpu.texpage_x = (int32_t)(field & 0xFu);
    g_gpu.texpage_y = (int32_t)((field >> 4) & 1u);
    g_gpu.semi_transparency = (int32_t)((field >> 5) & 3u);
    g_gpu.texpage_colors = (int32_t)((field >> 7) & 3u);
}

/* Renderer state sent before each primitive: modulation from the command
** word's colour (raw = bit 24), blending on with bit 25 in the current mode. */
void gpu_send_modulation(uint32_t word);
void gpu_send_semi_transparency(uint32_t word);

/* CLUT position handed to the renderer, from the CLUT field (bits 16-31 of t0). */
static inline int gpu_clut_x(uint32_t field)
{
    return (int)((field & 0x3Fu) * 16u);
}

static inline int gpu_clut_y(uint32_t field)
{
    return (int)((field >> 6) & 0x1FFu);
}

/* x scaled about anchor a by num/den: a + (num (x - a) +/- den / 2) / den,
** the half added away from zero and the division truncating. */
static inline int32_t gpu_squash_about(int32_t a, int32_t x, int num, int den)
{
    if (den <= 0)
        return x;
    const int64_t n = (int64_t)num * (int64_t)(x - a);
    const int64_t half = den / 2;
    return a + (int32_t)((n >= 0 ? n + half : n - half) / den);
}

/* gp0_stream.cpp (gp0_command_word_count: gpu/gp0_packet.h) */
void gp0_commit_cpu_to_vram(void);

/* gp0_dispatch.cpp */
void gp0_execute_command(void);
void draw_area_host_x_bounds(int32_t *left, int32_t *right);
/* Stops the program with "<fmt>" formatted with (opcode, word). */
[[noreturn]] void gpu_fatal_command(const char *fmt, uint32_t opcode, uint32_t word);

/* gp0_rects.cpp */
void gp0_exec_rectangle(uint32_t opcode);
void gp0_exec_textured_rect(void);

/* gp0_polygons.cpp */
void gp0_exec_polygon(uint32_t opcode);
void gp0_exec_line(uint32_t opcode);
int draw_area_out_bbox(const int32_t x[3], const int32_t y[3]);

/* gp0_trace.cpp: counters and diagnostic records, never read by drawing. */
enum GpuPacketCategory { GPU_CAT_NOP, GPU_CAT_FILL, GPU_CAT_DRAW, GPU_CAT_ENV, GPU_CAT_COPY };
void gp0_trace_word(void);
void gp0_trace_packet(uint32_t opcode, const uint32_t *words, int count, int32_t source);
void gp0_trace_count(int category);
void gp0_trace_a0_start(void);
void gp0_trace_a0_data(uint32_t word);
void gp0_trace_c0_start(void);
void gp0_trace_c0_result(uint32_t value);
void gp0_trace_census(uint32_t opcode);
void gp0_trace_note_offset_y(int32_t y);
void gp0_trace_vblank(void);

/* gp1_display.cpp */
void gpu_display_reset_run(void);

#endif
