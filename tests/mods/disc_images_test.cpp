// Digests of disc images for mods: the raw image a cue sheet names, whole
// images (CHD included) and stock byte ranges in raw and user-data counting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "manifest_fixture.h"
#include "mods/disc_images.h"
#include "runtime_fixture.h"
#include "temp_cwd.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;
using runtime_fixture::Bytes;

// Expected for the range of length 0 below: hashing no bytes still gives a full digest, not an
// empty string.
constexpr const char *kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// chdman 0.251 writes compressed CHDs of fewer than about 100 sectors that
// neither it nor any reader can decode again; 200 sectors compress soundly.
constexpr uint32_t kChdSectors = 200;

// The shell's `command -v` exits with 0 when the tool is found. Tests that need a CHD ask this
// first and skip otherwise.
bool have_chdman(void)
{
    return std::system("command -v chdman >/dev/null 2>&1") == 0;
}

// The digest of user bytes [offset, offset + length) of a raw image as
// python's hashlib computes it, skipping each sector's 24 header bytes and
// 280 bytes of error correction: a second opinion on the position rule.
std::string python_user_range_sha256(const fs::path &image, uint64_t offset, uint64_t length)
{
    // In the script, s is the sector, r the position in its user data and k the bytes taken this
    // round. For offset 1000 and length 5000 it takes 1048 bytes of sector 0, 2048 of sector 1 and
    // 1904 of sector 2.
    const std::string command = "python3 -c 'import hashlib,sys\n"
                                "d=open(sys.argv[1],\"rb\").read();o=int(sys.argv[2]);n=int(sys.argv[3]);h=hashlib.sha256()\n"
                                "while n:\n"
                                " s,r=divmod(o,2048);k=min(n,2048-r);h.update(d[s*2352+24+r:s*2352+24+r+k]);o+=k;n-=k\n"
                                "print(h.hexdigest())' '" +
                                image.string() + "' " + std::to_string(offset) + " " + std::to_string(length);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run python3";
        return {};
    }
    // Everything python prints is read before the pipe closes, so it never
    // writes into a closed pipe.
    std::string printed;
    char piece[256];
    // fread gives 0 at the end of the output, which ends the loop. The 64 digits and line end
    // normally fit in one piece, but a pipe may deliver less at a time.
    for (size_t got; (got = fread(piece, 1, sizeof piece, pipe)) > 0;)
        printed.append(piece, got);
    // pclose waits for the child and returns its status, so a missing interpreter or a script
    // error shows here together with the command.
    EXPECT_EQ(pclose(pipe), 0) << command;
    // Cuts the line end off. Without one, find gives npos and the whole text is returned, so empty
    // output gives an empty string.
    return printed.substr(0, printed.find('\n'));
}

TEST(RawImagePath, TakesTheFirstFileLineOfACueAnyCaseIndentedQuotedOrNot)
{
    TempCwd cwd;
    struct Case {
        const char *label;
        const char *cue;
        const char *name;
    } cases[] = {
        {"indented lower case, quoted, blanks and brackets",
         "REM x\n\t  file \"Game (Disc 1) [a b].bin\" BINARY\nFILE \"other.bin\" BINARY\n", "Game (Disc 1) [a b].bin"},
        {"unquoted to the next blank", "FILE plain.bin BINARY\n", "plain.bin"},
        {"unclosed quote passed over", "FILE \"broken.bin BINARY\nFile next.bin\n", "next.bin"},
        {"CR LF line end", "FILE plain.bin\r\n", "plain.bin"},
        {"name that looks like an option", "FILE \"-stock.bin\" BINARY\n", "-stock.bin"},
    };
    // The cases share one cue path, rewritten each time. Its upper-case extension also checks that
    // .CUE is taken for a cue sheet.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        manifest_fixture::write_file("discs/game.CUE", c.cue);
        std::string error;
        // Paths compare element by element, so the "." put into the argument has to be gone from
        // the result for the two to be equal.
        EXPECT_EQ(raw_image_path(cwd.dir() / "discs" / "." / "game.CUE", &error),
                  cwd.dir() / "discs" / c.name);
        EXPECT_EQ(error, "");
    }
    // A path that is no cue comes back as it is, even though no such file exists here, and a null
    // error pointer is accepted.
    EXPECT_EQ(raw_image_path("image.iso", nullptr), fs::path("image.iso"));

    // The sheet can be read but has no FILE line. That and a sheet that cannot be opened both give
    // an empty path, and the message tells them apart.
    manifest_fixture::write_file("none.cue", "TRACK 01 MODE2/2352\n");
    std::string error;
    EXPECT_EQ(raw_image_path(cwd.dir() / "none.cue", &error), fs::path());
    EXPECT_EQ(error, "disc CUE has no source file: " + (cwd.dir() / "none.cue").string());
    EXPECT_EQ(raw_image_path(cwd.dir() / "missing.cue", &error), fs::path());
    EXPECT_EQ(error, "cannot open disc CUE: " + (cwd.dir() / "missing.cue").string());
}

TEST(Sha256File, MatchesSha256sumForAFileAndAChdOfTheSameTrack)
{
    TempCwd cwd;
    zip_fixture::write_bytes("stock.bin", runtime_fixture::stock_image(kChdSectors));
    manifest_fixture::write_file("stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string expected = manifest_fixture::sha256sum_of("stock.bin");

    std::string digest;
    std::string error;
    // For a cue the digest is that of the image it names, not of the sheet's own text.
    ASSERT_TRUE(sha256_file(cwd.dir() / "stock.cue", digest, &error)) << error;
    EXPECT_EQ(digest, expected);
    ASSERT_TRUE(sha256_file(cwd.dir() / "stock.bin", digest, &error)) << error;
    EXPECT_EQ(digest, expected);

    // Skipping leaves the test at this point, so the cue and raw image checks above still count on
    // a machine without chdman.
    if (!have_chdman())
        GTEST_SKIP() << "chdman (mame-tools) is not installed";
    ASSERT_TRUE(zip_fixture::run("chdman createcd -i stock.cue -o stock.chd >/dev/null 2>&1"));
    // The expected value is still that of stock.bin: a CHD is hashed by the track data it holds,
    // not by the bytes of its compressed file.
    ASSERT_TRUE(sha256_file(cwd.dir() / "stock.chd", digest, &error)) << error;
    EXPECT_EQ(digest, expected);
}

TEST(Sha256File, AnEmptyPathIsNoDigestAndAMissingFileIsRefused)
{
    TempCwd cwd;
    // Starts with a leftover value, so the check below shows that an empty path clears the digest
    // while still reporting success.
    std::string digest = "stale";
    std::string error;
    EXPECT_TRUE(sha256_file({}, digest, &error));
    EXPECT_EQ(digest, "");
    EXPECT_FALSE(sha256_file(cwd.dir() / "gone.bin", digest, &error));
    EXPECT_EQ(error, "cannot fingerprint image: " + (cwd.dir() / "gone.bin").string());
    EXPECT_EQ(digest, "");
}

TEST(Sha256DiscRange, HashesExactlyTheRangeInRawAndUserCounting)
{
    TempCwd cwd;
    const Bytes image = runtime_fixture::stock_image(6);
    zip_fixture::write_bytes("stock.bin", image);
    manifest_fixture::write_file("stock.cue", "file \"stock.bin\" BINARY\n");

    // User bytes 1000..5999 span sectors 0-2: the 24-byte header and the
    // 280 bytes after each sector's user data are not part of the stream.
    Bytes user;
    // The fixture gives a byte by its position in the user data alone, so the expected stream is
    // built without touching sector layout.
    for (uint64_t p = 1000; p < 6000; p++)
        user.push_back(runtime_fixture::stock_user_byte(p));
    // Raw counting takes the file's bytes as they lie. Bytes 2000 to 6999 cross the sector ends at
    // 2352 and 4704, so headers and error correction are part of the hash.
    const Bytes raw(image.begin() + 2000, image.begin() + 7000);

    // Six sectors make 14112 raw bytes. The last case starts at 14111 with length 1 and so ends
    // exactly at the end of the image, the furthest a range may reach.
    struct Case {
        const char *label;
        fs::path disc;
        ModPatchTarget target;
        uint64_t offset, length;
        std::string expected;
    } cases[] = {
        {"user range over the raw image", cwd.dir() / "stock.bin", ModPatchTarget::disc_user, 1000, 5000,
         runtime_fixture::sha256_hex(user)},
        {"user range through the cue", cwd.dir() / "stock.cue", ModPatchTarget::disc_user, 1000, 5000,
         runtime_fixture::sha256_hex(user)},
        {"raw range", cwd.dir() / "stock.bin", ModPatchTarget::disc_raw, 2000, 5000, runtime_fixture::sha256_hex(raw)},
        {"empty range", cwd.dir() / "stock.bin", ModPatchTarget::disc_raw, 100, 0, kEmptySha256},
        {"raw range to the last byte", cwd.dir() / "stock.bin", ModPatchTarget::disc_raw, image.size() - 1, 1,
         runtime_fixture::sha256_hex({image.back()})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string digest;
        std::string error;
        ASSERT_TRUE(sha256_disc_range(c.disc, c.target, c.offset, c.length, digest, &error)) << error;
        EXPECT_EQ(digest, c.expected);
    }
    // Ties the expected bytes to the file on disk: python reads stock.bin itself, so a mistake
    // shared by the fixture and the reader would show.
    EXPECT_EQ(python_user_range_sha256(cwd.dir() / "stock.bin", 1000, 5000), runtime_fixture::sha256_hex(user));

    // The first two ranges overrun by one byte: raw 14111 + 2 is 14113 of 14112, user 12287 + 2 is
    // 12289 of 12288. In the third, offset plus length still fits in 64 bits, but its sector
    // number times 2352 would wrap round to a small position, so it must be refused before such a
    // product is used.
    struct Refusal {
        const char *label;
        ModPatchTarget target;
        uint64_t offset, length;
    } refusals[] = {
        {"raw one byte past the end", ModPatchTarget::disc_raw, image.size() - 1, 2},
        {"user one byte past the last sector", ModPatchTarget::disc_user, 6 * 2048 - 1, 2},
        {"offset far past the end", ModPatchTarget::disc_user, UINT64_MAX - 10, 5},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.label);
        std::string digest;
        std::string error;
        EXPECT_FALSE(sha256_disc_range(cwd.dir() / "stock.bin", r.target, r.offset, r.length, digest, &error));
        EXPECT_EQ(error, "overlay expected range exceeds stock image");
    }
    std::string digest;
    std::string error;
    // An image that cannot be opened has a message of its own, distinct from a range that is too
    // long.
    EXPECT_FALSE(sha256_disc_range(cwd.dir() / "gone.bin", ModPatchTarget::disc_raw, 0, 1, digest, &error));
    EXPECT_EQ(error, "cannot open stock image range: " + (cwd.dir() / "gone.bin").string());
}

TEST(Sha256DiscRange, ReadsAChdSectorBySector)
{
    TempCwd cwd;
    if (!have_chdman())
        GTEST_SKIP() << "chdman (mame-tools) is not installed";
    const Bytes image = runtime_fixture::stock_image(kChdSectors);
    zip_fixture::write_bytes("stock.bin", image);
    manifest_fixture::write_file("stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(zip_fixture::run("chdman createcd -i stock.cue -o stock.chd >/dev/null 2>&1"));

    // User bytes 2040 to 4099 take the last 8 of sector 0, all 2048 of sector 1 and the first 4 of
    // sector 2, so the read has a partial sector at both ends.
    Bytes user;
    for (uint64_t p = 2040; p < 4100; p++)
        user.push_back(runtime_fixture::stock_user_byte(p));
    std::string digest;
    std::string error;
    ASSERT_TRUE(sha256_disc_range(cwd.dir() / "stock.chd", ModPatchTarget::disc_user, 2040, user.size(), digest,
                                  &error))
        << error;
    EXPECT_EQ(digest, runtime_fixture::sha256_hex(user));
    // Raw bytes 2300 to 2399 cross the sector end at 2352: 52 come from sector 0 and 48 from
    // sector 1.
    ASSERT_TRUE(sha256_disc_range(cwd.dir() / "stock.chd", ModPatchTarget::disc_raw, 2300, 100, digest, &error));
    EXPECT_EQ(digest, runtime_fixture::sha256_hex(Bytes(image.begin() + 2300, image.begin() + 2400)));
    // The limit is the size of the track data, which equals stock.bin, and not that of the
    // compressed file.
    EXPECT_FALSE(
        sha256_disc_range(cwd.dir() / "stock.chd", ModPatchTarget::disc_raw, image.size() - 1, 2, digest, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock CHD");
}

}  // namespace
