/* chd_fixture.h: a three-track test disc as cue/bin and as CHD images.
** Track 1 is Mode 2 data with an ISO9660 volume whose SYSTEM.CNF boots
** cdrom:\<serial file>;1, tracks 2 and 3 are audio with two-second INDEX 00
** pregaps in their files; every track length is off a multiple of 4 frames.
** Each track has its own BIN file. The CHDs are made by chdman once per
** process, in a temporary folder removed at exit.
*/
#ifndef KORVANE_TESTS_DEVICES_CHD_FIXTURE_H
#define KORVANE_TESTS_DEVICES_CHD_FIXTURE_H

#include "disc_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace chd_fixture {

constexpr uint32_t DATA_FRAMES = 301;
constexpr uint32_t AUDIO2_FRAMES = 353;   /* 150 pregap + 203 */
constexpr uint32_t AUDIO3_FRAMES = 250;   /* 150 pregap + 100 */
constexpr uint32_t TOTAL_FRAMES = DATA_FRAMES + AUDIO2_FRAMES + AUDIO3_FRAMES;

struct Disc {
    std::filesystem::path cue;
    std::vector<std::filesystem::path> bins;   /* one per track */
    disc_fixture::Bytes all_bytes;             /* the bins, concatenated */
    /* codec name ("default", "cdzl", ...) and its .chd */
    std::vector<std::pair<std::string, std::filesystem::path>> chds;
};

/* The disc whose boot file is ABCD_123.45, with a CHD for the default codecs
** and for each of cdzl, cdlz, cdfl and none. Fails the test when chdman is
** missing or refuses. */
const Disc& abcd_disc();
/* The same layout booting SLES_123.45, with one default-codec CHD. */
const Disc& sles_disc();

/* A folder of this process's own for files a test makes. */
const std::filesystem::path& scratch_dir();

} // namespace chd_fixture

#endif
