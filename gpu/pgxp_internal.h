/* pgxp_internal.h: the record rules both halves of precision tracking share
** (pgxp.cpp: GTE, memory and the GPU's queries; pgxp_cpu.cpp: CPU
** arithmetic). A record counts only in the current generation, and it is
** trusted half by half only while its word still holds the value it was made
** for. C++ only: included by the two tracking files.
*/
#ifndef KORVANE_GPU_PGXP_INTERNAL_H
#define KORVANE_GPU_PGXP_INTERNAL_H

#include "gpu/pgxp.h"

/* Bumped to make every older record stale at once (pgxp.cpp owns it). */
extern "C" uint32_t g_pgxp_generation;

namespace pgxp_record {

inline bool current(const PGXPValue &r)
{
    return r.generation == g_pgxp_generation;
}

/* A record with no precision for the word v. */
inline PGXPValue fresh(uint32_t v)
{
    return PGXPValue{0, 0, 0, 0, v, g_pgxp_generation};
}

/* The record now shadows v: a half whose bits changed loses its precision
** (and the depth with it). */
inline void validate(PGXPValue &r, uint32_t v)
{
    if ((r.flags & PGXP_X_VALID) && ((r.value ^ v) & 0xFFFFu))
        r.flags &= ~(PGXP_X_VALID | PGXP_W_VALID);
    if ((r.flags & PGXP_Y_VALID) && ((r.value ^ v) & 0xFFFF0000u))
        r.flags &= ~(PGXP_Y_VALID | PGXP_W_VALID);
    r.value = v;
}

} // namespace pgxp_record

#endif
