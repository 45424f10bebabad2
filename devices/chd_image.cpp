/* chd_image.cpp: mounting a CHD disc image and reading its sectors.
** Owns: the CHD state (libchdr handle, hunk cache), the header and metadata
** checks done before libchdr sees the file, the track layout, and sector
** reads with zero-filled pregaps and audio byte swapping.
** Leaves to others: the container format itself (libchdr), the reader
** object and its ISO9660 access (iso_reader.cpp, iso9660.cpp).
**
** Layout map, per track item i (L = running LBA, F = running CHD frame):
**   pregap not stored (PGTYPE without V): zeros [L, L+PREGAP), then the
**                                          track's frames at L+PREGAP
**   pregap stored (PGTYPE V...):           the track's frames at L, INDEX 01
**                                          PREGAP frames in
**   F advances by FRAMES rounded up to 4: chdman pads each track to a
**   multiple of 4 frames.
*/
#include "devices/chd_image.h"

#include "core/safe_file.h"

#include <libchdr/chd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include <unistd.h>

namespace PS1 {

/* libchdr keeps its error numbering; ours must agree. */
static_assert(CHD_METADATA_NOT_FOUND == CHDERR_METADATA_NOT_FOUND);
static_assert(CHD_TAG_CHT2 == CDROM_TRACK_METADATA2_TAG);
static_assert(CHD_TAG_CHTR == CDROM_TRACK_METADATA_TAG);

struct CHDState {
    chd_file* handle = nullptr;
    std::FILE* file = nullptr;        /* libchdr reads it but does not close it */
    uint32_t hunk_bytes = 0;          /* a non-zero multiple of CHD_FRAME_BYTES */
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;         /* hunk held in hunk_buffer; -1 none */
    std::vector<uint8_t> hunk_buffer; /* hunk_bytes long */
    CHDLayout layout;
    uint64_t hunk_reads = 0;
};

namespace {

/* libchdr trusts the header's sizes and the metadata chain's links. A
** hostile file could make it allocate gigabytes for the hunk map or walk a
** looping chain forever, so both are checked here first. A CD holds under
** 400,000 frames; the limit leaves room for any real disc. */
constexpr uint64_t MAX_HUNKS = uint64_t(1) << 22;
constexpr uint32_t MAX_HUNK_BYTES = 214 * CHD_FRAME_BYTES;   /* the format caps hunks at 512 KiB */
constexpr std::size_t MAX_METADATA_ITEMS = 512;

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

/* MSB-first bit reader over a few bytes; reads past the end give zeros,
** as libchdr's own reader does. */
struct BitReader {
    const uint8_t* bytes;
    std::size_t length_bytes;
    std::size_t bit = 0;
    uint32_t read(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; i++, bit++) {
            const std::size_t byte = bit / 8;
            const uint32_t b = byte < length_bytes ? (bytes[byte] >> (7 - bit % 8)) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    }
};

/* libchdr builds a Huffman lookup table from the code lengths stored at the
** start of a compressed map without checking that the lengths fit together
** (it catches every over-full length but the 1-bit one), and then writes past
** the table. The map's code is 16 symbols of at most 8 bits; its lengths are
** read here the way libchdr reads them, and refused unless they satisfy
** the Kraft inequality. */
bool map_code_is_sound(const uint8_t* tree, std::size_t length_bytes)
{
    constexpr int CODES = 16, MAX_BITS = 8, FIELD_BITS = 4;
    BitReader in{tree, length_bytes};
    int lengths[CODES] = {};
    for (int node = 0; node < CODES;) {
        uint32_t bits = in.read(FIELD_BITS);
        if (bits != 1) {
            lengths[node++] = static_cast<int>(bits);
            continue;
        }
        bits = in.read(FIELD_BITS);
        if (bits == 1) {
            lengths[node++] = 1;
            continue;
        }
        const uint32_t repeat = in.read(FIELD_BITS) + 3;
        if (node + repeat > CODES)
            return true;   /* libchdr refuses this itself */
        for (uint32_t r = 0; r < repeat; r++)
            lengths[node++] = static_cast<int>(bits);
    }
    uint32_t kraft = 0;   /* in units of 2^-MAX_BITS */
    for (int length : lengths) {
        if (length > MAX_BITS)
            return true;  /* refused by libchdr */
        if (length > 0)
            kraft += 1u << (MAX_BITS - length);
    }
    return kraft <= (1u << MAX_BITS);
}

bool header_is_safe(int fd, uint64_t file_bytes)
{
    uint8_t h[124];
    if (!safe_file_read_exact(fd, h, sizeof h, 0) || std::memcmp(h, "MComprHD", 8) != 0)
        return false;
    uint64_t hunks = 0, meta_offset = 0;
    uint32_t hunk_bytes = 0;
    switch (be32(h + 12)) {
    case 3:
        hunks = be32(h + 24);
        meta_offset = be64(h + 36);
        hunk_bytes = be32(h + 76);
        break;
    case 4:
        hunks = be32(h + 24);
        meta_offset = be64(h + 36);
        hunk_bytes = be32(h + 44);
        break;
    case 5:
        hunk_bytes = be32(h + 56);
        if (hunk_bytes == 0)
            return false;
        hunks = (be64(h + 32) + hunk_bytes - 1) / hunk_bytes;
        meta_offset = be64(h + 48);
        if (be32(h + 16) != 0) {
            /* A compressed map starts with its own length, which libchdr
            ** allocates as given: it must lie within the file. */
            const uint64_t map_offset = be64(h + 40);
            uint8_t map_header[16 + 32] = {};
            if (map_offset > file_bytes ||
                !safe_file_read_exact(fd, map_header, 16, map_offset) ||
                be32(map_header) > file_bytes - map_offset - 16)
                return false;
            const std::size_t tree_bytes = std::min<uint32_t>(be32(map_header), 32);
            if (!safe_file_read_exact(fd, map_header + 16, tree_bytes, map_offset + 16) ||
                !map_code_is_sound(map_header + 16, tree_bytes))
                return false;
        }
        /* The general Huffman codec reads its code the same way; CD images
        ** never use it. */
        for (int i = 0; i < 4; i++)
            if (std::memcmp(h + 16 + 4 * i, "huff", 4) == 0)
                return false;
        break;
    default:
        return false;  /* versions 1 and 2 hold hard disks, never CDs */
    }
    if (hunk_bytes == 0 || hunk_bytes > MAX_HUNK_BYTES || hunks > MAX_HUNKS)
        return false;
    /* Each metadata entry: tag, flags and length, then the next offset. */
    std::set<uint64_t> seen;
    for (uint64_t at = meta_offset; at != 0;) {
        uint8_t entry[16];
        if (!seen.insert(at).second || seen.size() > MAX_METADATA_ITEMS)
            return false;
        /* A link past the end or beyond a signed offset would leave
        ** libchdr reading from wherever its file position happens to be. */
        if (!safe_file_read_exact(fd, entry, sizeof entry, at))
            return false;
        at = be64(entry + 8);
    }
    return true;
}

struct ModeName {
    const char* word;
    CHDTrackMode mode;
};

const ModeName k_modes[] = {
    {"MODE1", CHDTrackMode::MODE1},
    {"MODE1_RAW", CHDTrackMode::MODE1_RAW},
    {"MODE2", CHDTrackMode::MODE2},
    {"MODE2_FORM1", CHDTrackMode::MODE2_FORM1},
    {"MODE2_FORM2", CHDTrackMode::MODE2_FORM2},
    {"MODE2_FORM_MIX", CHDTrackMode::MODE2_FORM_MIX},
    {"MODE2_RAW", CHDTrackMode::MODE2_RAW},
    {"AUDIO", CHDTrackMode::AUDIO},
};

bool mode_from_word(const char* word, CHDTrackMode& mode)
{
    for (const ModeName& m : k_modes)
        if (std::strcmp(word, m.word) == 0) {
            mode = m.mode;
            return true;
        }
    return false;
}

/* One track item, scanned. */
struct TrackItem {
    int track = 0;
    char type[64] = {};
    int frames = 0;
    int pregap = 0;
    char pregap_type[64] = {};
};

/* 1: an item was read into `item`; 0: no item of that index; -1: refused. */
int read_track_item(const ChdMetadataReader& read_item, uint32_t index, TrackItem& item)
{
    char text[256];
    std::memset(text, 0, sizeof text);
    char subtype[64], pregap_sub[64];
    int postgap = 0;
    if (read_item(CHD_TAG_CHT2, index, text) == 0) {
        text[255] = '\0';
        return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s "
                                 "PGSUB:%63s POSTGAP:%d",
                           &item.track, item.type, subtype, &item.frames, &item.pregap,
                           item.pregap_type, pregap_sub, &postgap) == 8 ? 1 : -1;
    }
    std::memset(text, 0, sizeof text);
    const int err = read_item(CHD_TAG_CHTR, index, text);
    if (err == CHD_METADATA_NOT_FOUND)
        return 0;
    if (err != 0)
        return -1;
    text[255] = '\0';
    item.pregap = 0;
    return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d",
                       &item.track, item.type, subtype, &item.frames) == 4 ? 1 : -1;
}

} // namespace

bool chd_build_layout(const ChdMetadataReader& read_item, CHDLayout& layout)
{
    CHDLayout built;
    uint64_t lba = 0;    /* L */
    uint64_t frame = 0;  /* F */
    for (int i = 0; i < CHD_MAX_TRACKS; i++) {
        TrackItem item;
        const int got = read_track_item(read_item, static_cast<uint32_t>(i), item);
        if (got == 0)
            break;
        CHDTrackMode mode;
        if (got < 0 || item.track != i + 1 || item.frames <= 0 || !mode_from_word(item.type, mode))
            return false;

        const uint64_t frames = static_cast<uint64_t>(item.frames);
        uint64_t inside = 0;          /* pregap frames stored within the track */
        uint64_t track_lba = lba;     /* L' */
        if (item.pregap > 0) {
            const uint64_t pregap = static_cast<uint64_t>(item.pregap);
            if (item.pregap_type[0] == 'V' || item.pregap_type[0] == 'v') {
                inside = pregap < frames ? pregap : frames;
            } else {
                built.spans.push_back(CHDSpan{static_cast<uint32_t>(lba),
                                              static_cast<uint32_t>(pregap), 0, mode, false});
                track_lba = lba + pregap;
            }
        }
        /* LBAs are 32-bit: past that, spans would wrap onto earlier ones. */
        if (track_lba + frames > UINT32_MAX)
            return false;
        built.spans.push_back(CHDSpan{static_cast<uint32_t>(track_lba),
                                      static_cast<uint32_t>(frames), frame, mode, true});
        CDTrack track;
        track.number = item.track;
        track.audio = mode == CHDTrackMode::AUDIO;
        track.start_lba = static_cast<uint32_t>(track_lba + inside);
        track.pregap_lba = static_cast<uint32_t>(lba);
        built.tracks.push_back(track);
        lba = track_lba + frames;
        frame = (frame + frames + 3) / 4 * 4;
    }
    if (built.tracks.empty())
        return false;
    built.total_frames = static_cast<uint32_t>(lba);
    layout = std::move(built);
    return true;
}

CHDState* chd_state_open(const std::string& path)
{
    /* Regular files only: a FIFO would block the open, a device misbehave. */
    uint64_t file_bytes = 0;
    const int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, 0, &file_bytes, nullptr, 0);
    if (fd < 0)
        return nullptr;
    if (!header_is_safe(fd, file_bytes)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    /* Unbuffered: libchdr reads whole hunks in one call, and a stdio buffer
    ** would only keep stale bytes of a file that changed under the mount. */
    std::setvbuf(file, nullptr, _IONBF, 0);
    auto* state = new CHDState;
    state->file = file;
    if (chd_open_file(file, CHD_OPEN_READ, nullptr, &state->handle) != CHDERR_NONE) {
        state->handle = nullptr;
        chd_state_destroy(state);
        return nullptr;
    }
    const chd_header* header = chd_get_header(state->handle);
    if (!header || header->hunkbytes == 0 || header->hunkbytes % CHD_FRAME_BYTES != 0) {
        chd_state_destroy(state);
        return nullptr;
    }
    state->hunk_bytes = header->hunkbytes;
    state->frames_per_hunk = header->hunkbytes / CHD_FRAME_BYTES;

    chd_file* handle = state->handle;
    const ChdMetadataReader read_item = [handle](uint32_t tag, uint32_t index, char* text) {
        return static_cast<int>(chd_get_metadata(handle, tag, index, text, 255, nullptr,
                                                 nullptr, nullptr));
    };
    if (!chd_build_layout(read_item, state->layout)) {
        chd_state_destroy(state);
        return nullptr;
    }
    state->hunk_buffer.assign(state->hunk_bytes, 0);
    return state;
}

void chd_state_destroy(CHDState* state)
{
    if (!state)
        return;
    if (state->handle)
        chd_close(state->handle);
    if (state->file)
        std::fclose(state->file);
    delete state;
}

const CHDLayout& chd_state_layout(const CHDState& state)
{
    return state.layout;
}

uint64_t chd_state_hunk_reads(const CHDState& state)
{
    return state.hunk_reads;
}

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode)
{
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.layout.spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.frame_count) {
            span = &s;
            break;
        }
    if (!span)
        return false;
    if (mode)
        *mode = span->mode;
    if (!span->stored) {
        std::memset(out, 0, CD_RAW_SECTOR_BYTES);
        return true;
    }
    const uint64_t frame = span->first_frame + (lba - span->start_lba);
    const uint64_t hunk = frame / state.frames_per_hunk;
    if (hunk > static_cast<uint64_t>(INT32_MAX))
        return false;
    const uint64_t offset = (frame % state.frames_per_hunk) * CHD_FRAME_BYTES;
    if (state.hunk_buffer.size() < offset + CD_RAW_SECTOR_BYTES)
        return false;
    if (static_cast<int32_t>(hunk) != state.cached_hunk) {
        state.hunk_reads++;
        if (chd_read(state.handle, static_cast<uint32_t>(hunk), state.hunk_buffer.data()) !=
            CHDERR_NONE) {
            state.cached_hunk = -1;
            return false;
        }
        state.cached_hunk = static_cast<int32_t>(hunk);
    }
    std::memcpy(out, state.hunk_buffer.data() + offset, CD_RAW_SECTOR_BYTES);
    /* CHDs keep CD audio as big-endian samples; the disc has them little-endian. */
    if (span->mode == CHDTrackMode::AUDIO)
        for (uint32_t i = 0; i < CD_RAW_SECTOR_BYTES; i += 2)
            std::swap(out[i], out[i + 1]);
    return true;
}

bool read_chd_user(CHDState& state, uint32_t lba, uint8_t* out)
{
    uint8_t raw[CD_RAW_SECTOR_BYTES];
    CHDTrackMode mode = CHDTrackMode::MODE1;
    if (!read_chd_raw(state, lba, raw, &mode))
        return false;
    const bool mode1 = mode == CHDTrackMode::MODE1 || mode == CHDTrackMode::MODE1_RAW;
    std::memcpy(out, raw + (mode1 ? 16 : 24), CD_USER_SECTOR_BYTES);
    return true;
}

bool ISOReader::open_chd(const std::string& path)
{
    CHDState* state = chd_state_open(path);
    if (!state)
        return false;
    chd.reset(state);
    tracks = state->layout.tracks;
    image_path = path;
    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = 0;
        root_size = 0;
    }
    return true;
}

} // namespace PS1
