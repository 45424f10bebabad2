// The check a picture passes before stb's decoder reads it: a JPEG whose
// Huffman table holds more than 256 codes (the decoder writes past its
// tables for one) is refused wherever the decoder would meet that table;
// real pictures and other formats pass.
#include "core/picture_check.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes segment(uint8_t code, const Bytes &payload)
{
    Bytes s = {0xFF, code, static_cast<uint8_t>((payload.size() + 2) >> 8),
               static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// One Huffman table declaring `codes` codes (spread over the sixteen lengths)
// with their values.
Bytes table(size_t codes)
{
    Bytes t = {0x10};
    for (int i = 0; i < 16; i++)
        t.push_back(static_cast<uint8_t>(codes / 16 + (static_cast<size_t>(i) < codes % 16 ? 1 : 0)));
    t.insert(t.end(), codes, 0x01);
    return t;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kStart = {0xFF, 0xD8}, kEnd = {0xFF, 0xD9};
// A scan header of one component, then entropy-coded bytes with a stuffed
// 0xFF and a restart among them.
const Bytes kScan = join({segment(0xDA, {1, 1, 0x00, 0, 63, 0}), Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}});

Bytes real_jpeg()
{
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = static_cast<uint8_t>(i * 7);
    Bytes out;
    stbi_write_jpg_to_func(
        [](void *context, void *data, int size) {
            auto *bytes = static_cast<Bytes *>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        },
        &out, 16, 8, 3, rgb.data(), 90);
    return out;
}

} // namespace

TEST(PictureCheck, RefusesAJpegTableOfMoreThan256CodesWhereverTheDecoderMeetsIt)
{
    const Bytes jpeg = real_jpeg();
    ASSERT_GT(jpeg.size(), 100u);
    // The decoder builds the table from its counts before it reads a value.
    Bytes cut_after_counts = join({kStart, segment(0xC4, table(300))});
    cut_after_counts.resize(2 + 4 + 17 + 3);
    struct Case {
        const char *what;
        Bytes bytes;
        int decodable;
    };
    const Case cases[] = {
        {"a picture stb wrote", jpeg, 1},
        {"a PNG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 1},
        {"nothing", Bytes{}, 1},
        {"a table of 256 codes", join({kStart, segment(0xC4, table(256)), kScan, kEnd}), 1},
        {"a table of 257 codes", join({kStart, segment(0xC4, table(257)), kScan, kEnd}), 0},
        {"the second table of a segment", join({kStart, segment(0xC4, join({table(12), table(300)})), kEnd}), 0},
        {"a table after a scan", join({kStart, segment(0xC4, table(12)), kScan, segment(0xC4, table(400)), kEnd}), 0},
        {"a table behind bytes that are no marker", join({kStart, Bytes{0x00, 0x42}, segment(0xC4, table(257))}), 0},
        {"a table behind fill bytes", join({kStart, Bytes{0xFF, 0xFF}, segment(0xC4, table(257))}), 0},
        {"a start marker behind fill bytes", join({Bytes{0xFF, 0xFF, 0xFF}, kStart, segment(0xC4, table(257))}), 0},
        {"a table whose values the file cuts off", cut_after_counts, 0},
        {"many codes inside a comment", join({kStart, segment(0xFE, join({Bytes{0xFF, 0xC4, 0x01, 0x13}, table(300)})),
                                               kScan, kEnd}),
         1},
        {"a table after the end marker", join({kStart, kScan, kEnd, segment(0xC4, table(300))}), 1},
        {"a segment length below 2", join({kStart, Bytes{0xFF, 0xE0, 0x00, 0x01}, kEnd}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(picture_bytes_decodable(c.bytes.data(), c.bytes.size()), c.decodable);
    }
}
