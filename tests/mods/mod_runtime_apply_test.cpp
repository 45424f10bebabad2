// The committed plan reaching the game: main-executable writes guarded and
// applied all or nothing at the entry point, checked again after state
// loads, and disc writes and overlays patched into CD sectors as they are
// read, until the first failed disc guard.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "mods/disc_sector_patch.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "runtime_fixture.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;
using runtime_fixture::Bytes;
using runtime_fixture::enabled_feature;
using runtime_fixture::manifest;

// Both byte strings are hex text, two digits per byte. The buffer holds 255 characters plus the
// terminator and snprintf cuts the rest, so callers must keep the strings short or the table would
// lose its closing quote.
std::string main_patch(uint32_t address, const char *expected, const char *replace)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x%08X\nexpected = \"%s\"\n"
                  "replace = \"%s\"\n",
                  address, expected, replace);
    return text;
}

uint8_t *ram(uint32_t address)
{
    // The mask keeps the offset within 2 MiB of RAM, so kseg0 and kseg1 forms reach the same byte:
    // 0x80010100 and 0xA0010100 both give offset 0x10100.
    return memory_get_ram_ptr() + (address & 0x1FFFFFu);
}

class ModRuntimeEntry : public runtime_fixture::ModRuntimeTest {
protected:
    // Two writes of the game's code: 0x80010100 and 0x80010200, RAM holding
    // their stock bytes.
    void commit_two_writes()
    {
        put("code", manifest("code", enabled_feature() + main_patch(0x80010100u, "01020304", "a1a2a3a4") +
                                         main_patch(0x80010200u, "05060708", "b5b6b7b8")));
        ASSERT_TRUE(open());
        std::string error;
        ASSERT_TRUE(commit({}, &error)) << error;
        // The guards compare RAM with the expected bytes at the entry point, not at commit, so the
        // stock code must be in place before a test dispatches.
        std::memcpy(ram(0x80010100u), "\x01\x02\x03\x04", 4);
        std::memcpy(ram(0x80010200u), "\x05\x06\x07\x08", 4);
    }
    std::string fingerprint() const { return mod_runtime_fingerprint(); }
    // Both writes must be present. A false result also covers a half-applied plan, so a test that
    // must prove neither was written has to compare RAM itself.
    static bool applied() { return std::memcmp(ram(0x80010100u), "\xa1\xa2\xa3\xa4", 4) == 0 &&
                                   std::memcmp(ram(0x80010200u), "\xb5\xb6\xb7\xb8", 4) == 0; }
};

// The first write's guard would pass and the second fails at its third byte, 0x80010200 + 2, the
// address in the message. Guards must therefore all be checked before the first byte is written.
TEST_F(ModRuntimeEntry, OneWrongByteInTheSecondWriteAppliesNeither)
{
    commit_two_writes();
    ram(0x80010200u)[2] = 0xEE;
    // Taken after the damaged byte is set, so the comparison covers all of RAM and would reveal
    // the first write had it been applied.
    const Bytes before(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvane: mod plan " + fingerprint() +
                  " rejected at 0x80010202 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(Bytes(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE), before);

    // Decided once: fixing RAM afterwards does not bring the plan back.
    ram(0x80010200u)[2] = 0x07;
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_FALSE(applied());
}

TEST_F(ModRuntimeEntry, TheKseg1EntryDecidesLikeKseg0AndOtherPcsDoNothing)
{
    commit_two_writes();
    // The dirty bitmap must start clean, or the last check would prove nothing. Both writes lie at
    // offsets 0x10100 and 0x10200, which share the 4 KiB page 0x10, hence bit 16 of word 0.
    ASSERT_EQ(dirty_ram_get_bitmap_word(0), 0u);
    mod_runtime_on_dispatch(0x80010004u);
    mod_runtime_on_dispatch(0x00010100u);
    EXPECT_FALSE(applied());
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0xA0010000u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: applied mod plan " + fingerprint() + "\n");
    EXPECT_TRUE(applied());
    // Translated code over the changed bytes is no longer trusted: page 0x10.
    EXPECT_EQ(dirty_ram_get_bitmap_word(0) & (1u << 0x10), 1u << 0x10);
}

TEST_F(ModRuntimeEntry, AStateSavedWithThePlanBeforeTheEntryPassesThroughTheOwnedBytesOnce)
{
    commit_two_writes();
    std::memcpy(ram(0x80010200u), "\xb5\xb6\xb7\xb8", 4);  // saved with the second write applied
    testing::internal::CaptureStdout();
    // One range holds stock bytes and the other the replacement. Both are acceptable to the guard
    // after a load, so the plan is completed instead of rejected. The load counts as the decision,
    // and the following dispatch must add no second message to the captured output.
    mod_runtime_on_savestate_loaded();
    mod_runtime_on_dispatch(0x80010000u);  // decided by the load: nothing more
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane: reapplied mod plan " + fingerprint() + " after savestate restore\n");
    EXPECT_TRUE(applied());
}

TEST_F(ModRuntimeEntry, AReloadOfAnAppliedPlanIsGuardedAndARejectedPlanStaysUnapplied)
{
    commit_two_writes();
    // Captured only to keep the ordinary "applied" line out of the test output; the result is
    // checked through RAM.
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0x80010000u);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(applied());

    // A state saved with the plan applied passes through the owned bytes.
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane: reapplied mod plan " + fingerprint() + " after savestate restore\n");
    EXPECT_TRUE(applied());

    // A state of another program in RAM: neither stock nor the plan's bytes.
    ram(0x80010101u)[0] = 0x99;
    testing::internal::CaptureStderr();
    // The first range now reads a1 99 a3 a4. Its second byte is neither the stock 02 nor the
    // planned a2, so the message names 0x80010101.
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvane: mod plan " + fingerprint() +
                  " rejected after savestate restore at 0x80010101 (expected-byte guard failed)\n");
    // A rejection after a load leaves RAM as the state brought it: the plan's a1 is not rolled
    // back to 01, and the foreign 99 is not overwritten.
    EXPECT_EQ(ram(0x80010100u)[0], 0xA1);
    EXPECT_EQ(ram(0x80010101u)[0], 0x99);

    // Rejected at the entry point: a later load writes nothing.
    std::string error;
    ASSERT_TRUE(commit({}, &error)) << error;
    std::memcpy(ram(0x80010100u), "\x01\x02\x03\x04", 4);
    // The third byte is 00 where the guard expects 07, so the entry point rejects the plan. RAM is
    // repaired before the load, which means only the remembered rejection can keep the bytes
    // stock.
    std::memcpy(ram(0x80010200u), "\x05\x06\x00\x08", 4);
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(0x80010000u);
    testing::internal::GetCapturedStderr();
    std::memcpy(ram(0x80010200u), "\x05\x06\x07\x08", 4);
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(std::memcmp(ram(0x80010100u), "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(std::memcmp(ram(0x80010200u), "\x05\x06\x07\x08", 4), 0);
}

// Sectors 0-15 of the stock image: Form 2 where LBA % 4 == 3.
class ModRuntimeSectors : public runtime_fixture::ModRuntimeTest {
protected:
    void SetUp() override { stock_ = runtime_fixture::stock_image(16); }

    // Commits and, unless told otherwise, arms the sector patches as start-up
    // does after the disc identity checks.
    void commit_tables(const std::string &tables, const std::string &target_keys = "", bool arm = true)
    {
        // The file on disk and stock_ are the same 16-sector image. Tests take expected bytes from
        // stock_ while the commit works on the file, so the two lengths must stay equal; the
        // overlay tests also pin the image's hash through target_keys.
        write_stock(16);
        put("disc", manifest("disc", enabled_feature() + tables, target_keys));
        ASSERT_TRUE(open());
        std::string error;
        ASSERT_TRUE(commit(cwd_.dir() / "stock.bin", &error)) << error;
        if (arm)
            mod_runtime_enable_disc_patches();
    }
    // The offset counts in the target's own space: 2352 bytes per sector for disc_raw and 2048 for
    // disc_user. Byte 10 of sector 2 is therefore 4714 in the first and 4106 in the second.
    std::string disc_patch(const char *target, uint64_t offset, const Bytes &expected, const char *replace) const
    {
        std::string hex;
        for (uint8_t byte : expected) {
            // Room for two hex digits and the terminator snprintf adds.
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        return std::string("[[patch]]\nfeature = \"f\"\ntarget = \"") + target + "\"\noffset = " +
               std::to_string(offset) + "\nexpected = \"" + hex + "\"\nreplace = \"" + replace + "\"\n";
    }
    Bytes raw_sector(uint32_t lba) const
    {
        return Bytes(stock_.begin() + lba * 2352, stock_.begin() + (lba + 1) * 2352);
    }
    // Passes a copy to the patcher, with 1 marking a raw read, so stock_ stays unpatched and can
    // serve as the reference for later reads.
    Bytes read_raw(uint32_t lba) const
    {
        Bytes sector = raw_sector(lba);
        mod_runtime_patch_disc_sector(lba, 1, sector.data(), sector.size());
        return sector;
    }
    Bytes read_user(uint32_t lba) const
    {
        const Bytes raw = raw_sector(lba);
        // In a Mode 2 sector the user data starts after 12 sync, 4 header and 8 subheader bytes,
        // hence 24. Form 2 sectors are cut to the same 2048 bytes here.
        Bytes sector(raw.begin() + 24, raw.begin() + 24 + 2048);
        mod_runtime_patch_disc_sector(lba, 0, sector.data(), sector.size());
        return sector;
    }

    Bytes stock_;
};

TEST_F(ModRuntimeSectors, SectorsReadBeforeStartUpArmsThePatchesComeUnpatched)
{
    // The last argument leaves the patches unarmed after a successful commit, so the first read
    // shows that committing alone changes no sector.
    commit_tables(disc_patch("disc_raw", 2 * 2352 + 40, {stock_[2 * 2352 + 40]}, "aa"), "", false);
    EXPECT_EQ(read_raw(2), raw_sector(2));
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(read_raw(2)[40], 0xAA);
}

TEST_F(ModRuntimeSectors, Form1RawReadsTakeRawThenUserPatchesAndForm2OnlyRaw)
{
    const uint32_t form1 = 2, form2 = 3;
    ASSERT_TRUE(runtime_fixture::is_form2(form2) && !runtime_fixture::is_form2(form1));
    std::string tables;
    for (uint32_t lba : {form1, form2}) {
        // Raw byte 2340 lies beyond the user data, which ends at 24 + 2048 = 2072, so the raw and
        // user patches cannot overlap and each result can be traced to its own patch.
        tables += disc_patch("disc_raw", lba * 2352 + 2340, {stock_[lba * 2352 + 2340]}, "aa");
        tables += disc_patch("disc_user", lba * 2048 + 10, {runtime_fixture::stock_user_byte(lba * 2048 + 10)},
                             "bb");
    }
    commit_tables(tables);

    const Bytes f1 = read_raw(form1);
    EXPECT_EQ(f1[2340], 0xAA);
    EXPECT_EQ(f1[24 + 10], 0xBB);
    const Bytes f2 = read_raw(form2);
    EXPECT_EQ(f2[2340], 0xAA);
    // A raw read of a Form 2 sector skips disc_user patches. The plan does hold one for this
    // sector, as the 2048-byte read below shows.
    EXPECT_EQ(f2[24 + 10], raw_sector(form2)[24 + 10]);
    EXPECT_EQ(read_user(form2)[10], 0xBB);  // a user-data read of the same sector
    // User byte 10 sits at raw byte 24 + 10 = 34. Comparing whole sectors also catches stray
    // changes, for instance to the checksum area.
    Bytes f1_expected = raw_sector(form1);
    f1_expected[2340] = 0xAA;
    f1_expected[34] = 0xBB;
    EXPECT_EQ(f1, f1_expected);  // nothing else changed
}

TEST_F(ModRuntimeSectors, AnOverlayOverSectors10To12PatchesOnlyItsSliceOfEach)
{
    const Bytes payload(2 * 2048 + 100, 0x5C);
    const fs::path folder = cwd_.dir() / "mods" / "installed" / "disc" / "1.0.0";
    // The payload must be in the package's version folder before the commit, because the manifest
    // names ov.bin relative to it and gives its hash.
    fs::create_directories(folder);
    zip_fixture::write_bytes(folder / "ov.bin", payload);
    commit_tables("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(10 * 2048 + 1000) +
                      "\nfile = \"ov.bin\"\nsha256 = \"" + runtime_fixture::sha256_hex(payload) + "\"\n",
                  "disc_sha256 = \"" + runtime_fixture::sha256_hex(stock_) + "\"\n");
    // The payload is 4196 bytes long and starts at byte 1000 of sector 10. That sector takes 1048
    // bytes, sector 11 takes 2048, and sector 12 gets the remaining 1100, which is 2048 + 100 -
    // 1048. Sectors 9 and 13 have empty slices to catch an index reaching one sector too far.
    struct Case {
        uint32_t lba;
        size_t from, to;  // the slice of the sector's user data
    } cases[] = {{9, 0, 0}, {10, 1000, 2048}, {11, 0, 2048}, {12, 0, 2048 + 100 - 1048}, {13, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lba);
        const Bytes user = read_user(c.lba);
        for (size_t i = 0; i < 2048; i++) {
            const bool inside = i >= c.from && i < c.to;
            ASSERT_EQ(user[i], inside ? 0x5C : runtime_fixture::stock_user_byte(c.lba * 2048ull + i)) << i;
        }
    }
}

TEST_F(ModRuntimeSectors, OneFailedDiscGuardLeavesThatSectorAndEveryLaterOneUnpatched)
{
    const Bytes payload(16, 0x3D);
    const fs::path folder = cwd_.dir() / "mods" / "installed" / "disc" / "1.0.0";
    fs::create_directories(folder);
    zip_fixture::write_bytes(folder / "ov.bin", payload);
    // The first patch expects bytes the stock sector does not have, and the second has a correct
    // guard. Both sit in sector 4, so returning it fully stock shows that a sector is patched as a
    // whole or not at all.
    commit_tables(disc_patch("disc_raw", 4 * 2352 + 100, {0x00, 0x00}, "1111") +
                      disc_patch("disc_raw", 4 * 2352 + 200, {stock_[4 * 2352 + 200]}, "22") +
                      "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(6 * 2352) +
                      "\nfile = \"ov.bin\"\nsha256 = \"" + runtime_fixture::sha256_hex(payload) + "\"\n",
                  "disc_sha256 = \"" + runtime_fixture::sha256_hex(stock_) + "\"\n");
    // This read has to come before the failing one: it proves that the overlay works, so the stock
    // bytes returned for sector 6 at the end can only come from the failure in sector 4.
    EXPECT_EQ(read_raw(6)[0], 0x3D);  // armed: the overlay reaches the sector
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_raw(4), raw_sector(4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvane: disc mod plan " + mod_runtime_fingerprint() +
                  " rejected at LBA 4+100 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_EQ(read_raw(6), raw_sector(6));
}

}  // namespace
