/* section_io.cpp: bounds-checked little-endian section fields. */
#include "state/section_io.h"

#include <string.h>

// Stores integers low byte first whatever the host's byte order, with writers ending in put and
// readers in take, where the bounds are checked. Running the same writes first with a null pos
// gives the buffer size in size_bytes for the second, real pass.
static int put(PstWriter *w, const uint8_t *bytes, size_t n)
{
    // Counted before the bounds check, so after a failed write the size includes bytes that were
    // not stored.
    w->size_bytes += n;
    if (!w->pos)
        return 1; /* sizing pass */
    if (!w->end || (size_t)(w->end - w->pos) < n)
        return 0;
    memcpy(w->pos, bytes, n);
    w->pos += n;
    return 1;
}

static int take(PstReader *r, uint8_t *bytes, size_t n)
{
    if (!r->pos || !r->end || (size_t)(r->end - r->pos) < n)
        return 0;
    memcpy(bytes, r->pos, n);
    r->pos += n;
    return 1;
}

int pst_w_u8(PstWriter *w, uint8_t v)
{
    return put(w, &v, 1);
}

int pst_w_u16(PstWriter *w, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return put(w, b, 2);
}

int pst_w_u32(PstWriter *w, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return put(w, b, 4);
}

int pst_w_u64(PstWriter *w, uint64_t v)
{
    // The halves are separate fields: with six bytes left, the low word is written and pos moves
    // by four before the high word fails.
    return pst_w_u32(w, (uint32_t)v) && pst_w_u32(w, (uint32_t)(v >> 32));
}

int pst_w_bytes(PstWriter *w, const void *src, size_t n)
{
    // A null source is accepted while sizing, as only n matters then.
    if (w->pos && n && !src)
        return 0;
    return put(w, (const uint8_t *)src, n);
}

int pst_r_u8(PstReader *r, uint8_t *out)
{
    return take(r, out, 1);
}

int pst_r_u16(PstReader *r, uint16_t *out)
{
    uint8_t b[2];
    if (!take(r, b, 2))
        return 0;
    *out = (uint16_t)(b[0] | b[1] << 8);
    return 1;
}

int pst_r_u32(PstReader *r, uint32_t *out)
{
    uint8_t b[4];
    if (!take(r, b, 4))
        return 0;
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

int pst_r_u64(PstReader *r, uint64_t *out)
{
    uint32_t lo, hi;
    if (!pst_r_u32(r, &lo) || !pst_r_u32(r, &hi))
        return 0;
    *out = (uint64_t)hi << 32 | lo;
    return 1;
}

int pst_r_bytes(PstReader *r, void *dst, size_t n)
{
    return take(r, (uint8_t *)dst, n);
}
