/* dirty_run_plan.h: the words the dirty-RAM loop plans a straight run up
** to. A run ends after the first control transfer (its delay slot runs with
** it) or after an MTC0 to SR or CAUSE, which the loop follows with an
** interrupt check of its own. The loop plans a run before every straight
** run, so the words are scanned four at a time. */
#ifndef KORVANE_DISPATCH_DIRTY_RUN_PLAN_H
#define KORVANE_DISPATCH_DIRTY_RUN_PLAN_H

#include "dispatch/interpreter.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

/* MTC0 (rs 4) to register 12 or 13. */
static inline int dirty_run_is_mtc0_sr_cause(uint32_t w)
{
    return (w & 0xFFE0F000u) == 0x40806000u;
}

/* The first of the n little-endian words at w that ends a run, n when none. */
static inline uint32_t dirty_run_first_stop(const uint8_t *w, uint32_t n)
{
    const __m128i zero = _mm_setzero_si128(), eight = _mm_set1_epi32(8);
    const __m128i jr_mask = _mm_set1_epi32((int)0xFC00003Eu); /* SPECIAL with function 8 or 9 */
    const __m128i mtc0_mask = _mm_set1_epi32((int)0xFFE0F000u), mtc0_sr_cause = _mm_set1_epi32(0x40806000);
    uint32_t i = 0;
    for (; i + 4u <= n; i += 4u) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(w + 4u * i));
        const __m128i op = _mm_srli_epi32(v, 26);
        __m128i stop = _mm_and_si128(_mm_cmpgt_epi32(op, zero), _mm_cmpgt_epi32(eight, op));
        stop = _mm_or_si128(stop, _mm_cmpeq_epi32(_mm_and_si128(v, jr_mask), eight));
        stop = _mm_or_si128(stop, _mm_cmpeq_epi32(_mm_and_si128(v, mtc0_mask), mtc0_sr_cause));
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(stop));
        if (lanes)
            return i + (uint32_t)__builtin_ctz((unsigned)lanes);
    }
    for (; i < n; i++) {
        uint32_t x;
        memcpy(&x, w + 4u * i, 4);
        if (dirty_run_is_mtc0_sr_cause(x) || interp_is_control_transfer(x))
            return i;
    }
    return n;
}

#endif
