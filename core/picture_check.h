/* picture_check.h: what a picture file must be before stb_image decodes it.
** The system's stb_image (2.27) takes a JPEG Huffman table of more than 256
** codes and writes past its tables; a JPEG is only handed to it when every
** Huffman table its decoder would read holds at most 256 codes. Other
** pictures are left to stb alone. */
#ifndef KORVANE_CORE_PICTURE_CHECK_H
#define KORVANE_CORE_PICTURE_CHECK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the bytes may go to stb's decoder: not a JPEG (no start marker
** after the fill bytes the decoder skips), or a JPEG as above; 0 for a JPEG
** with a larger table, or a segment length below 2. */
int picture_bytes_decodable(const uint8_t *bytes, size_t length_bytes);

#ifdef __cplusplus
}
#endif

#endif
