/* ips_patch.cpp: the IPS, IPS32 and BPS appliers.
** Owns: parsing each format and building the patched image.
** Leaves to others: reading the files and saying why a patch failed (the
** model's callers turn a 0 into their message).
** Every length and offset read from a patch is checked against what is left
** of the patch and against ROM_PATCH_MAX_OUTPUT_BYTES before it is used, so
** sums never wrap and nothing larger than the bound is ever allocated. */
#include "launcher/ips_patch.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/checksums.h"

namespace {

// "PATCH" and "IPS32" are both five bytes long, so the records start at the same place in either
// format.
const size_t kMagicBytes = 5;
const size_t kBpsFooterBytes = 12;
// The 4-byte magic, three numbers of at least one byte each and the 12-byte footer: 4 + 3 + 12 =
// 19.
const size_t kBpsMinimumBytes = 19;
// An empty source still needs a capacity above zero, because the doubling in image_reserve would
// never get away from 0.
const size_t kIpsEmptySourceCapacity = 4096;
const int kBpsNumberMaxBytes = 10;

bool starts_with(const uint8_t *bytes, size_t length, const char *magic)
{
    size_t magic_length = strlen(magic);
    return length >= magic_length && memcmp(bytes, magic, magic_length) == 0;
}

// Most significant byte first: 01 02 03 gives 0x010203, or 66051. Callers pass a width of 2 to 4,
// so the result has room to spare in 64 bits.
uint64_t read_be(const uint8_t *bytes, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; i++)
        value = value << 8 | bytes[i];
    return value;
}

uint32_t read_le32(const uint8_t *bytes)
{
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* The IPS working image: grows by doubling, capped at the output bound. */
struct Image {
    uint8_t *bytes;
    size_t length;
    size_t capacity;
};

/* Makes room for a write ending at `end`, zeroing a gap past the current
** length. False (image untouched) when the end passes the bound or memory
** runs out. */
bool image_reserve(Image &image, uint64_t end)
{
    // The bound is tested before the loop below, which can only reach values up to that bound and
    // would not end for a larger one.
    if (end > ROM_PATCH_MAX_OUTPUT_BYTES)
        return false;
    if (end > image.capacity) {
        size_t capacity = image.capacity;
        // From 4096 with an end of 10000 the capacity goes to 8192, then 16384. Past half the
        // bound it jumps straight to the bound instead of doubling beyond it.
        while (capacity < end)
            capacity = capacity > ROM_PATCH_MAX_OUTPUT_BYTES / 2 ? ROM_PATCH_MAX_OUTPUT_BYTES : capacity * 2;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated, and ips_apply still has to free it.
        uint8_t *grown = (uint8_t *)realloc(image.bytes, capacity);
        if (!grown)
            return false;
        image.bytes = grown;
        image.capacity = capacity;
    }
    if (end > image.length) {
        // Fresh memory from malloc or realloc has no defined content. Zeroing up to end covers the
        // gap, and the caller then writes its record over the rest.
        memset(image.bytes + image.length, 0, (size_t)end - image.length);
        image.length = (size_t)end;
    }
    return true;
}

/* A BPS number: at most 10 bytes, no 64-bit overflow, every byte before
** `limit`. */
bool bps_number(const uint8_t *patch, size_t limit, size_t &position, uint64_t &value)
{
    // Each byte carries seven bits, lowest first, and a set high bit marks the last byte. Every
    // continuation also adds the new shift, so two-byte numbers start at 128. For 2C 81: 44, plus
    // 128 on continuing, plus 1 * 128, gives 300.
    uint64_t result = 0, shift = 1;
    for (int i = 0; i < kBpsNumberMaxBytes; i++) {
        if (position >= limit)
            return false;
        uint8_t byte = patch[position++];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(byte & 0x7F), shift, &part) ||
            __builtin_add_overflow(result, part, &result))
            return false;
        if (byte & 0x80) {
            value = result;
            return true;
        }
        if (__builtin_mul_overflow(shift, (uint64_t)128, &shift) || __builtin_add_overflow(result, shift, &result))
            return false;
    }
    return false;
}

/* Adds a signed BPS offset number (low bit the sign) to a relative offset. */
bool bps_move(uint64_t number, uint64_t &offset)
{
    // 6 moves forward by 3 and 7 moves back by 3. A move to before offset 0 is refused; the upper
    // end is left to the caller to check.
    uint64_t magnitude = number >> 1;
    if (number & 1) {
        if (magnitude > offset)
            return false;
        offset -= magnitude;
        return true;
    }
    return !__builtin_add_overflow(offset, magnitude, &offset);
}

// Fills target from front to back until target_length is reached. The two copy offsets persist
// between actions, so each copy's number is relative to where the previous copy of its kind ended.
// On failure target may be partly filled, and bps_apply discards it.
bool bps_actions(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t footer, size_t &position,
                 uint8_t *target, size_t target_length)
{
    size_t output = 0;
    uint64_t source_offset = 0, target_offset = 0;
    while (output < target_length) {
        uint64_t action;
        if (!bps_number(patch, footer, position, action))
            return false;
        // The low two bits pick the action and the rest is the length minus one: 13 is action 1
        // with length 4. The shift leaves room for the + 1, so it cannot wrap.
        uint64_t length = (action >> 2) + 1;
        // This bounds the writes of all four cases, which then only have to check what they read.
        if (length > target_length - output)
            return false;
        switch (action & 3) {
        case 0: /* source read */
            // This action reads the source at the current output position and leaves source_offset
            // alone.
            if (output + length > source_length)
                return false;
            memcpy(target + output, source + output, (size_t)length);
            break;
        case 1: /* target read */
            // The limit is the footer rather than the patch end, so the checksums are never taken
            // as data.
            if (length > footer - position)
                return false;
            memcpy(target + output, patch + position, (size_t)length);
            position += (size_t)length;
            break;
        case 2: { /* source copy */
            uint64_t number;
            if (!bps_number(patch, footer, position, number) || !bps_move(number, source_offset))
                return false;
            // The first test has to come first: it keeps the subtraction in the second from
            // wrapping below zero.
            if (source_offset > source_length || length > source_length - source_offset)
                return false;
            memcpy(target + output, source + source_offset, (size_t)length);
            source_offset += length;
            break;
        }
        default: { /* target copy: may read bytes this same action writes */
            uint64_t number;
            if (!bps_number(patch, footer, position, number) || !bps_move(number, target_offset))
                return false;
            // Checking the start is enough, as the read and write positions advance together and
            // the read stays behind.
            if (target_offset >= output)
                return false;
            // Must go byte by byte, not by memcpy, because the ranges may overlap. With "AB"
            // written, offset 0 and length 4, the copy reads its own output and leaves "ABABAB".
            for (uint64_t i = 0; i < length; i++)
                target[output + i] = target[target_offset++];
            break;
        }
        }
        output += (size_t)length;
    }
    return true;
}

} // namespace

int ips_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch, size_t patch_length_bytes,
              uint8_t **out, size_t *out_length_bytes)
{
    if (!out || !out_length_bytes || (!source && source_length_bytes) || !patch || patch_length_bytes <= 4)
        return 0;
    bool ips32 = starts_with(patch, patch_length_bytes, "IPS32");
    if (!ips32 && !starts_with(patch, patch_length_bytes, "PATCH"))
        return 0;
    // The least that holds the magic and an end marker: 5 + 3 = 8 for IPS, 5 + 4 = 9 for IPS32.
    if (patch_length_bytes < (ips32 ? 9u : 8u) || source_length_bytes > ROM_PATCH_MAX_OUTPUT_BYTES)
        return 0;
    const size_t width = ips32 ? 4 : 3;
    const char *end_marker = ips32 ? "EEOF" : "EOF";

    Image image;
    image.length = source_length_bytes;
    image.capacity = source_length_bytes ? source_length_bytes : kIpsEmptySourceCapacity;
    image.bytes = (uint8_t *)malloc(image.capacity);
    if (!image.bytes)
        return 0;
    if (source_length_bytes)
        memcpy(image.bytes, source, source_length_bytes);

    size_t position = kMagicBytes;
    // The loop ends at the marker or when fewer than width bytes remain. Whatever follows the
    // marker is not read.
    while (patch_length_bytes - position >= width) {
        if (memcmp(patch + position, end_marker, width) == 0)
            break;
        const uint8_t *record = patch + position;
        size_t left = patch_length_bytes - position;
        // Tested after the marker, which is shorter than a record header and would be refused here
        // at the end of a patch.
        if (left < width + 2)
            goto refuse;
        {
            uint64_t offset = read_be(record, width);
            size_t size = (size_t)read_be(record + width, 2);
            size_t header = width + 2;
            size_t count;
            // A size of 0 marks a run: a 2-byte count and one fill byte follow instead of data.
            if (size > 0) {
                if (left - header < size)
                    goto refuse;
                count = size;
            } else {
                if (left - header < 3)
                    goto refuse;
                count = (size_t)read_be(record + header, 2);
                // Counts the fill byte as part of the header, so it sits at record[header - 1].
                // With 3-byte offsets the header grows from 5 to 8, the fill byte is record[7],
                // and position moves on by 8.
                header += 3;
            }
            // Must precede the writes, since it may move image.bytes. offset + count is at most 32
            // bits plus 16 bits, so the 64-bit sum cannot wrap.
            if (!image_reserve(image, offset + count))
                goto refuse;
            if (size > 0)
                memcpy(image.bytes + offset, record + header, count);
            else
                memset(image.bytes + offset, record[header - 1], count);
            position += header + (size > 0 ? size : 0);
        }
    }
    *out = image.bytes;
    *out_length_bytes = image.length;
    return 1;

refuse:
    // The outputs have not been set at this point, so the image is still owned here.
    free(image.bytes);
    return 0;
}

int bps_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch, size_t patch_length_bytes,
              uint8_t **out, size_t *out_length_bytes)
{
    if (!out || !out_length_bytes || (!source && source_length_bytes) || !patch ||
        patch_length_bytes < kBpsMinimumBytes || !starts_with(patch, patch_length_bytes, "BPS1"))
        return 0;
    // The footer holds three little-endian CRC-32s: source, target, patch. The patch's own covers
    // everything before its last 4 bytes, hence footer + 8.
    const size_t footer = patch_length_bytes - kBpsFooterBytes;
    uint32_t source_crc = read_le32(patch + footer);
    uint32_t target_crc = read_le32(patch + footer + 4);
    uint32_t patch_crc = read_le32(patch + footer + 8);
    if (telvarui_crc32_compute(patch, footer + 8) != patch_crc ||
        telvarui_crc32_compute(source, source_length_bytes) != source_crc)
        return 0;

    size_t position = 4;
    uint64_t source_size, target_size, metadata_size;
    if (!bps_number(patch, footer, position, source_size) || !bps_number(patch, footer, position, target_size) ||
        !bps_number(patch, footer, position, metadata_size))
        return 0;
    // The size limit is checked before target_size is narrowed and allocated. The metadata is
    // skipped without being looked at.
    if (source_size != source_length_bytes || target_size > ROM_PATCH_MAX_OUTPUT_BYTES ||
        metadata_size > footer - position)
        return 0;
    position += (size_t)metadata_size;

    size_t target_length = (size_t)target_size;
    // An empty target still gets one byte, so success hands back a block to free and a null here
    // means only that memory ran out.
    uint8_t *target = (uint8_t *)malloc(target_length ? target_length : 1);
    if (!target)
        return 0;
    // The order matters: the actions fill target and move position before either is checked.
    // position must land exactly on the footer, so bytes left over after the last action refuse
    // the patch.
    if (!bps_actions(source, source_length_bytes, patch, footer, position, target, target_length) ||
        position != footer || telvarui_crc32_compute(target, target_length) != target_crc) {
        free(target);
        return 0;
    }
    *out = target;
    *out_length_bytes = target_length;
    return 1;
}

int rom_patch_apply(const uint8_t *source, size_t source_length_bytes, const uint8_t *patch,
                    size_t patch_length_bytes, uint8_t **out, size_t *out_length_bytes)
{
    if (patch && patch_length_bytes > 4 &&
        (starts_with(patch, patch_length_bytes, "PATCH") || starts_with(patch, patch_length_bytes, "IPS32")))
        return ips_apply(source, source_length_bytes, patch, patch_length_bytes, out, out_length_bytes);
    if (patch && starts_with(patch, patch_length_bytes, "BPS1"))
        return bps_apply(source, source_length_bytes, patch, patch_length_bytes, out, out_length_bytes);
    // A null patch or unknown magic ends up here, and the checks in ips_apply return the 0.
    return ips_apply(source, source_length_bytes, patch, patch_length_bytes, out, out_length_bytes);
}

// Looks at the magic alone, so a patch with a known format can still be refused when it is
// applied.
int ips_detect_format(const uint8_t *patch, size_t patch_length_bytes)
{
    if (!patch || patch_length_bytes < 4)
        return ROM_PATCH_FORMAT_UNKNOWN;
    if (patch_length_bytes > 4 && starts_with(patch, patch_length_bytes, "PATCH"))
        return ROM_PATCH_FORMAT_IPS;
    if (patch_length_bytes > 4 && starts_with(patch, patch_length_bytes, "IPS32"))
        return ROM_PATCH_FORMAT_IPS32;
    if (starts_with(patch, patch_length_bytes, "BPS1"))
        return ROM_PATCH_FORMAT_BPS;
    return ROM_PATCH_FORMAT_UNKNOWN;
}
