/* disc_identity.cpp: identify_disc, the sequence of stages.
**   1. resolve the selected path (disc_path.cpp) and copy its cue flags
**   2. TOC stage: mount mount_path, render and hash the TOC text
**   3. a .chd mount_path: CHD branch (sectors through the reader)
**      anything else:     file branch (bytes of data_path)
**      each: volume descriptor, serial scan of the first 16 MiB, region,
**      expected-serial match, CRC-32 on request
**   4. the netplay check when an expectation was passed
** Every stage records its failure in `error` and the later ones still run
** where they can, so a TOC failure still leaves serial and region.
** Leaves to others: the byte and text rules (disc_identity_scan.cpp).
*/
#include "devices/disc_identity.h"
#include "devices/disc_identity_internal.h"

#include "core/checksum.h"
#include "devices/cue_sheet.h"
#include "core/safe_file.h"
#include "devices/disc_path.h"
#include "devices/iso_reader.h"
#include "devices/iso_reader_c.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace KorvaneV4 {

namespace {

constexpr std::size_t SCAN_BYTES = 16u * 1024 * 1024;
constexpr uint32_t SCAN_SECTORS = 8192;   /* SCAN_BYTES of user data */
constexpr std::size_t CRC_PIECE_BYTES = 1024 * 1024;
constexpr uint64_t RAW_SECTOR16_OFFSET = 16 * 2352;
constexpr uint64_t RAW_PVD_END = RAW_SECTOR16_OFFSET + 24 + 2048;   /* Mode 2 Form 1 user data */
constexpr uint64_t COOKED_PVD_OFFSET = 16 * 2048;

void read_toc(DiscIdentity& id, const std::filesystem::path& mount_path)
{
    PS1::ISOReader reader;
    if (!reader.Open(mount_path.string())) {
        id.toc_ok = false;
        id.error = "Could not mount the disc image for TOC inspection (missing track FILE or "
                   "unreadable cue).";
        return;
    }
    id.toc_ok = true;
    id.track_count = static_cast<int32_t>(reader.TrackCount());
    id.leadout_lba = reader.GetSectorCount();
    id.toc_fingerprint = toc_fingerprint(render_toc_text(reader));
}

void set_region(DiscIdentity& id, const std::string& expected_serial)
{
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
}

void identify_chd(DiscIdentity& id, const std::filesystem::path& path,
                  const std::string& expected_serial, uint32_t expected_crc, bool compute_crc)
{
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) {
        id.error = "Could not open or decode the CHD disc image.";
        return;
    }
    id.image_opened = true;
    uint8_t sector[PS1::CD_USER_SECTOR_BYTES];
    if (!reader.ReadSector(16, sector) || !parse_primary_volume_descriptor(sector, id.volume_id)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        set_region(id, expected_serial);
        return;
    }
    id.iso_header_found = true;

    const uint32_t count = std::min(reader.GetSectorCount(), SCAN_SECTORS);
    std::vector<uint8_t> scan(static_cast<std::size_t>(count) * PS1::CD_USER_SECTOR_BYTES, 0);
    bool scanned = true;
    for (uint32_t lba = 0; lba < count && scanned; lba++)
        scanned = reader.ReadSector(lba, scan.data() + static_cast<std::size_t>(lba) *
                                                           PS1::CD_USER_SECTOR_BYTES);
    if (!scanned) {
        id.error = "The CHD header is present, but its data track could not be scanned.";
    } else {
        id.serial = scan_boot_serial(scan.data(), scan.size());
        if (id.serial_expected)
            id.serial_matches = serial_matches_bytes(expected_serial, id.serial, scan);
    }
    set_region(id, expected_serial);

    if (!compute_crc)
        return;
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t raw[PS1::CD_RAW_SECTOR_BYTES];
    const uint32_t total = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < total; lba++) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        crc = crc32_update(crc, raw, sizeof raw);
    }
    id.crc32 = ~crc;
    id.crc_computed = true;
    if (id.crc_expected)
        id.crc_matches = id.crc32 == expected_crc;
}

/* 2,048 bytes at `offset` hold a primary volume descriptor. */
bool descriptor_at(int fd, uint64_t offset, std::string& volume_id)
{
    uint8_t sector[PS1::CD_USER_SECTOR_BYTES];
    return safe_file_read_exact(fd, sector, sizeof sector, offset) &&
           parse_primary_volume_descriptor(sector, volume_id);
}

/* Raw sector 16 holds a primary volume descriptor, its user data taken
** where the sector's own header puts it (as the disc reader does). */
bool raw_descriptor(int fd, std::string& volume_id)
{
    uint8_t head[24 + PS1::CD_USER_SECTOR_BYTES];
    return safe_file_read_exact(fd, head, sizeof head, RAW_SECTOR16_OFFSET) &&
           parse_primary_volume_descriptor(head + iso_raw_user_data_offset(head), volume_id);
}

void identify_file(DiscIdentity& id, const DiscPathResolution& where,
                   const std::string& expected_serial, uint32_t expected_crc, bool compute_crc,
                   bool has_expectation)
{
    /* Regular files only, as the reader: a FIFO here would block forever.
    ** A cue sheet left as the data path found no payload: it is text, not an
    ** image, and the resolution's explanation says what is missing. */
    uint64_t file_bytes = 0;
    const int fd = path_has_extension_ci(where.data_path, ".cue")
                       ? -1
                       : safe_file_open_read(where.data_path.c_str(), SAFE_FILE_NO_CAP, 0, &file_bytes, nullptr, 0);
    if (fd < 0) {
        id.error = !where.explanation.empty()
                       ? where.explanation
                       : "Could not open the disc image or its CUE-referenced BIN file.";
        if (!has_expectation && !id.toc_ok)
            id.netplay_ok = false;
        return;
    }
    id.image_opened = true;
    const int64_t size = static_cast<int64_t>(file_bytes);
    bool found = false;
    if (size >= static_cast<int64_t>(RAW_PVD_END))
        found = raw_descriptor(fd, id.volume_id);
    if (!found && size >= static_cast<int64_t>(COOKED_PVD_OFFSET + PS1::CD_USER_SECTOR_BYTES))
        found = descriptor_at(fd, COOKED_PVD_OFFSET, id.volume_id);
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        set_region(id, expected_serial);
        ::close(fd);
        return;
    }
    id.iso_header_found = true;

    std::vector<uint8_t> scan(std::min<uint64_t>(static_cast<uint64_t>(size), SCAN_BYTES));
    if (!safe_file_read_exact(fd, scan.data(), scan.size(), 0)) {
        id.error = "The ISO header is present, but the image could not be scanned.";
    } else {
        id.serial = scan_boot_serial(scan.data(), scan.size());
        if (id.serial_expected)
            id.serial_matches = serial_matches_bytes(expected_serial, id.serial, scan);
    }
    set_region(id, expected_serial);
    scan = std::vector<uint8_t>();

    if (compute_crc) {
        std::vector<uint8_t> piece(CRC_PIECE_BYTES);
        uint32_t crc = 0xFFFFFFFFu;
        for (uint64_t offset = 0;;) {
            const ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(offset));
            if (n <= 0)
                break;
            crc = crc32_update(crc, piece.data(), static_cast<std::size_t>(n));
            offset += static_cast<uint64_t>(n);
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (id.crc_expected)
            id.crc_matches = id.crc32 == expected_crc;
    }
    ::close(fd);
}

} // namespace

DiscIdentity identify_disc(const std::filesystem::path& selected_path,
                           const std::string& expected_serial, uint32_t expected_crc,
                           bool crc_expected, bool compute_crc, const NetplayDiscExpect* netplay)
{
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = crc_expected;
    id.netplay_ok = true;

    const DiscPathResolution where = resolve_disc_path(selected_path);
    id.cue_mounted = where.cue_mounted;
    id.cue_fallback = where.cue_fallback;
    id.cue_substituted = where.cue_substituted;

    read_toc(id, where.mount_path);
    if (path_has_extension_ci(where.mount_path, ".chd"))
        identify_chd(id, where.mount_path, expected_serial, expected_crc, compute_crc);
    else
        identify_file(id, where, expected_serial, expected_crc, compute_crc, netplay != nullptr);

    if (netplay)
        apply_netplay_disc_expect(id, *netplay);
    return id;
}

} // namespace KorvaneV4
