/* ws_bg_stream.h: the game's streamed 2D background layers widened in
** native-wide mode: the configuration start-up pushes from [widescreen.bg2d],
** the fixed-argument hook variants and the debug entries. The hooks the
** generated code calls are declared in dispatch/guest_interface.h. */
#ifndef KORVANE_ENHANCE_WS_BG_STREAM_H
#define KORVANE_ENHANCE_WS_BG_STREAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The game's layer tables in guest RAM; ring_cols is a power of two. */
typedef struct WsBg2dConfig {
    uint32_t layer_base;        /* first layer record */
    uint32_t ring_base;         /* first layer's tile ring */
    uint32_t map_size_addr;     /* byte: map width in 256-pixel blocks */
    uint32_t layer_stride_addr; /* halfword: bytes between two layers' block maps */
    uint32_t ring_cols;         /* ring width in 16-pixel columns */
    uint32_t layer_count;
    uint32_t layer_struct_stride; /* bytes per layer record */
    uint32_t packet_cap;        /* packet limit while widened */
} WsBg2dConfig;

/* This game's tables: 0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64,
** 3, 84, 1000. */
WsBg2dConfig gpu_ws_bg2d_defaults(void);
/* A ring_cols that is not a power of two (or 0) keeps the previous one. */
void gpu_ws_bg2d_configure(const WsBg2dConfig *config);
/* Parent scroll added to a layer's own (1 at start); returns the switch. */
int gpu_ws_bg2d_set_parent_links(int on);

/* The same hooks with this game's fixed arguments (cap 1000, mask 63). */
int32_t psx_ws_brolt_bg_stream_right(int32_t stream_x);
int32_t psx_ws_brolt_bg_stream_left(int32_t stream_x);
int32_t psx_ws_brolt_bg_startx(int32_t first_column_x);
int32_t psx_ws_brolt_bg_undercap(int32_t packet_count);
int32_t psx_ws_brolt_bg_startcol(int32_t first_column);
int32_t psx_ws_brolt_bg_cols(int32_t column_count);
/* Refills the revealed columns now when native-wide widens the frame. */
void psx_ws_brolt_bg_refill_all(void);

/* Debug entries: the fresh refill switch (1 at start), the columns the last
** refill handled, and a check of every native column's cells against the
** ring: returns the cells compared and stores the differing ones. */
void gpu_ws_brolt_set_freshfix(int on);
int gpu_ws_brolt_freshfix_get(void);
int gpu_ws_brolt_refill_cols(void);
int gpu_ws_brolt_validate(int *mismatches);

#ifdef __cplusplus
}
#endif

#endif
