// The mod runtime's commit and netplay clear: all or nothing, the disc
// hashed once per path, the selection saved, the sector maps of the plan.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <optional>
#include <string>

#include "config/atomic_file.h"
#include "manifest_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "runtime_fixture.h"
#include "store_fixture.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvaneV4;
using runtime_fixture::Bytes;
using runtime_fixture::enabled_feature;
using runtime_fixture::manifest;

class ModRuntimeCommit : public runtime_fixture::ModRuntimeTest {
protected:
    // A package whose feature writes one disc_raw byte in sector 2.
    void put_disc_writer(const std::string &id)
    {
        // Three sectors are enough to look up a byte of sector 2, provided the stock image's bytes
        // do not depend on its length. The offset is 2 * 2352 + 30 = 4734.
        put(id, manifest(id, enabled_feature() + "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = " +
                                 std::to_string(2 * 2352 + 30) + "\nexpected = \"" +
                                 hex(runtime_fixture::stock_image(3)[2 * 2352 + 30]) + "\"\nreplace = \"00\"\n"));
    }
    static std::string hex(uint8_t byte)
    {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        return text;
    }
    // A feature-style overlay of `size` bytes at disc_user `offset`.
    void put_overlay(const std::string &id, uint64_t offset, size_t size, const std::string &expected_sha256 = "")
    {
        // Writes the payload before the manifest that carries its hash. The manifest also pins the
        // hash of an 8-sector image, so a test using this helper has to call write_stock(8).
        const fs::path folder = mods() / "installed" / id / "1.0.0";
        const Bytes payload(size, 0x77);
        fs::create_directories(folder);
        zip_fixture::write_bytes(folder / "ov.bin", payload);
        put(id, manifest(id,
                         enabled_feature() + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
                             std::to_string(offset) + "\nfile = \"ov.bin\"\nsha256 = \"" +
                             runtime_fixture::sha256_hex(payload) + "\"\nexpected_sha256 = \"" + expected_sha256 +
                             "\"\n",
                         "disc_sha256 = \"" + runtime_fixture::sha256_hex(runtime_fixture::stock_image(8)) + "\"\n"));
    }
};

// A commit with no usable mod runtime still returns true, so the game can start without mods. It
// clears the caller's stale error, while the reason for a failed initialisation stays in
// last_error.
TEST_F(ModRuntimeCommit, WithoutInitialisationCommitsNothingAndKeepsWhyForTheLauncher)
{
    write_stock(8);
    std::string error = "stale";
    EXPECT_TRUE(commit(cwd_.dir() / "stock.bin", &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(mod_runtime_effective_disc_path(), fs::path());
    EXPECT_EQ(mod_runtime_fingerprint(), "");

    // The table header is not closed, so the file is not valid TOML and initialisation fails.
    manifest_fixture::write_file("mods/state.toml", "format_version = 2\n[packages\n");
    std::string init_error;
    ASSERT_FALSE(mod_runtime_initialize(mods(), "SLUS-00001", 0, {}, init_error));
    EXPECT_TRUE(commit(cwd_.dir() / "stock.bin", &error));
    EXPECT_EQ(mod_runtime_state().last_error, init_error);
    // The unreadable file must survive byte for byte: a commit that saved its empty selection here
    // would destroy choices the user could still repair by hand.
    EXPECT_EQ(zip_fixture::read_bytes("mods/state.toml"), zip_fixture::bytes_of("format_version = 2\n[packages\n"));
    EXPECT_TRUE(mod_runtime_state().disc_sha256.empty());
}

TEST_F(ModRuntimeCommit, HashesTheExecutableAndEachDiscPathOnce)
{
    const fs::path stock = write_stock(8);
    zip_fixture::write_bytes("game.exe", Bytes(100, 3));
    ASSERT_TRUE(open(cwd_.dir() / "game.exe"));
    EXPECT_EQ(mod_runtime_state().exe_sha256, manifest_fixture::sha256sum_of("game.exe"));
    std::string error;
    ASSERT_TRUE(commit(stock, &error)) << error;
    const std::string first = manifest_fixture::sha256sum_of("stock.bin");
    EXPECT_EQ(mod_runtime_state().disc_sha256, first);

    // The file's contents change but its path does not, so the old hash is expected to stay. This
    // is how the test tells a remembered hash from a fresh one.
    zip_fixture::write_bytes(stock, runtime_fixture::stock_image(9));
    ASSERT_TRUE(commit(stock, &error)) << error;
    EXPECT_EQ(mod_runtime_state().disc_sha256, first);  // same path: not hashed again
    // The cue sheet is a different path, so hashing runs again and reads the track file, which now
    // holds nine sectors.
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    EXPECT_EQ(mod_runtime_state().disc_sha256, manifest_fixture::sha256sum_of("stock.bin"));
    // A missing disc does not fail the commit. The hash becomes empty instead of keeping the
    // previous disc's value, and the new path is still recorded.
    ASSERT_TRUE(commit(cwd_.dir() / "gone.bin", &error)) << error;
    EXPECT_EQ(mod_runtime_state().disc_sha256, "");
    EXPECT_EQ(mod_runtime_state().disc_path, cwd_.dir() / "gone.bin");
}

TEST_F(ModRuntimeCommit, SavesTheSelectionWhenThereIsOneOrAStateFileToReplace)
{
    const fs::path stock = write_stock(8);
    put_disc_writer("alpha");
    ASSERT_TRUE(open());
    std::string error;
    ASSERT_TRUE(commit(stock, &error)) << error;
    EXPECT_FALSE(fs::exists(mods() / "state.toml"));  // nothing chosen: nothing written

    // Switching a feature off is a choice as well, so it is enough to make the next commit write
    // the file.
    ASSERT_TRUE(mod_runtime_state().manager.set_feature_enabled("alpha", "f", false, &error)) << error;
    ASSERT_TRUE(commit(stock, &error)) << error;
    bool unreadable = false;
    const std::optional<std::string> saved = read_whole_file(mods() / "state.toml", unreadable, 1 << 20);
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->find("alpha"), std::string::npos);

    // With the selections emptied the file must still be rewritten, because it exists. If the
    // commit skipped it as in the first step, the old entry for alpha would come back at the next
    // start.
    mod_runtime_state().manager.selections.clear();
    ASSERT_TRUE(commit(stock, &error)) << error;
    ASSERT_TRUE(read_whole_file(mods() / "state.toml", unreadable, 1 << 20).has_value());
    EXPECT_EQ(read_whole_file(mods() / "state.toml", unreadable, 1 << 20)->find("alpha"), std::string::npos);
}

// A legacy package with an option, enabled with a chosen value.
const char kLegacyOption[] =
    "[[option]]\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\ndefault = 1\nmin = 0\nmax = 9\n";

// Each open stands for a new run that reads the selection back, and each commit saves it again. An
// entry for a package that the scan does not find must pass through both steps, or the first run
// without it would erase the user's value.
TEST_F(ModRuntimeCommit, ALegacyPackageAwayForOneRunComesBackEnabledWithItsValues)
{
    const fs::path stock = write_stock(8);
    put("alpha", manifest("alpha", kLegacyOption));
    ASSERT_TRUE(open());
    std::string error;
    ASSERT_TRUE(mod_runtime_state().manager.set_enabled("alpha", true, &error)) << error;
    ASSERT_TRUE(mod_runtime_state().manager.set_option("alpha", "level", "7", &error)) << error;
    ASSERT_TRUE(commit(stock, &error)) << error;

    // One run with the manifest unreadable (the scan sets it aside), and one
    // with the package folder gone, each committing the selection.
    put("alpha", "format_version = [\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("korvane: mod manifest ignored: "), std::string::npos);
    ASSERT_TRUE(commit(stock, &error)) << error;
    // The folder moves away with its broken manifest still inside, so a good one has to be written
    // after it returns.
    fs::rename(mods() / "installed" / "alpha", cwd_.dir() / "alpha.away");
    ASSERT_TRUE(open());
    ASSERT_TRUE(commit(stock, &error)) << error;

    fs::rename(cwd_.dir() / "alpha.away", mods() / "installed" / "alpha");
    put("alpha", manifest("alpha", kLegacyOption));
    ASSERT_TRUE(open());
    // The lookup throws if the entry was lost, which fails the test before the values are
    // compared.
    const ModSelection &back = mod_runtime_state().manager.selections.at("alpha");
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.values, (std::map<std::string, std::string>{{"level", "7"}}));
}

TEST_F(ModRuntimeCommit, ASelectionThatCannotBeSavedIsUsedFromMemoryAndToldOnce)
{
    // The commit must succeed even though its save fails: the plan lives in memory and only the
    // state file is missing. Nothing is written before the limit applies, so the final check that
    // no state.toml exists covers the failed save.
    const fs::path stock = write_stock(8);
    put_disc_writer("alpha");
    ASSERT_TRUE(open());
    std::string error;
    ASSERT_TRUE(commit(stock, &error)) << error;  // nothing chosen yet: no file
    ASSERT_TRUE(mod_runtime_state().manager.set_feature_enabled("alpha", "f", true, &error)) << error;

    // A full disk: nothing can be written. Standard error goes to a pipe,
    // which the file-size limit does not reach.
    const std::string told = store_fixture::in_child_with_file_limit(0, [&] {
        int err[2];
        if (pipe(err) != 0)
            return std::string("no pipe");
        // Flushes what is already buffered, so that older output does not end up in the pipe and
        // count as a message of the commit.
        std::fflush(stderr);
        dup2(err[1], 2);
        std::string text;
        const bool first = commit(stock, &text);
        // Checked between the two commits, so it shows that the first one already installed the
        // plan and its sector map despite the failed save.
        const bool committed = !mod_runtime_fingerprint().empty() && mod_runtime_state().raw_write_sectors.count(2);
        const bool second = commit(stock, &text);
        std::fflush(stderr);
        // Both write ends, err[1] and its duplicate on descriptor 2, must be closed, or the read
        // loop would wait for more data and not see the end. Reading starts only after both
        // commits, so their output has to fit in the pipe's buffer.
        close(err[1]);
        close(2);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        return std::string(first && second && committed ? "committed\n" : "refused: " + text + "\n") + said;
    });
    // The temporary file's name ends in a part that varies, so the expected text stops just before
    // it and is matched as a prefix.
    const std::string line = "korvane: mod selection not saved, kept for this run only: cannot finish " +
                             (mods() / ".state.toml.tmp.").string();
    EXPECT_EQ(told.rfind("committed\n" + line, 0), 0u) << told;
    EXPECT_NE(told.find(": File too large\n"), std::string::npos) << told;
    // Searches from one character past the start of the first message, so a second message from
    // the repeated commit would be found.
    EXPECT_EQ(told.find("korvane:", told.find(line) + 1), std::string::npos) << "said once: " << told;
    EXPECT_FALSE(fs::exists(mods() / "state.toml"));
}

TEST_F(ModRuntimeCommit, AFailingCommitKeepsTheCommittedPlanAndItsMaps)
{
    const fs::path stock = write_stock(8);
    put_disc_writer("alpha");
    ASSERT_TRUE(open());
    std::string error;
    ASSERT_TRUE(commit(stock, &error)) << error;
    const std::string fingerprint = mod_runtime_fingerprint();
    ASSERT_EQ(fingerprint.size(), 64u);
    ASSERT_EQ(mod_runtime_state().raw_write_sectors.count(2), 1u);

    // Three packages for another game: three errors, one per line.
    for (const char *id : {"b1", "b2", "b3"}) {
        std::string text = manifest(id, enabled_feature());
        // Both game codes are ten characters long; the replacement changes only the target and
        // leaves the rest of the manifest valid.
        text.replace(text.find("SLUS-00001"), 10, "SLUS-99999");
        put(id, text);
    }
    // The manager has to scan again to see packages added after open; without it the commit would
    // resolve the old list and succeed.
    ASSERT_TRUE(mod_runtime_state().manager.scan(&error)) << error;
    EXPECT_FALSE(commit(stock, &error));
    EXPECT_EQ(error, "package does not target this game/image: b1\npackage does not target this game/image: b2\n"
                     "package does not target this game/image: b3");
    EXPECT_EQ(mod_runtime_state().last_error, error);
    // The failed resolution is recorded in last_resolution and last_error, while the fingerprint
    // and sector map still belong to the earlier plan. New results must replace the old ones only
    // after the whole commit has succeeded.
    EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
    EXPECT_EQ(mod_runtime_state().raw_write_sectors.count(2), 1u);
    EXPECT_FALSE(mod_runtime_state().last_resolution.ok);
}

TEST_F(ModRuntimeCommit, IndexesAUserOverlayUnderEverySectorItTouchesAfterCheckingItsStockRange)
{
    const fs::path stock = write_stock(8);
    Bytes stock_range;
    // Covers the same 5000 bytes as the overlay, positions 2000 to 6999 of the user data, so the
    // expected hash matches the stock disc.
    for (uint64_t p = 2000; p < 7000; p++)
        stock_range.push_back(runtime_fixture::stock_user_byte(p));
    put_overlay("ov", 2000, 5000, runtime_fixture::sha256_hex(stock_range));
    ASSERT_TRUE(open());
    std::string error;
    ASSERT_TRUE(commit(stock, &error)) << error;
    const ModSectorIndex &index = mod_runtime_state().user_overlay_sectors;
    // The first byte falls in sector 2000 / 2048 = 0 and the last in 6999 / 2048 = 3, which gives
    // four keys. Taking the end position 7000 as a sector start, or indexing only the first
    // sector, would change the count or the bounds.
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index.begin()->first, 0u);
    EXPECT_EQ(index.rbegin()->first, 3u);
    EXPECT_TRUE(mod_runtime_state().raw_overlay_sectors.empty());
}

TEST_F(ModRuntimeCommit, AStockRangeWithOtherBytesRefusesTheCommit)
{
    const fs::path stock = write_stock(8);
    // A hash of the right length that does not match the stock range, so the manifest is accepted
    // and the refusal comes from comparing the disc's bytes.
    put_overlay("ov", 2000, 5000, std::string(64, '0'));
    ASSERT_TRUE(open());
    std::string error;
    EXPECT_FALSE(commit(stock, &error));
    EXPECT_EQ(error, "ov/f: stock overlay range checksum failed");
    EXPECT_FALSE(fs::exists(mods() / "state.toml"));
    // The overlay must not be indexed before its stock range has passed, or sector reads could
    // find an entry from a refused plan.
    EXPECT_TRUE(mod_runtime_state().user_overlay_sectors.empty());
}

TEST_F(ModRuntimeCommit, TheNetplayClearDropsThePlanAndSpeaksOnlyWhenInitialised)
{
    // Before any initialisation there is nothing to drop: the call succeeds, clears the stale
    // error and prints nothing.
    std::string error = "stale";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error, "");

    const fs::path stock = write_stock(8);
    put_disc_writer("alpha");
    ASSERT_TRUE(open());
    ASSERT_TRUE(commit(stock, &error)) << error;
    // Arms the patches first, so that finding them disabled afterwards shows the clear did it.
    mod_runtime_enable_disc_patches();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(mod_runtime_fingerprint(), "");
    EXPECT_TRUE(mod_runtime_state().raw_write_sectors.empty());
    EXPECT_FALSE(mod_runtime_state().disc_patches_enabled);
    // Only the plan for this session is dropped. The manager keeps its selection, so a later
    // commit can build the plan again.
    EXPECT_TRUE(mod_runtime_state().manager.feature_enabled("alpha", "f"));  // the selection stays
}

}  // namespace
