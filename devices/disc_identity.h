/* disc_identity.h: what disc the user selected, before the game runs.
** identify_disc mounts the image, renders its table of contents into a
** fixed text and hashes it (the TOC fingerprint names a dump by its track
** layout, not its file names), finds the ISO9660 volume, the boot serial
** and its region, optionally the CRC-32, and checks the build's netplay
** requirements. It never throws: every outcome is in the record.
*/
#ifndef KORVANE_DEVICES_DISC_IDENTITY_H
#define KORVANE_DEVICES_DISC_IDENTITY_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4 {

struct DiscIdentity {
    bool image_opened = false;      /* the .chd, or the resolution's data_path, opened */
    bool iso_header_found = false;  /* primary volume descriptor at sector 16 */
    std::string volume_id;          /* trailing blanks and tabs removed */
    std::string serial;             /* "SLUS-04417", or empty */
    std::string region;             /* "NTSC-U", "PAL", "NTSC-J" or empty */
    bool serial_expected = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_expected = false;
    bool crc_matches = false;
    bool cue_mounted = false;       /* copied from the path resolution */
    bool cue_fallback = false;
    bool cue_substituted = false;
    bool toc_ok = false;            /* the reader mounted the image; TOC fields valid */
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;    /* 64 lower-case hex digits */
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;              /* the last failure met; empty when none */
};

/* The disc a build requires for netplay. */
struct NetplayDiscExpect {
    bool require_cue = false;           /* only a cue sheet with all its files */
    int32_t required_tracks = 0;        /* 0 or less: any */
    bool has_required_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;       /* empty: any */
};

/* expected_crc is compared only when crc_expected; the CRC-32 is computed
** only when compute_crc. netplay may be null (no netplay check). */
DiscIdentity identify_disc(const std::filesystem::path& selected_path,
                           const std::string& expected_serial, uint32_t expected_crc,
                           bool crc_expected, bool compute_crc,
                           const NetplayDiscExpect* netplay);

/* Sets netplay_ok and netplay_message; the first failing requirement wins. */
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

} // namespace KorvaneV4

#endif
