/* interp_loop_rounds.h: how many rounds a one-block loop going round on
** credit may take at its stretch's end before the run must look again.
** Every round moves the start count by the same step and the instruction
** count by the same length and takes one transfer of credit, so the number
** is worked out once, when the loop starts going round. */
#ifndef KORVANE_DISPATCH_INTERP_LOOP_ROUNDS_H
#define KORVANE_DISPATCH_INTERP_LOOP_ROUNDS_H

#include <stdint.h>

/* Rounds k = 0, 1, ... fit while k < credit, c0 + k * step <= count_cap and
** i0 + k * len <= insns_cap: the number of those that fit. */
static inline uint32_t interp_loop_rounds_fit(uint64_t c0, uint64_t count_cap, uint64_t i0, uint64_t insns_cap,
                                              uint32_t step, uint32_t len, uint32_t credit)
{
    if (credit == 0 || c0 > count_cap || i0 > insns_cap)
        return 0;
    uint64_t n = credit;
    if ((n - 1u) * step > count_cap - c0)
        n = (count_cap - c0) / step + 1u;
    if ((n - 1u) * len > insns_cap - i0)
        n = (insns_cap - i0) / len + 1u;
    return (uint32_t)n;
}

#endif
