/* zip_inflate.cpp: raw Deflate (RFC 1951) for ZIP entries, through zlib.
** zlib is handed an output buffer of exactly the promised size, so a stream
** that asks for more stops at the buffer's end (Z_BUF_ERROR) instead of
** growing anything; the entry limits of the directory walk bound that size.
** Success needs all three: Z_STREAM_END, exactly the promised bytes, and
** every input byte used (nothing may trail the final block). */
#include "mods/mod_archive.h"

#include <zlib.h>

namespace KorvaneV4 {

bool inflate_deflate(const uint8_t *data, size_t length_bytes, uint32_t expected_bytes, std::vector<uint8_t> &out)
{
    if (length_bytes > UINT32_MAX)
        return false;  // zlib counts input in 32 bits; no ZIP entry is this large
    std::vector<uint8_t> decoded(expected_bytes);
    uint8_t spare = 0;  // zlib wants an output pointer even for an empty entry

    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = (uInt)length_bytes;
    stream.next_out = decoded.empty() ? &spare : decoded.data();
    stream.avail_out = expected_bytes;
    int rc = inflate(&stream, Z_FINISH);
    bool ok = rc == Z_STREAM_END && stream.total_out == expected_bytes && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!ok)
        return false;
    out.swap(decoded);
    return true;
}

}  // namespace KorvaneV4
