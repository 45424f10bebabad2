/* precision_hooks_first_form.cpp: the GPU's precision lookups before the
** geometry-correction module exists: correction is off and precise words come
** straight from the precision tracker (no speculative spans to wait for).
** The geometry-correction module replaces this file. */
#include "gpu/pgxp.h"

int gte_geometry_correction_enabled(void)
{
    return 0;
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                            uint16_t *depth)
{
    return pgxp_load_precise_word(address, word, x, y, depth);
}
