/* iso_reader.cpp: mounting a CUE/BIN or single-file image, sector reads,
** the track table and the synthesized subchannel Q record.
** Leaves to others: the cue sheet text (cue_sheet.cpp), the ISO9660 file
** system on top of the sectors (iso9660.cpp).
**
** Invariants while mounted:
**   (1) segments tile [0, GetSectorCount()) in order, without gaps or overlap;
**   (2) the track table holds at least one track;
**   (3) every segment that is not a pregap gap has an open descriptor of a
**       regular file; each descriptor is owned (closed) by one segment.
**
** A cue PREGAP is a pregap the dump does not store: it becomes a gap segment
** of that many zero sectors, inserted in the file's sectors where the track
** begins (its INDEX 00, else its INDEX 01), so the file's later sectors and
** every later track move up by its length, as a CHD of the same disc lays
** them out.
** Open builds everything aside and commits in one place, so a refused image
** leaves the reader closed with nothing half-built.
*/
#include "devices/iso_reader.h"

#include "devices/chd_image.h"
#include "devices/cue_sheet.h"
#include "core/safe_file.h"
#include "devices/iso_reader_c.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include <unistd.h>

namespace PS1 {

namespace {

const uint8_t k_sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool has_sync(const uint8_t* sector)
{
    return std::memcmp(sector, k_sync, sizeof k_sync) == 0;
}

uint8_t to_bcd(uint32_t v)
{
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

/* CRC-16/GSM: polynomial 0x1021, initial 0, MSB first, result inverted. */
uint16_t subq_crc(const uint8_t* data, std::size_t length_bytes)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i < length_bytes; i++) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

void close_all(std::vector<BinSegment>& segments)
{
    for (BinSegment& s : segments)
        if (s.owns_fd && s.fd >= 0)
            ::close(s.fd);
    segments.clear();
}

/* An unstored pregap: `sectors` zero sectors before file sector `at`. */
struct FileGap {
    uint64_t at;
    uint64_t sectors;
};

/* LBA of file sector `position` (may be negative or past the file in a
** hostile sheet: it wraps to 32 bits and simply lies beyond the disc). */
uint32_t lba_in_file(uint64_t file_lba, const std::vector<FileGap>& gaps, int64_t position)
{
    uint64_t shift = 0;
    for (const FileGap& g : gaps)
        if (position >= 0 && g.at <= static_cast<uint64_t>(position))
            shift += g.sectors;
    return static_cast<uint32_t>(file_lba + shift + static_cast<uint64_t>(position));
}

/* Sector geometry of one file from its size and its first 12 bytes:
**   - a multiple of 2,352 bytes and not of 2,048: raw;
**   - a file holding CD audio, which has no sync of its own: raw;
**   - any other file: raw exactly when it starts with the sync pattern.
** A raw image cut short (a partial download) fits neither sector size but
** still starts with the sync; read as cooked it would boot garbage, so it is
** read as raw with its partial last sector left out, and one warning line
** names the file and the missing bytes. */
bool classify_file(int fd, const std::string& path, int64_t size_bytes, bool holds_audio, bool& raw)
{
    const bool fits_raw = size_bytes % CD_RAW_SECTOR_BYTES == 0;
    const bool fits_cooked = size_bytes % CD_USER_SECTOR_BYTES == 0;
    if (fits_raw && !fits_cooked) {
        raw = true;
        return true;
    }
    bool starts_with_sync = false;
    if (!holds_audio && size_bytes >= static_cast<int64_t>(sizeof k_sync)) {
        uint8_t head[sizeof k_sync];
        if (!safe_file_read_exact(fd, head, sizeof head, 0))
            return false;
        starts_with_sync = has_sync(head);
    }
    raw = holds_audio || starts_with_sync;
    if (raw && !fits_raw)
        std::fprintf(stderr,
                     "korvane: disc image %s ends in a partial sector (%lld bytes missing); "
                     "the partial sector is ignored\n",
                     path.c_str(),
                     static_cast<long long>(CD_RAW_SECTOR_BYTES - size_bytes % CD_RAW_SECTOR_BYTES));
    return true;
}

} // namespace

ISOReader::~ISOReader()
{
    Close();
}

void ISOReader::Close()
{
    chd.reset();
    close_all(segments);
    tracks.clear();
    image_path.clear();
    volume_id.clear();
    root_lba = 0;
    root_size = 0;
    volume_sectors = 0;
    is_open = false;
}

bool ISOReader::Open(const std::string& path)
{
    try {
        return open_image(path);
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
}

bool ISOReader::open_image(const std::string& path)
{
    namespace fs = std::filesystem;
    Close();

    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec) || ec)
        return false;
    if (KorvaneV4::path_has_extension_ci(path, ".chd"))
        return open_chd(path);

    /* The files in LBA order, each with whether a cue track marks it audio. */
    std::vector<std::string> files;
    std::vector<bool> file_has_audio;
    KorvaneV4::CueSheet sheet;
    const bool is_cue = KorvaneV4::path_has_extension_ci(path, ".cue");
    if (is_cue) {
        sheet = KorvaneV4::parse_cue_sheet(path);
        if (!sheet.opened || sheet.too_many_entries || sheet.files.empty() ||
            sheet.has_non_binary_file())
            return false;
        for (const KorvaneV4::CueFileRef& f : sheet.files)
            files.push_back(f.path.string());
        file_has_audio.assign(files.size(), false);
        for (const KorvaneV4::CueTrackRef& t : sheet.tracks)
            if (t.audio)
                file_has_audio[static_cast<std::size_t>(t.file_index)] = true;
    } else {
        files.push_back(path);
        file_has_audio.push_back(false);
    }

    /* Per file: its first LBA and its unstored pregaps in file order. */
    std::vector<uint64_t> file_lba(files.size(), 0);
    std::vector<std::vector<FileGap>> file_gaps(files.size());
    for (const KorvaneV4::CueTrackRef& t : sheet.tracks)
        if (t.pregap_frames > 0) {
            const int32_t begins = t.has_index0 ? t.index0_frame : t.index1_frame;
            file_gaps[static_cast<std::size_t>(t.file_index)].push_back(
                FileGap{begins > 0 ? static_cast<uint64_t>(begins) : 0, static_cast<uint64_t>(t.pregap_frames)});
        }

    std::vector<BinSegment> built;
    std::vector<CDTrack> table;
    /* Descriptors are plain ints: an allocation failure past this point
    ** must close what is already open before it leaves. */
    try {
        /* Room for every file, its gaps and the pieces they cut it into, so
        ** appending a segment never reallocates. */
        built.reserve(files.size() + 2 * sheet.tracks.size());
        uint64_t next_lba = 0;
        for (std::size_t i = 0; i < files.size(); i++) {
            /* Regular files only: a FIFO would block the open, a device misbehave. */
            uint64_t file_bytes = 0;
            const int fd = safe_file_open_read(files[i].c_str(), SAFE_FILE_NO_CAP, 0, &file_bytes, nullptr, 0);
            if (fd < 0) {
                close_all(built);
                return false;
            }
            BinSegment seg;
            seg.fd = fd;
            built.push_back(std::move(seg)); /* owns fd from here on, whatever throws */
            built.back().path = files[i];
            const int64_t size_bytes = static_cast<int64_t>(file_bytes);
            bool raw = false;
            if (size_bytes < 1 || !classify_file(fd, files[i], size_bytes, file_has_audio[i], raw)) {
                close_all(built);
                return false;
            }
            const uint64_t count = static_cast<uint64_t>(size_bytes) /
                                   (raw ? CD_RAW_SECTOR_BYTES : CD_USER_SECTOR_BYTES);
            uint64_t gap_sectors = 0;
            for (const FileGap& g : file_gaps[i])
                gap_sectors += g.sectors;
            /* LBAs are 32-bit: an image past that cannot be addressed, and a
            ** wrapped start would make segments overlap (breaks (1)). */
            if (next_lba + count + gap_sectors > UINT32_MAX) {
                close_all(built);
                return false;
            }
            file_lba[i] = next_lba;
            /* The file's sectors, cut where a gap goes in. The segment that
            ** owns the descriptor stays where it is (possibly empty), so a
            ** failure below still finds the descriptor in `built`. */
            std::vector<FileGap>& gaps = file_gaps[i];
            for (FileGap& g : gaps)
                g.at = std::min(g.at, count);
            std::stable_sort(gaps.begin(), gaps.end(),
                             [](const FileGap& x, const FileGap& y) { return x.at < y.at; });
            const std::size_t owner = built.size() - 1;
            built[owner].raw = raw;
            built[owner].start_lba = static_cast<uint32_t>(next_lba);
            uint64_t done = 0;
            auto add_stored = [&](uint64_t end) {
                if (end <= done)
                    return;
                if (owner == built.size() - 1 && built[owner].sector_count == 0) {
                    built[owner].first_sector = done;
                    built[owner].start_lba = static_cast<uint32_t>(next_lba);
                    built[owner].sector_count = static_cast<uint32_t>(end - done);
                } else {
                    BinSegment part;
                    part.path = built[owner].path;
                    part.fd = built[owner].fd;
                    part.owns_fd = false;
                    part.raw = raw;
                    part.first_sector = done;
                    part.sector_count = static_cast<uint32_t>(end - done);
                    part.start_lba = static_cast<uint32_t>(next_lba);
                    built.push_back(std::move(part));
                }
                next_lba += end - done;
                done = end;
            };
            for (const FileGap& g : gaps) {
                add_stored(g.at);
                BinSegment gap;
                gap.raw = true;
                gap.gap = true;
                gap.owns_fd = false;
                gap.sector_count = static_cast<uint32_t>(g.sectors);
                gap.start_lba = static_cast<uint32_t>(next_lba);
                built.push_back(std::move(gap));
                next_lba += g.sectors;
            }
            add_stored(count);
        }

        for (const KorvaneV4::CueTrackRef& t : sheet.tracks) {
            const std::size_t f = static_cast<std::size_t>(t.file_index);
            CDTrack track;
            track.number = t.number;
            track.audio = t.audio;
            track.start_lba = lba_in_file(file_lba[f], file_gaps[f], t.index1_frame);
            if (t.pregap_frames > 0)
                track.pregap_lba = lba_in_file(file_lba[f], file_gaps[f], t.has_index0 ? t.index0_frame
                                                                                        : t.index1_frame) -
                                   static_cast<uint32_t>(t.pregap_frames);
            else
                track.pregap_lba = t.has_index0 ? lba_in_file(file_lba[f], file_gaps[f], t.index0_frame)
                                                : track.start_lba;
            table.push_back(track);
        }
        if (table.empty())
            table.push_back(CDTrack{1, false, 0, 0});
    } catch (const std::bad_alloc&) {
        close_all(built);
        throw;
    }

    segments = std::move(built);
    tracks = std::move(table);
    image_path = segments.front().path;
    is_open = true;

    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = 0;
        root_size = 0;
        volume_sectors = 0;
    }
    return true;
}

const BinSegment* ISOReader::find_segment(uint32_t lba) const
{
    for (const BinSegment& s : segments)
        if (lba >= s.start_lba && lba - s.start_lba < s.sector_count)
            return &s;
    return nullptr;
}

const BinSegment* ISOReader::SegmentForLBA(uint32_t lba) const
{
    return find_segment(lba);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out)
{
    if (!is_open || !out)
        return false;
    if (chd)
        return read_chd_raw(*chd, lba, out, nullptr);
    const BinSegment* seg = find_segment(lba);
    if (!seg || !seg->raw)
        return false; /* no raw sector is synthesized for 2,048-byte images */
    if (seg->gap) {
        std::memset(out, 0, CD_RAW_SECTOR_BYTES);
        return true;
    }
    const uint64_t offset = (seg->first_sector + (lba - seg->start_lba)) * CD_RAW_SECTOR_BYTES;
    return safe_file_read_exact(seg->fd, out, CD_RAW_SECTOR_BYTES, offset) != 0;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out)
{
    if (!is_open || !out)
        return false;
    if (chd)
        return read_chd_user(*chd, lba, out);
    const BinSegment* seg = find_segment(lba);
    if (!seg)
        return false;
    if (seg->gap) {
        std::memset(out, 0, CD_USER_SECTOR_BYTES);
        return true;
    }
    const uint64_t index = seg->first_sector + (lba - seg->start_lba);
    if (!seg->raw)
        return safe_file_read_exact(seg->fd, out, CD_USER_SECTOR_BYTES, index * CD_USER_SECTOR_BYTES) != 0;
    uint8_t raw[CD_RAW_SECTOR_BYTES];
    if (!safe_file_read_exact(seg->fd, raw, sizeof raw, index * CD_RAW_SECTOR_BYTES))
        return false;
    std::memcpy(out, raw + iso_raw_user_data_offset(raw), CD_USER_SECTOR_BYTES);
    return true;
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* synthesized) const
{
    if (!out || !synthesized || !is_open)
        return false;

    /* The last track starting at or before lba; a pregap reports the track
    ** before it, as the table is ordered by INDEX 01. */
    int32_t number = 1;
    for (const CDTrack& t : tracks) {
        if (lba < t.start_lba)
            break;
        number = t.number;
    }
    const CDTrack* track = nullptr;
    for (const CDTrack& t : tracks)
        if (t.number == number) {
            track = &t;
            break;
        }
    uint32_t relative = lba;
    if (track)
        relative = lba >= track->start_lba ? lba - track->start_lba : 0;
    const uint64_t absolute = static_cast<uint64_t>(lba) + 150;

    std::memset(out, 0, CD_SUBQ_BYTES);
    out[0] = (track && track->audio) ? 0x01 : 0x41;
    out[1] = to_bcd(static_cast<uint32_t>(number));
    out[2] = 0x01;
    out[3] = to_bcd(relative / 4500);
    out[4] = to_bcd((relative / 75) % 60);
    out[5] = to_bcd(relative % 75);
    out[6] = to_bcd(static_cast<uint32_t>(absolute / 4500));
    out[7] = to_bcd(static_cast<uint32_t>((absolute / 75) % 60));
    out[8] = to_bcd(static_cast<uint32_t>(absolute % 75));
    const uint16_t crc = subq_crc(out, 10);
    out[10] = static_cast<uint8_t>(crc & 0xFF);
    out[11] = static_cast<uint8_t>(crc >> 8);
    *synthesized = true;
    return true;
}

uint32_t ISOReader::GetSectorCount() const
{
    if (is_open && chd)
        return chd_state_layout(*chd).total_frames;
    if (!is_open || segments.empty())
        return 0;
    return segments.back().start_lba + segments.back().sector_count;
}

uint32_t ISOReader::TrackStartLBA(int32_t track) const
{
    for (const CDTrack& t : tracks)
        if (t.number == track)
            return t.start_lba;
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const
{
    for (const CDTrack& t : tracks)
        if (t.number == track)
            return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const
{
    for (const CDTrack& t : tracks)
        if (t.number == track)
            return t.audio;
    return false;
}

} // namespace PS1

/* Mode 1 user data follows the 4-byte header at 16; Mode 2 Form 1 data
** follows the 8-byte subheader at 24. The sector's own header decides. */
int iso_raw_user_data_offset(const void *raw_sector)
{
    const uint8_t *raw = static_cast<const uint8_t *>(raw_sector);
    return (PS1::has_sync(raw) && raw[15] == 1) ? 16 : 24;
}
