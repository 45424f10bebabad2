/* section_io.h: little-endian field writers and readers for savestate
** sections. A writer with a null position only counts (sizing pass); every
** write or read fails (returns 0) when fewer bytes remain than the field
** needs, so a short or hostile buffer is never overrun. */
#ifndef KORVANE_STATE_SECTION_IO_H
#define KORVANE_STATE_SECTION_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PstWriter {
    uint8_t *pos;     /* null: sizing pass */
    uint8_t *end;
    size_t size_bytes; /* running size, grows in both passes */
} PstWriter;

typedef struct PstReader {
    const uint8_t *pos;
    const uint8_t *end;
} PstReader;

int pst_w_u8(PstWriter *w, uint8_t v);
int pst_w_u16(PstWriter *w, uint16_t v);
int pst_w_u32(PstWriter *w, uint32_t v);
int pst_w_u64(PstWriter *w, uint64_t v);
int pst_w_bytes(PstWriter *w, const void *src, size_t n);

int pst_r_u8(PstReader *r, uint8_t *out);
int pst_r_u16(PstReader *r, uint16_t *out);
int pst_r_u32(PstReader *r, uint32_t *out);
int pst_r_u64(PstReader *r, uint64_t *out);
int pst_r_bytes(PstReader *r, void *dst, size_t n);

#ifdef __cplusplus
}
#endif

#endif
