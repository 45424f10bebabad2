// Derived discs: built once by the xdelta3 decoder from the stock image and
// the package's delta, checked by size and digest, cached under the plan's
// fingerprint in mods/cache, and the cache kept within its bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fsync_watch.h"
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

// Used both to decide whether the tests can run and as the decoder handed to the runtime through
// KORVANE_XDELTA3.
constexpr const char *kDecoder = "/usr/bin/xdelta3";

class DerivedDisc : public runtime_fixture::ModRuntimeTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running. The whole fixture depends on the
        // tool, because make_package() uses xdelta3 to create the delta as well.
        if (!fs::is_regular_file(kDecoder))
            GTEST_SKIP() << "the xdelta3 decoder is not installed";
    }

    // stock.bin with a cue naming it "-stock.bin" (an option-like name), the
    // modded image, its delta, and a legacy package "conv" that derives it,
    // enabled. `declared_size` and `patch_digest` replace the true values.
    void make_package(uint64_t declared_size = 0, const std::string &patch_digest = "")
    {
        stock_ = runtime_fixture::stock_image(24);
        zip_fixture::write_bytes("-stock.bin", stock_);
        manifest_fixture::write_file("stock.cue", "FILE \"-stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
        modded_ = stock_;
        // XOR with a nonzero value changes every byte it touches, so the 4000 bytes from 5000 to
        // 8999 all differ from the stock image.
        for (size_t i = 5000; i < 9000; i++)
            modded_[i] ^= 0x5A;
        // One more raw sector makes the output longer than its source: 25 * 2352 = 58800 bytes
        // against 56448.
        modded_.resize(modded_.size() + 2352, 0x11);
        zip_fixture::write_bytes("mod.bin", modded_);
        const fs::path package = mods() / "installed" / "conv" / "1.0.0";
        // The encoder writes its delta straight into the package folder, so the folder has to
        // exist before it runs.
        fs::create_directories(package);
        // The "./" keeps the encoder from reading "-stock.bin" as an option. The runtime gets the
        // bare name from the cue and has to cope with it by itself.
        ASSERT_TRUE(zip_fixture::run("xdelta3 -e -f -s ./-stock.bin mod.bin '" + (package / "d.vcdiff").string() +
                                     "'"));
        // A size of 0 means the true one. The output digest further down has no such override, so
        // a test can falsify the size or the patch digest but not the output's hash.
        const std::string size = std::to_string(declared_size ? declared_size : modded_.size());
        // The manifest is written after the delta because it quotes the delta's digest, and before
        // open() so that the package is found.
        put("conv", runtime_fixture::manifest("conv", "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                                                          (patch_digest.empty() ? manifest_fixture::sha256sum_of(
                                                                                      (package / "d.vcdiff").string())
                                                                                : patch_digest) +
                                                          "\"\noutput_size = " + size + "\noutput_sha256 = \"" +
                                                          manifest_fixture::sha256sum_of("mod.bin") + "\"\n"));
        ASSERT_TRUE(open());
        std::string error;
        ASSERT_TRUE(mod_runtime_state().manager.set_enabled("conv", true, &error)) << error;
    }

    fs::path cache() const { return mods() / "cache"; }
    // Lists whatever lies in the cache folder, finished discs included, as names joined by spaces;
    // an empty string means nothing was left there.
    std::string temporaries() const { return store_fixture::entries_at_depth(cache(), 1); }

    // make_package() has to return void for its ASSERT macros to compile, so the images are handed
    // to the tests through these members.
    Bytes stock_;
    Bytes modded_;
};

TEST_F(DerivedDisc, BuildsOnceThenBootsTheVerifiedCacheWithoutTheDecoder)
{
    make_package();
    // The variable is changed between commits of one test, so each commit has to see its current
    // value.
    setenv("KORVANE_XDELTA3", kDecoder, 1);
    testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    // The plan's fingerprint is the file name, so a changed plan looks for a different file and
    // cannot pick up this disc.
    const fs::path cached = cache() / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(out, "korvane: building derived disc for conv...\nkorvane: cached derived disc " + cached.string() +
                       "\n");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
    EXPECT_EQ(manifest_fixture::sha256sum_of(cached.string()), manifest_fixture::sha256sum_of("mod.bin"));
    // The finished disc is the single entry, so the decoder's temporary file was renamed or
    // removed.
    EXPECT_EQ(temporaries(), cached.filename().string());

    // The decoder gone: the cache is found and checked, nothing is built.
    setenv("KORVANE_XDELTA3", (cwd_.dir() / "no-decoder").c_str(), 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    // The silence shows that no build was started; a build would have printed its first line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);

    // A cache file of the right size but other bytes is never booted.
    Bytes damaged = modded_;
    // Flipping one bit leaves the size right, so the digest is the one check that can notice.
    damaged[100] ^= 1;
    zip_fixture::write_bytes(cached, damaged);
    EXPECT_FALSE(commit(cwd_.dir() / "stock.cue", &error));
    // The complaint about the missing decoder proves that the damaged file was rejected and a
    // rebuild attempted.
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                         (cwd_.dir() / "no-decoder").string());
    setenv("KORVANE_XDELTA3", kDecoder, 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("building derived disc"), std::string::npos);
    // The rebuild replaces the damaged file under the same name, as the plan and its fingerprint
    // have not changed.
    EXPECT_EQ(zip_fixture::read_bytes(cached), modded_);

    // A commit that fails later keeps the plan and the disc it boots.
    std::string other = runtime_fixture::manifest("other", runtime_fixture::enabled_feature());
    // Both names have 10 characters, so the replacement changes just the target. The package is
    // enabled by its own manifest but made for another game, which makes the next commit fail.
    other.replace(other.find("SLUS-00001"), 10, "SLUS-99999");
    put("other", other);
    // The package was written after open(), so the manager has to scan again to see it.
    ASSERT_TRUE(mod_runtime_state().manager.scan(&error)) << error;
    // Read before the failing commit, so the comparison below is with the plan that was in force.
    const std::string fingerprint = mod_runtime_fingerprint();
    EXPECT_FALSE(commit(cwd_.dir() / "stock.cue", &error));
    EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);
}

// The decoder's output reaches the disk before its cache name does: the
// temporary is synced while it still has its own name, and the cache folder
// after the rename, so a crash never leaves a cached disc of the right name
// with its data missing.
TEST_F(DerivedDisc, TheBuiltDiscIsOnTheDiskBeforeItsNameIs)
{
    make_package();
    setenv("KORVANE_XDELTA3", kDecoder, 1);
    // Forgets the syncs made while the package was set up, leaving those of the commit.
    fsync_watch::clear();
    testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    testing::internal::GetCapturedStdout();
    // The ending after ".tmp." is not known to the test, so the file is recognised by the start of
    // its path.
    const std::string temp = (cache() / (mod_runtime_fingerprint() + ".tmp.")).string();
    const std::vector<std::string> synced = fsync_watch::synced();
    // The list's size serves as "not found", since no index can reach it.
    size_t data_at = synced.size(), folder_at = synced.size();
    for (size_t i = 0; i < synced.size(); i++) {
        // rfind with position 0 tests whether the path starts with the temporary's name; the first
        // such sync is kept.
        if (data_at == synced.size() && synced[i].rfind(temp, 0) == 0)
            data_at = i;
        // A folder sync counts only after the data sync. For the order folder, temporary, folder,
        // data_at becomes 1 and folder_at 2; the folder sync at index 0 is passed over.
        if (data_at < i && synced[i] == cache().string())
            folder_at = i;
    }
    EXPECT_LT(data_at, synced.size()) << "the decoder's file was never synced under its temporary name";
    EXPECT_LT(folder_at, synced.size()) << "the cache folder was not synced after the rename";
}

TEST_F(DerivedDisc, AFailingDecoderOrAnOversizedOutputLeavesNoFileBehind)
{
    // Declares 56448 bytes while the delta produces 58800, so even the working decoder overshoots.
    // The other two cases fail before the size matters.
    make_package(static_cast<uint64_t>(24) * 2352);  // the delta writes one sector more
    struct Case {
        const char *label;
        std::string decoder;
    } cases[] = {
        {"decoder exits 1", "/bin/false"},
        {"decoder cannot be executed: the child ends with 127", (cwd_.dir() / "not-a-program").string()},
        {"output past the declared size", kDecoder},
    };
    // The table holds just the path, so the file can be written afterwards as long as it exists
    // before the loop.
    manifest_fixture::write_file("not-a-program", "plain text\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        setenv("KORVANE_XDELTA3", c.decoder.c_str(), 1);
        testing::internal::CaptureStdout();
        std::string error;
        EXPECT_FALSE(commit(cwd_.dir() / "stock.cue", &error));
        testing::internal::GetCapturedStdout();
        // The three causes end in the same message, so the trace label is what tells a failing
        // case apart.
        EXPECT_EQ(error, "trusted xdelta3 decoder failed");
        // Checked for each case, so a leftover of one decoder is not hidden by the next.
        EXPECT_EQ(temporaries(), "");
        // No commit has succeeded in this test, so there is no earlier disc to fall back on, and
        // the selection is not saved either.
        EXPECT_EQ(mod_runtime_effective_disc_path(), fs::path());
        EXPECT_FALSE(fs::exists(mods() / "state.toml"));
    }
}

TEST_F(DerivedDisc, AWrongPatchDigestStopsBeforeTheDecoder)
{
    // The size stays true and the digest is well formed but wrong, so the patch check is the one
    // that fails.
    make_package(0, std::string(64, 'a'));
    setenv("KORVANE_XDELTA3", kDecoder, 1);
    std::string error;
    EXPECT_FALSE(commit(cwd_.dir() / "stock.cue", &error));
    EXPECT_EQ(error, "conv: derived-disc patch checksum failed");
    // The cache folder does not even exist, so the delta was checked before any preparation for a
    // build.
    EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(DerivedDisc, ABuildKeepsTheFourMostRecentlyUsedDiscsAndForeignFiles)
{
    make_package();
    fs::create_directories(cache());
    // Read once, so the ages below lie exactly one hour apart.
    const auto now = fs::file_time_type::clock::now();
    for (int age = 1; age <= 5; age++) {
        // 63 zeros and a digit give 64 characters, the length of a fingerprint, so the files pass
        // for cached discs. The digit is also the age in hours: 1 is the newest and 5 the oldest.
        const fs::path old = cache() / (std::string(63, '0') + std::to_string(age) + ".bin");
        zip_fixture::write_bytes(old, Bytes(10, 1));
        // Set after writing, because the write itself would make the file new again.
        fs::last_write_time(old, now - std::chrono::hours(age));
    }
    zip_fixture::write_bytes(cache() / "notes.txt", Bytes(3, 2));
    // The two temporaries differ in age: this one is set back two hours and counts as stale, while
    // the other keeps its fresh time and must stay.
    zip_fixture::write_bytes(cache() / (std::string(64, 'f') + ".tmp.1"), Bytes(3, 2));
    fs::last_write_time(cache() / (std::string(64, 'f') + ".tmp.1"), now - std::chrono::hours(2));
    zip_fixture::write_bytes(cache() / (std::string(64, 'e') + ".tmp.2"), Bytes(3, 2));

    setenv("KORVANE_XDELTA3", kDecoder, 1);
    testing::internal::CaptureStdout();
    std::string error;
    ASSERT_TRUE(commit(cwd_.dir() / "stock.cue", &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string zeros(63, '0');
    // The new disc counts towards the four, which leaves room for the ones aged 1, 2 and 3 hours.
    // The text file and the fresh temporary are outside that count.
    EXPECT_EQ(temporaries(), zeros + "1.bin " + zeros + "2.bin " + zeros + "3.bin " + mod_runtime_fingerprint() +
                                 ".bin " + std::string(64, 'e') + ".tmp.2 notes.txt");
    // One line per deletion: the two oldest discs and the stale temporary.
    const std::string removed = "korvane: removed old derived-disc cache file ";
    for (const std::string &name : {zeros + "4.bin", zeros + "5.bin", std::string(64, 'f') + ".tmp.1"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(out.find(removed + (cache() / name).string() + "\n"), std::string::npos);
    }
    size_t lines = 0;
    // Each search starts one character after the last match, so every removal line is counted
    // once. A total of 3, with the three names found above, rules out a further deletion being
    // reported.
    for (size_t at = out.find(removed); at != std::string::npos; at = out.find(removed, at + 1))
        lines++;
    EXPECT_EQ(lines, 3u);
}

}  // namespace
