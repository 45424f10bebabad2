/* ws_ui_groups.h: the automatic UI squash: the ordering-table prepass that
** finds the front-most bucket's HUD pieces, their grouping into UI groups
** with one anchor each, and the reports of both for diagnostics. The GPU
** DMA's calls are in dma_ws_hooks.h, the GP0 executor's transforms in
** gpu_ws_hooks.h. */
#ifndef KORVANE_ENHANCE_WS_UI_GROUPS_H
#define KORVANE_ENHANCE_WS_UI_GROUPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WS_UI_PREPASS_NODES_MAX 8192
#define WS_UI_PREPASS_RECORDS_MAX 2048
#define WS_UI_JOIN_GAP 24

/* One piece to group: its box, key and (out) anchor and group root. */
typedef struct WsUiItem {
    uint32_t key;
    int32_t x, width, y, height;
    int32_t anchor; /* out: 0, W / 2 or W */
    uint32_t root;  /* out: index of the group's representative */
} WsUiItem;

/* Groups the items for display width W: all anchored at W / 2 when dense,
** else joined by overlap, equal keys within 24 pixels, or adjacency in draw
** order (24 across, 4 down), each group anchored by the third its extent's
** centre lies in. */
void ws_ui_group_assign(WsUiItem *items, int count, int32_t display_w, int dense);
/* The anchor of one extent: 0, W / 2 or W by the third its centre lies in. */
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t display_w);

/* A front-bucket candidate the prepass kept. */
typedef struct WsUiPrepassRecord {
    uint32_t key;
    int32_t x; /* relative to the split-screen viewport origin */
    int32_t width, y, height;
    int32_t anchor; /* absolute: viewport origin + group anchor */
    uint32_t packet_address;
    uint32_t index;
    uint16_t rank;
    uint8_t command;
    uint8_t word_count;
    uint64_t hash;
} WsUiPrepassRecord;

enum {
    WS_UI_REJECT_OPCODE,
    WS_UI_REJECT_NOT_AXIS,
    WS_UI_REJECT_DEGENERATE,
    WS_UI_REJECT_TOO_BIG,
    WS_UI_REJECT_CAP,
    WS_UI_REJECT_RANK,
    WS_UI_REJECT_STALE,
    WS_UI_REJECT_KINDS
};

/* The records of the last prepass (null and 0 when dropped) and its reject
** counters, in the order of the enum above. */
const WsUiPrepassRecord *ws_ui_prepass_records(int *count);
void ws_ui_prepass_rejects(uint32_t out[WS_UI_REJECT_KINDS]);

/* The anchor of the packet now executing: 1 with it when the packet is a
** prepass record with the same words; a changed packet drops the prepass. */
int ws_auto_ui_anchor(int32_t *anchor);

/* The prepass and its groups as JSON members for the debug server; items
** are added while 220 bytes remain. Returns the length written. */
int psx_ws_ui_groups_json(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
