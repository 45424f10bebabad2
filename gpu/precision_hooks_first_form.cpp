/* precision_hooks_first_form.cpp: precision geometry before its tracker
** exists: geometry correction is off and no vertex has a known sub-pixel
** position or depth, so the GPU draws integer vertices without weights.
** The precision-tracking and GTE extras modules replace this file. */
#include "gpu/precision_hooks.h"

int gte_geometry_correction_enabled(void)
{
    return 0;
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                            uint16_t *depth)
{
    return 0;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t *x,
                            int32_t *y, uint16_t *depth)
{
    return 0;
}

void pgxp_set_enabled(int on)
{
}

/* The switches are accepted and change nothing until the tracker exists. */
void gte_geometry_correction_set(int on)
{
}

void pgxp_set_cpu_mode(int on)
{
}

void pgxp_set_tolerance(float tolerance)
{
}
