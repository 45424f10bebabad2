/* gte_precision_first_form.cpp: the GTE's widescreen and precision extras in
** their least form: squash ratio 1/1, geometry correction off, precision
** tracking (PGXP) off, and a replay sandbox that is never opened. With these
** the commands compute exactly the console's results. The widescreen,
** geometry-correction and precision-tracking code replaces this file.
*/
#include "gpu/gte_internal.h"

extern "C" {

int gte_replay_sandbox_is_open(void)
{
    return 0;
}

/* Squash ratio 1/1: projected X stays as computed. */
int64_t gte_ws_widen_projected_x(int64_t x, uint32_t sz3)
{
    return x;
}

/* Geometry correction off: no table to record into. */
void gte_geometry_correction_record(uint32_t sxy2, int32_t x, int32_t y)
{
}

/* Precise winding needs precision shadows; without them there is nothing to
** compare MAC0 with. */
void gte_nclip_note_winding(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2)
{
}

/* Precision tracking off: no shadows to reset, push, store or invalidate. */
void pgxp_gte_reg_written(uint32_t index, uint32_t value)
{
}

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy_word)
{
}

void gte_precision_timeline_invalidate(void)
{
}

void gte_precision_store_word(uint32_t address, uint32_t gte_reg)
{
}

} // extern "C"
