/* selfcheck_internal.h: the self-check's frame record, its comparison and
** report texts, and the pad-1 input mash, shared by its files and tests. */
#ifndef KORVANE_STATE_SELFCHECK_INTERNAL_H
#define KORVANE_STATE_SELFCHECK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SELFCHECK_PAD_SLOTS 8
#define SELFCHECK_DIGESTS 16
#define SELFCHECK_MAX_SPAN 120u
#define SELFCHECK_PARTS_TEXT 128

/* Digest indices of a frame record. */
enum {
    SELFCHECK_D_CPU = 0, SELFCHECK_D_CLK, SELFCHECK_D_TIM, SELFCHECK_D_RAM, SELFCHECK_D_DIRTY,
    SELFCHECK_D_CORE, /* combined core value: reported, never compared */
    SELFCHECK_D_AV, SELFCHECK_D_AUX, SELFCHECK_D_CD, SELFCHECK_D_SPAD, SELFCHECK_D_DMA,
    SELFCHECK_D_SIO_R, SELFCHECK_D_SIO_P, SELFCHECK_D_SIO_M, SELFCHECK_D_SIO_T,
    SELFCHECK_D_SIO_IRQ /* pending interrupt and rumble: never compared */
};

typedef struct SelfcheckPad {
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t analog;
    uint8_t valid;
} SelfcheckPad;

/* One frame: the staged input of every slot and the digests at its end. */
typedef struct SelfcheckFrame {
    SelfcheckPad pad[SELFCHECK_PAD_SLOTS];
    uint32_t digest[SELFCHECK_DIGESTS];
} SelfcheckFrame;

/* The digests of the machine now, taken on a copy of cpu whose transfer PC is 0. */
void selfcheck_take_digests(const CPUState *cpu, uint32_t out[SELFCHECK_DIGESTS]);
/* The number of differing compared digests; their labels joined by ","
** ("" when none) go to text (at most 127 characters). */
int selfcheck_differing_parts(const uint32_t a[SELFCHECK_DIGESTS], const uint32_t b[SELFCHECK_DIGESTS],
                              char text[SELFCHECK_PARTS_TEXT]);
/* "korvane: selfcheck <tag> gpr_diff ..." comparing ref with cpu's registers. */
void selfcheck_print_gpr_diff(const char *tag, const uint32_t ref[32], const CPUState *cpu);

/* The current window's snapshot container (null when none), for tests
** that make the loader refuse it. */
uint8_t *selfcheck_snapshot(size_t *len);

/* Pad-1 mash: xorshift32 (13, 17, 5), one word per frame counter value. */
typedef struct SelfcheckMash {
    uint32_t state, rate;
    uint32_t hold, edges;
    uint32_t frame; /* the counter value word belongs to */
    int has_frame;
    uint16_t word;
} SelfcheckMash;

void selfcheck_mash_reset(SelfcheckMash *m, uint32_t seed, uint32_t rate);
/* The word for this frame counter value (the same word when asked again). */
uint16_t selfcheck_mash_word(SelfcheckMash *m, uint32_t frame);

#ifdef __cplusplus
}
#endif

#endif
