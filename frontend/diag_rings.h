/* diag_rings.h: what the host frame step presented and when loads started
** and stopped, in fixed rings read by sequence number, and the placeholder
** stack profile. Recording never changes behaviour. Main thread only. */
#ifndef KORVANE_FRONTEND_DIAG_RINGS_H
#define KORVANE_FRONTEND_DIAG_RINGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRESENT_RING_SIZE 4096
#define LOAD_TRANSITION_RING_SIZE 512
#define STACK_PROFILE_SAMPLES 512
#define STACK_PROFILE_STRIDE 128

enum PresentKind { PRESENT_BLANK = 0, PRESENT_43 = 1, PRESENT_NATIVE_WIDE = 2, PRESENT_WIDE_OR_PLAIN = 3 };

#pragma pack(push, 1)
typedef struct PresentRingRecord {
    uint32_t frame;
    uint16_t display_width;
    uint16_t rows;
    uint16_t present_width;
    uint16_t nw_extra;          /* twice the native-wide offset, >= 0 */
    uint8_t kind;               /* PresentKind */
    uint8_t wide_fallback;      /* native-wide render gave nothing; shown normally */
    uint8_t ws_gameplay;
    uint8_t ws_present_43;
    int32_t frames_since_hud_tag;
    uint16_t prev_gte_vertices;
    uint16_t prev_overlays;
} PresentRingRecord;

typedef struct LoadTransitionRecord {
    uint32_t frame;
    uint32_t ticks_ms;
    uint16_t loading_steps;
    uint8_t cd_data_read;
    uint8_t loading;
    uint8_t turbo;
    uint8_t unused[3];
} LoadTransitionRecord;
#pragma pack(pop)

/* One record per presenting frame step (a blank display too). */
void present_ring_commit(int kind, int display_width, int rows, int present_width);
/* A native-wide render produced nothing: the newest record becomes a normal
** (kind 3) present at display width, marked as a fallback. */
void present_ring_mark_wide_fallback(void);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRingRecord *out);

void load_transition_record(uint32_t loading_steps, int cd_data_read, int loading, int turbo);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionRecord *out);

/* Every frame step: the current frame; every 128th frame keeps a sample. */
void stack_profile_note_frame(uint32_t frame);
/* The profile as JSON; returns the length the whole text needs (snprintf's
** rule). Safe in the crash handler: no allocation, no stdio. */
int stack_profile_json(char *buf, size_t size);

/* Empties the rings and the profile (tests, a host that starts over). */
void diag_rings_reset(void);

#ifdef __cplusplus
}
#endif

#endif
