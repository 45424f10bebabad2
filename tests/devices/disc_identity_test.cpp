/* Tests of disc identification: the byte and text rules, then whole
** identifications of the cue/bin and CHD forms of one test disc. */
#include "chd_fixture.h"
#include "disc_fixture.h"

#include "core/checksum.h"
#include "devices/disc_identity.h"
#include "devices/disc_identity_internal.h"
#include "devices/iso_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using KorvaneV4::DiscIdentity;
using KorvaneV4::NetplayDiscExpect;

namespace {

// The result holds exactly the characters of the string and no terminating zero, so the scans
// below meet the true end of the buffer: "cdrom:" becomes six bytes and nothing follows them.
std::vector<uint8_t> bytes_of(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Hashes the text without its terminating zero and returns lower-level digest bytes as text. A
// SHA-256 digest is 32 bytes, hence 64 hex digits, and the 65th character of the buffer is for the
// terminator.
std::string sha256_hex(const std::string& text)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return hex;
}

} // namespace

TEST(DiscIdentityScan, FindsTheFirstQualifyingBootPath)
{
    // The expected serial is built from the letters and digits of the file name, with a hyphen
    // after the fourth: SLUS_044.17 loses its underscore and dot, becomes SLUS04417 and is
    // returned as SLUS-04417. An empty expectation stands for a text in which no path qualifies.
    struct Case {
        const char* text;
        const char* serial;
    };
    // A path that does not qualify must not end the scan: in the row with two paths MAIN.EXE is
    // passed over and SLPS_001.23 behind it supplies the serial. The rows with a single bad path
    // each break one rule, so a failure points at that rule.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_044.17;1\r\n", "SLUS-04417"},
        {"BOOT=cdrom:SLUS_044.17;1", "SLUS-04417"},           /* no separator */
        {"BOOT = CDROM:\\\\SLUS_044.17;1", "SLUS-04417"},      /* capitals, two backslashes */
        {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345"},
        {"BOOT = cdrom:/DIR/SCES_123.45;1", "SCES-12345"},     /* the file name after the last slash */
        {"cdrom:\\SLUS_044.17999;1", "SLUS-04417"},            /* characters after the ninth ignored */
        {"cdrom0:\\SLUS_044.17;1", ""},                        /* sixth byte is not ':' */
        {"cdrom:\\EXE\\MAIN.EXE;1", ""},                       /* MAINEXE: 7 characters */
        {"cdrom:\\EXE\\MAIN.EXE;1 then cdrom:\\SLPS_001.23;1", "SLPS-00123"},
        {"cdrom:\\SLU1_044.17;1", ""},                          /* four letters first */
        {"cdrom:\\SLUS_04A.17;1", ""},                          /* then five digits */
        {"cdrom:\\SLUS_044.1", ""},                             /* the buffer ends the token */
        {"cdrom:", ""},                                         /* no byte after the window */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<uint8_t> b = bytes_of(c.text);
        EXPECT_EQ(KorvaneV4::scan_boot_serial(b.data(), b.size()), c.serial);
    }
    /* A token is cut at 33 bytes: the file name must lie within them. */
    const std::vector<uint8_t> deep = bytes_of("cdrom:\\" + std::string(30, 'D') + "\\SLUS_044.17;1");
    // The file name here starts after 38 bytes: seven for the device and its backslash, thirty
    // letters and one more backslash. Too few of its characters can lie within the 33 that are
    // kept, although the same name qualifies in the table above.
    EXPECT_EQ(KorvaneV4::scan_boot_serial(deep.data(), deep.size()), "");
}

TEST(DiscIdentityScan, MapsSerialPrefixesToRegions)
{
    struct Case {
        const char* serial;
        const char* region;
    };
    // What follows the prefix is not checked: SCES alone and SLPM-8 map like full serials, and
    // sles-12345 shows that case is ignored. A well-formed serial with an unknown prefix, such as
    // ABCD-12345, has no region, and neither has SLU, which is one letter short.
    const Case cases[] = {
        {"SCUS-94163", "NTSC-U"}, {"SLUS-04417", "NTSC-U"}, {"LSP9xxxx", "NTSC-U"},
        {"SCES", "PAL"},          {"sles-12345", "PAL"},    {"SCED-1", "PAL"}, {"SLED-2", "PAL"},
        {"SCPS-10001", "NTSC-J"}, {"SLPS", "NTSC-J"},       {"SLPM-8", "NTSC-J"},
        {"SCPM-1", "NTSC-J"},     {"ESPM-1", "NTSC-J"},
        {"ABCD-12345", ""},       {"SLU", ""},              {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(KorvaneV4::region_from_serial(c.serial), c.region);
    }
}

TEST(DiscIdentityScan, MatchesExpectedSerialInEitherForm)
{
    // There are two ways to match: the expected serial equals the one already found on the disc,
    // or its text occurs somewhere in the raw bytes. The rows whose bytes read "nothing" leave
    // only the first way open.
    struct Case {
        const char* expected;
        const char* found;
        const char* bytes;
        bool matches;
    };
    // The file-name form of SLUS-04417 is SLUS_044.17: the hyphen turns into an underscore and a
    // dot goes in before the last two digits. SLUS_04417 has only the first of these changes, so
    // it equals neither form and must not match.
    const Case cases[] = {
        {"slus-04417", "", "xxSLUS_044.17xx", true},   /* file-name form, case ignored */
        {"slus-04417", "", "xxSLUS-04417xx", true},
        {"SLUS-04417", "", "xxSLUS_04417xx", false},
        {"SLUS-04417", "SLUS-04417", "nothing", true}, /* equals the serial found */
        {"slus-04417", "SLUS-04417", "nothing", true},
        {"SLUS-04417", "SLUS-04418", "nothing", false},
        {"SLUS-0441", "", "SLUS_0441", false},          /* no alternative form unless 10 long */
        {"SLUS-04417", "", "SLUS", false},              /* buffer shorter than the text */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + std::string(" in ") + c.bytes);
        EXPECT_EQ(KorvaneV4::serial_matches_bytes(c.expected, c.found, bytes_of(c.bytes)), c.matches);
    }
}

TEST(DiscIdentityScan, ReadsVolumeIdentifierWithoutTrailingBlanks)
{
    // Three fields mark a sector as a primary volume descriptor: type 1 in byte 0, CD001 in bytes
    // 1 to 5 and version 1 in byte 6. The volume identifier is the 32-byte field at byte 40,
    // padded with blanks.
    disc_fixture::Bytes pvd(2048, 0);
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    std::memset(&pvd[40], ' ', 32);
    std::string id;
    // An identifier made only of blanks is still a valid descriptor, so callers must judge by the
    // return value and not by whether the name is empty.
    ASSERT_TRUE(KorvaneV4::parse_primary_volume_descriptor(pvd.data(), id));
    EXPECT_EQ(id, "");
    // Only the first six of the 32 bytes are replaced, so the name is followed by a blank, a tab
    // and then 26 more blanks. All of them have to go, the tab included.
    std::memcpy(&pvd[40], "GAME \t", 6);
    ASSERT_TRUE(KorvaneV4::parse_primary_volume_descriptor(pvd.data(), id));
    EXPECT_EQ(id, "GAME");
    // Type and CD001 text stay valid, so the refusal can only come from the version byte.
    pvd[6] = 2;
    EXPECT_FALSE(KorvaneV4::parse_primary_volume_descriptor(pvd.data(), id));
}

/* The one-track example: four lines, and the fingerprint is their SHA-256. */
TEST(DiscIdentityToc, RendersAndHashesOneTrackImage)
{
    disc_fixture::TempDir dir;
    // The lead-out is the file length in raw sectors: 1000 * 2352 bytes put it at LBA 1000.
    const auto path = dir.write("game.bin", disc_fixture::Bytes(1000 * 2352, 0));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    const std::string expected_text = "korvane-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n";
    // The comparison is exact down to the newline after the last line, because the fingerprint is
    // a hash of these bytes and any change of layout would change the fingerprint of every disc.
    EXPECT_EQ(KorvaneV4::render_toc_text(reader), expected_text);
    /* sha256sum of the four lines above */
    EXPECT_EQ(KorvaneV4::toc_fingerprint(expected_text),
              "bda558af2d97d55df38ec97bfca3d7f359af6db6458cb66bdb1e578a50f591bc");
    // The image is all zeros and holds no volume descriptor, so this also shows that the TOC
    // fields are filled in without an ISO9660 volume on the disc.
    const DiscIdentity id = KorvaneV4::identify_disc(path, "", 0, false, false, nullptr);
    EXPECT_TRUE(id.toc_ok);
    EXPECT_EQ(id.track_count, 1);
    EXPECT_EQ(id.leadout_lba, 1000u);
    EXPECT_EQ(id.toc_fingerprint, sha256_hex(expected_text));
}

TEST(DiscIdentityNetplay, FirstFailingRequirementWins)
{
    // This identity meets the strictest expectation in the table. The three copies below each
    // change one field, so a row that uses them fails for that field alone.
    DiscIdentity good;
    good.toc_ok = true;
    good.cue_mounted = true;
    good.track_count = 3;
    good.leadout_lba = 904;
    good.toc_fingerprint = std::string(64, 'a');
    struct Case {
        const char* why;
        DiscIdentity identity;
        NetplayDiscExpect expect;
        bool ok;
        const char* message;
    };
    DiscIdentity no_toc = good;
    no_toc.toc_ok = false;
    DiscIdentity fallback = good;
    fallback.cue_fallback = true;
    DiscIdentity bare = good;
    bare.cue_mounted = false;
    // The order of the checks is TOC, cue sheet, track count, lead-out, fingerprint. Later
    // requirements are wrong on purpose in some rows: the track count row also asks for lead-out 1
    // and fingerprint "x", yet only the track count may be reported. The "no TOC" row fails even
    // though its expectation asks for nothing.
    const Case cases[] = {
        {"nothing required", good, {}, true, ""},
        {"no TOC", no_toc, {}, false, "Disc TOC could not be opened for netplay."},
        {"cue required, fallback", fallback, {true, 0, false, 0, ""}, false,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"cue required, none mounted", bare, {true, 0, false, 0, ""}, false,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"bare image without cue requirement", bare, {false, 3, true, 904, std::string(64, 'a')}, true, ""},
        {"track count", good, {true, 2, true, 1, "x"}, false,
         "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"lead-out", good, {true, 3, true, 905, "x"}, false, "Disc lead-out LBA 904 != required 905."},
        {"fingerprint", good, {true, 3, true, 904, std::string(64, 'b')}, false,
         "Disc TOC fingerprint does not match this build's required dump."},
        {"all met", good, {true, 3, true, 904, std::string(64, 'a')}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DiscIdentity id = c.identity;
        // The result starts as the opposite of what is expected, with an old message in place, so
        // a row passes only if the call writes both fields. On success this means the message has
        // to be cleared too.
        id.netplay_ok = !c.ok;
        id.netplay_message = "stale";
        KorvaneV4::apply_netplay_disc_expect(id, c.expect);
        EXPECT_EQ(id.netplay_ok, c.ok);
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

/* The cue sheet and the CHD of one disc: the same serial and TOC; the CRC-32
** covers the data-track BIN file for the cue sheet, every raw sector for
** the CHD; a CHD never satisfies a cue requirement. */
TEST(DiscIdentityImage, IdentifiesCueAndChdOfOneDisc)
{
    const chd_fixture::Disc& disc = chd_fixture::abcd_disc();
    const std::filesystem::path chd = disc.chds.front().second;
    // The data track comes first on the disc, so its BIN file equals the first DATA_FRAMES raw
    // sectors of the whole image.
    const disc_fixture::Bytes track1(disc.all_bytes.begin(),
                                     disc.all_bytes.begin() + chd_fixture::DATA_FRAMES * 2352);
    const uint32_t bin_crc = crc32_compute(track1.data(), track1.size());
    const uint32_t disc_crc = crc32_compute(disc.all_bytes.data(), disc.all_bytes.size());
    // If both checksums were equal, the checks below could not tell which bytes each form of the
    // disc had been hashed over.
    ASSERT_NE(bin_crc, disc_crc);

    NetplayDiscExpect cue_only;
    cue_only.require_cue = true;
    // Each form is given the checksum of its own coverage, but both get the same cue requirement.
    // The second call also spells the serial in lower case, which must still match.
    const DiscIdentity a = KorvaneV4::identify_disc(disc.cue, "ABCD-12345", bin_crc, true, true, &cue_only);
    const DiscIdentity b = KorvaneV4::identify_disc(chd, "abcd-12345", disc_crc, true, true, &cue_only);
    for (const DiscIdentity* id : {&a, &b}) {
        SCOPED_TRACE(id == &a ? "cue" : "chd");
        EXPECT_EQ(id->error, "");
        EXPECT_TRUE(id->image_opened);
        EXPECT_TRUE(id->iso_header_found);
        EXPECT_EQ(id->volume_id, "KORVANE_CHD");
        EXPECT_EQ(id->serial, "ABCD-12345");
        EXPECT_EQ(id->region, "");
        EXPECT_TRUE(id->serial_expected);
        EXPECT_TRUE(id->serial_matches);
        EXPECT_TRUE(id->toc_ok);
        EXPECT_EQ(id->track_count, 3);
        EXPECT_EQ(id->leadout_lba, chd_fixture::TOTAL_FRAMES);
        EXPECT_TRUE(id->crc_computed);
        EXPECT_TRUE(id->crc_matches);
    }
    // The flag crc_matches alone would not show which range was hashed, so the values themselves
    // are compared as well.
    EXPECT_EQ(a.crc32, bin_crc);
    EXPECT_EQ(b.crc32, disc_crc);
    EXPECT_TRUE(a.cue_mounted);
    EXPECT_FALSE(b.cue_mounted);
    // Cue sheet and CHD describe the same layout, so players with different forms of one disc get
    // equal fingerprints. The netplay results still differ, because cue_only asks for a mounted
    // cue and the CHD has none.
    EXPECT_EQ(a.toc_fingerprint, b.toc_fingerprint);
    EXPECT_TRUE(a.netplay_ok);
    EXPECT_FALSE(b.netplay_ok);
    EXPECT_EQ(b.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

    // The a field is 0 for the data track and 1 for audio. In both audio lines pregap is a disc
    // position 150 frames below start: 451 - 150 = 301 and 804 - 150 = 654.
    const std::string toc = "korvane-toc-v1\ntracks=3\nleadout=904\n"
                            "t=1,a=0,start=0,pregap=0\n"
                            "t=2,a=1,start=451,pregap=301\n"
                            "t=3,a=1,start=804,pregap=654\n";
    EXPECT_EQ(b.toc_fingerprint, sha256_hex(toc));

    /* Without the request no CRC is taken, and a wrong expectation is told. */
    const DiscIdentity c = KorvaneV4::identify_disc(chd, "", disc_crc + 1, true, false, nullptr);
    EXPECT_FALSE(c.crc_computed);
    EXPECT_FALSE(c.crc_matches);
    // Now the CRC is requested, so crc_computed becomes true while the wrong expected value keeps
    // crc_matches false. The two flags have to be read together.
    const DiscIdentity d = KorvaneV4::identify_disc(chd, "SLUS-04417", disc_crc + 1, true, true, nullptr);
    EXPECT_TRUE(d.crc_computed);
    EXPECT_FALSE(d.crc_matches);
    EXPECT_FALSE(d.serial_matches);
}

TEST(DiscIdentityImage, RegionComesFromTheBootSerial)
{
    const chd_fixture::Disc& disc = chd_fixture::sles_disc();
    // No expected serial is passed in, so SLES-12345, and PAL with it, can only come from the disc
    // itself. Both forms of the disc must give the same answer.
    for (const std::filesystem::path& p : {disc.cue, disc.chds.front().second}) {
        SCOPED_TRACE(p.filename().string());
        const DiscIdentity id = KorvaneV4::identify_disc(p, "", 0, false, false, nullptr);
        EXPECT_EQ(id.serial, "SLES-12345");
        EXPECT_EQ(id.region, "PAL");
    }
}

TEST(DiscIdentityImage, ReportsUnreadableImages)
{
    disc_fixture::TempDir dir;
    const auto bad_chd = dir.write("bad.chd", disc_fixture::pattern(5000, 1));
    // Sector 16, where the volume descriptor belongs, ends at byte 17 * 2048 = 34816. This file is
    // one byte shorter, so it opens as an image but the descriptor cannot be read whole.
    const auto small = dir.write("small.iso", disc_fixture::Bytes(34815, 0));
    const auto missing = dir.path() / "missing.cue";

    const DiscIdentity chd = KorvaneV4::identify_disc(bad_chd, "SLES-00001", 0, false, true, nullptr);
    EXPECT_FALSE(chd.toc_ok);
    EXPECT_FALSE(chd.image_opened);
    EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image.");
    EXPECT_TRUE(chd.netplay_ok);   /* no expectation passed */

    // Opening the image and finding a volume on it are separate results: here the first succeeds
    // with a TOC and only the second fails, with its own error text.
    const DiscIdentity iso = KorvaneV4::identify_disc(small, "SLES-00001", 0, false, false, nullptr);
    EXPECT_TRUE(iso.toc_ok);
    EXPECT_TRUE(iso.image_opened);
    EXPECT_FALSE(iso.iso_header_found);
    EXPECT_EQ(iso.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(iso.region, "PAL");   /* from the expected serial */
    EXPECT_FALSE(iso.serial_matches);

    // A path that does not exist leaves netplay_ok false although no expectation is passed, unlike
    // the undecodable CHD above. The reason is found in error.
    const DiscIdentity none = KorvaneV4::identify_disc(missing, "", 0, false, false, nullptr);
    EXPECT_FALSE(none.toc_ok);
    EXPECT_FALSE(none.image_opened);
    EXPECT_FALSE(none.netplay_ok);
    EXPECT_EQ(none.netplay_message, "");
    EXPECT_FALSE(none.error.empty());
}

/* A raw Mode 1 dump (cue MODE1/2352) keeps its user data at byte 16 of each
** sector: the descriptor search takes it where the sector's header puts it,
** so the disc is identified as its CHD is. */
TEST(DiscIdentityImage, IdentifiesARawMode1Dump)
{
    const std::string cnf = "BOOT = cdrom:\\SLUS_044.17;1\r\n";
    const disc_fixture::Bytes volume = disc_fixture::build_iso(
        "MODE1DISC", {{"SYSTEM.CNF", disc_fixture::Bytes(cnf.begin(), cnf.end())},
                      {"SLUS_044.17", disc_fixture::pattern(9000, 4)}},
        40);
    disc_fixture::Bytes raw;
    // The volume is a whole number of 2,048-byte sectors, so each step has a full sector of user
    // data to read. Each becomes 2,352 bytes: 16 of sync and header, the user data, then 288 of
    // EDC and ECC.
    for (uint32_t lba = 0; lba * disc_fixture::USER < volume.size(); lba++) {
        const disc_fixture::Bytes sector = disc_fixture::mode1_sector(lba, volume.data() + lba * disc_fixture::USER);
        raw.insert(raw.end(), sector.begin(), sector.end());
    }
    disc_fixture::TempDir dir;
    const auto bin = dir.write("mode1.bin", raw);
    const auto cue = dir.write_text("mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    // With user data at byte 16, the descriptor in sector 16 starts at 16 * 2352 + 16 = 37648. In
    // a Mode 2 Form 1 sector it would start eight bytes later, so a search fixed to that layout
    // would miss it for both paths.
    for (const std::filesystem::path& p : {bin, cue}) {
        SCOPED_TRACE(p.filename().string());
        const DiscIdentity id = KorvaneV4::identify_disc(p, "SLUS-04417", 0, false, false, nullptr);
        EXPECT_EQ(id.error, "");
        EXPECT_TRUE(id.iso_header_found);
        EXPECT_EQ(id.volume_id, "MODE1DISC");
        EXPECT_EQ(id.serial, "SLUS-04417");
        EXPECT_EQ(id.region, "NTSC-U");
        EXPECT_TRUE(id.serial_matches);
    }
}

/* A cue whose BIN is missing is not an image: the sheet itself is never
** searched for a volume descriptor, and the path resolution's explanation
** is what identification reports. */
TEST(DiscIdentityImage, CueWithAMissingBinReportsWhatIsMissing)
{
    disc_fixture::TempDir dir;
    const auto cue = dir.write_text("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The sheet itself exists and can be read; only the BIN it names was not written. The error
    // must therefore name game.bin and not call the cue unreadable.
    const DiscIdentity id = KorvaneV4::identify_disc(cue, "SLUS-04417", 0, false, false, nullptr);
    EXPECT_FALSE(id.image_opened);
    EXPECT_FALSE(id.iso_header_found);
    EXPECT_EQ(id.error, "The cue sheet \"game.cue\" references files that are not next to it: \"game.bin\".");
    EXPECT_EQ(id.region, "");
}
