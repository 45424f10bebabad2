/* gte_precision_first_form.cpp: the GTE's widescreen and precision extras in
** their least form: squash ratio 1/1, geometry correction off and a replay
** sandbox that is never opened. With these the commands compute exactly the
** console's results. The widescreen and geometry-correction code replaces
** this file.
*/
#include "gpu/gte_internal.h"
#include "gpu/pgxp.h"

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

/* Precision shadows are kept by pgxp.cpp; without a sandbox every invalidation
** and SXY store reaches them directly. */
void gte_precision_timeline_invalidate(void)
{
    pgxp_invalidate_all();
}

void gte_precision_store_word(uint32_t address, uint32_t gte_reg)
{
    if (gte_reg >= 12 && gte_reg <= 15)
        pgxp_store_gte_reg(address, gte_reg);
}

/* Geometry correction off: no table to find a word in. */
int gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y)
{
    return 0;
}

} // extern "C"
