/* chd_image.h: the CHD branch of the disc image reader.
** A CHD stores the disc as 2,448-byte frames (2,352 sector bytes, then 96
** bytes of subcode that nothing here reads) grouped into hunks; libchdr
** reads the container, and this module owns the rest: the CD track metadata
** (CHT2/CHTR items), the mapping of LBAs onto CHD frames, pregaps the image
** does not store (read as zeros), a one-hunk cache and the byte order of
** audio frames (stored big-endian, handed out as the disc has them).
*/
#ifndef KORVANE_DEVICES_CHD_IMAGE_H
#define KORVANE_DEVICES_CHD_IMAGE_H

#include "devices/iso_reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PS1 {

constexpr uint32_t CHD_FRAME_BYTES = 2448;       /* sector plus subcode */
constexpr uint32_t CHD_TAG_CHT2 = 0x43485432;    /* 'CHT2': track with pregap */
constexpr uint32_t CHD_TAG_CHTR = 0x43485452;    /* 'CHTR': older track item */
constexpr int CHD_METADATA_NOT_FOUND = 19;       /* libchdr's "no item of that index" */
constexpr int CHD_MAX_TRACKS = 99;

/* The metadata TYPE word of a track; matched exactly. */
enum class CHDTrackMode : uint8_t {
    MODE1 = 0,
    MODE1_RAW = 1,
    MODE2 = 2,
    MODE2_FORM1 = 3,
    MODE2_FORM2 = 4,
    MODE2_FORM_MIX = 5,
    MODE2_RAW = 6,
    AUDIO = 7,
};

/* A run of LBAs, all in one track. */
struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t frame_count = 0;
    uint64_t first_frame = 0;   /* CHD frame of start_lba */
    CHDTrackMode mode = CHDTrackMode::MODE1;
    bool stored = true;         /* false: a pregap the image lacks, read as zeros */
};

/* Where the LBAs of an image live, built from its track items. */
struct CHDLayout {
    std::vector<CHDSpan> spans;   /* in LBA order */
    std::vector<CDTrack> tracks;
    uint32_t total_frames = 0;    /* LBAs including unstored pregaps */
};

/* Asks for the track item of `tag` at `index` (0 = track 1): writes its text,
** NUL-terminated, into `text` (256 bytes, zeroed by the caller) and returns 0,
** CHD_METADATA_NOT_FOUND when there is no such item, or another error. */
using ChdMetadataReader = std::function<int(uint32_t tag, uint32_t index, char* text)>;

/* Builds the layout from the track items, CHT2 preferred at each index. On
** failure (a malformed, misnumbered or unknown item, no track, or an image
** past 32-bit LBAs) returns false and leaves `layout` untouched. */
bool chd_build_layout(const ChdMetadataReader& read_item, CHDLayout& layout);

/* The mounted state; owned by ISOReader::chd. */
struct CHDState;

/* Mounts the .chd at `path`: nullptr when it cannot be opened, its hunk size
** is not a whole number of frames, or its track items are unusable. */
CHDState* chd_state_open(const std::string& path);
void chd_state_destroy(CHDState* state);

const CHDLayout& chd_state_layout(const CHDState& state);

/* The 2,352 bytes at `lba` into `out`; `mode` (may be null) receives the
** track's mode. False outside every span or when the hunk cannot be read. */
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode);

/* The 2,048 user bytes of `lba`: from byte 16 in Mode 1 tracks, else 24. */
bool read_chd_user(CHDState& state, uint32_t lba, uint8_t* out);

/* Calls to libchdr's hunk read since the state was opened (for tests of the
** hunk cache). */
uint64_t chd_state_hunk_reads(const CHDState& state);

} // namespace PS1

#endif
