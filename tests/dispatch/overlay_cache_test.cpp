// The overlay cache scan, ABI preflight, lazy manifest index, the trust
// rules for cache folders and libraries, and how manifests and resident
// markers are read (regular files only, capped, stopping at the first fault).
#include "overlay_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace overlay_test;

namespace {

// Adds list walkers to the shared fixture. The loader links its manifests by index, and a negative
// index ends a list.
class OverlayCacheTest : public OverlayTest {
protected:
    int lazy_in_bucket(uint32_t entry)
    {
        int n = 0;
        for (int li = overlay_lazy_bucket_head(entry); li >= 0; li = overlay_lazy_manifest(li)->next_same_entry)
            n += (overlay_lazy_manifest(li)->function.entry & 0x1FFFFFFFu) == (entry & 0x1FFFFFFFu);
        return n;
    }
    int lazy_in_bundle(int file)
    {
        int n = 0;
        for (int li = overlay_lazy_bundle_head(file); li >= 0; li = overlay_lazy_manifest(li)->next_same_file)
            n++;
        return n;
    }
    // Written into a tier folder once the preflight finds nothing to reject there; the tests look
    // for this exact name.
    fs::path marker(const fs::path &folder) { return folder / ".abi_00000016.ok"; }
};

TEST_F(OverlayCacheTest, AbiPreflightDropsStaleLibraryAndWritesMarkerOnlyWhenClean)
{
    configure();
    const fs::path good = add_leaf_library(gcc, "00100000_1234ABCD.so");
    // The 21 makes this library stale to the preflight; the first one is built with the default
    // value.
    const fs::path twin = add_leaf_library(gcc, "00100000_5678ABCD.so", 21);

    scan_cache_dir();
    EXPECT_EQ(overlay_cache_file_count(), 1);
    EXPECT_GE(overlay_cache_file_find(good.c_str()), 0);
    EXPECT_LT(overlay_cache_file_find(twin.c_str()), 0);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);
    EXPECT_EQ(lazy_in_bucket(0x00100000u), 1);
    // One rejected library is enough to withhold the marker. With it, the next scan would skip the
    // check while the stale file was still there.
    EXPECT_FALSE(fs::exists(marker(gcc)));
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("abi preflight: rejected 1 stale DLL(s), kept 1"),
              std::string::npos)
        << overlay_loader_last_msg();

    // With the stale file gone, the next scan rejects nothing and may write the marker.
    fs::remove(twin);
    scan_cache_dir();
    EXPECT_TRUE(fs::exists(marker(gcc)));
    EXPECT_EQ(overlay_cache_file_count(), 1);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);

    // With the marker in place a stale library is no longer opened by the scan.
    add_leaf_library(gcc, "00100000_9999ABCD.so", 21);
    scan_cache_dir();
    // The late library is stale too but is counted, because the marker spares the folder the
    // preflight.
    EXPECT_EQ(overlay_cache_file_count(), 2);
}

TEST_F(OverlayCacheTest, IndexesEveryFunctionOnceThroughBucketsBundlesAndPages)
{
    configure();
    // Two functions share page 0x100 and the third sits on page 0x101, so the page walk below must
    // find two and not three.
    put_ram_words(0x100000u, leaf_words());
    put_ram_words(0x100010u, leaf_words());
    put_ram_words(0x101000u, leaf_words());
    LibrarySpec spec;
    spec.entries = {0x80100000u, 0x80100010u, 0x80101000u};
    // The second entry is written without its segment bits while its range has them, so the index
    // has to treat both forms as one address.
    const fs::path lib = add_library(gcc, "00100000_00000001.so", spec,
                                     manifest_text({{0x80100000u, ram_crc(0x100000u, 12), {{0x80100000u, 12}}},
                                                    {0x00100010u, ram_crc(0x100010u, 12), {{0x80100010u, 12}}},
                                                    {0x80101000u, ram_crc(0x101000u, 12), {{0x80101000u, 12}}}}));
    // Two near misses of the name pattern, one with an extra suffix and one with a dash for the
    // underscore; the folder scan must still count 1.
    write_text(gcc / "00012000_1234ABCD.so.bak", "x");
    write_text(gcc / "00012000-1234ABCD.so", "x");
    EXPECT_EQ(psx_overlay_posix_scan_cache_dir(gcc.c_str(), nullptr, nullptr), 1);

    // The second pass must give the same counts: a rescan rebuilds the lists, where appending
    // would leave 6 manifests instead of 3.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass ? "rescan" : "first scan");
        scan_cache_dir();
        ASSERT_EQ(overlay_cache_file_count(), 1);
        const OverlayCacheFile *f = overlay_cache_file(0);
        // Region and checksum match the two hexadecimal halves of the file name 00100000_00000001.
        EXPECT_EQ(f->region, 0x00100000u);
        EXPECT_EQ(f->checksum, 1u);
        EXPECT_EQ(f->tier, OVERLAY_TIER_RANK_GCC);
        EXPECT_EQ(f->functions, 3);
        EXPECT_EQ(f->indexed, 3);
        EXPECT_TRUE(f->manifest_ok);
        EXPECT_EQ(overlay_loader_lazy_manifest_count(), 3);
        EXPECT_EQ(lazy_in_bundle(0), 3);
        for (uint32_t e : {0x00100000u, 0x80100010u, 0x00101000u}) {
            EXPECT_EQ(lazy_in_bucket(e), 1) << std::hex << e;
            // The exact-entry test is given the physical address, hence the mask.
            EXPECT_TRUE(overlay_exact_entry_test(e & 0x1FFFFFFFu));
        }
        // This address lies inside the first function's 12 bytes but is no entry point.
        EXPECT_FALSE(overlay_exact_entry_test(0x00100004u));
        // A cursor of -1 starts the walk; each call moves it on, and a negative result ends it.
        int cursor = -1, on_page = 0;
        while (overlay_lazy_page_next(0x100u, &cursor) >= 0)
            on_page++;
        EXPECT_EQ(on_page, 2);
    }
    EXPECT_EQ(std::string(lib.c_str()), overlay_cache_file(0)->path);
}

TEST_F(OverlayCacheTest, MatchVerdictIsCachedUntilThePageGenerationMoves)
{
    configure();
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    scan_cache_dir();
    ASSERT_EQ(overlay_loader_lazy_manifest_count(), 1);
    EXPECT_TRUE(lazy_man_matches(0));
    // Matching also leaves the checksum it computed over the 12 bytes of RAM in this global.
    EXPECT_EQ(g_overlay_last_crc, ram_crc(0x100000u, 12));

    memory_get_ram_ptr()[0x100000u] ^= 1;  // behind the watch's back: verdict stands
    EXPECT_TRUE(lazy_man_matches(0));
    // Page 0x100 holds the function. Raising its generation discards the stored verdict, so the
    // next call reads RAM again and sees the flipped bit.
    overlay_page_gen[0x100u]++;
    EXPECT_FALSE(lazy_man_matches(0));
    // Flipping the same bit again restores the original byte, so only the stored "no" stands
    // between the library and a match.
    memory_get_ram_ptr()[0x100000u] ^= 1;
    EXPECT_FALSE(lazy_man_matches(0));  // unchanged generation keeps "no"
    overlay_page_gen[0x100u]++;
    EXPECT_TRUE(lazy_man_matches(0));
    // Only manifest 0 exists; an index past the end is a plain no.
    EXPECT_FALSE(lazy_man_matches(1));
}

TEST_F(OverlayCacheTest, CachedCrcQueryRecomputesAgainstRam)
{
    configure();
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    scan_cache_dir();
    EXPECT_TRUE(overlay_loader_has_cached_crc(0x00100000u, 0x1234ABCDu));
    // The address is right but the checksum is off by one, so both have to match.
    EXPECT_FALSE(overlay_loader_has_cached_crc(0x00100000u, 0x1234ABCEu));
    // No page generation is raised here, yet the answer changes: unlike the match verdict above,
    // this query reads RAM on every call.
    memory_get_ram_ptr()[0x100004u] ^= 0x10;
    EXPECT_FALSE(overlay_loader_has_cached_crc(0x00100000u, 0x1234ABCDu));
}

TEST_F(OverlayCacheTest, ReportsLibrariesUnderAnotherBuildTag)
{
    configure();
    // A sibling of the folder this build reads, differing only in its tag. Its library must not be
    // indexed, but the message has to name both folders so the mismatch can be understood.
    const fs::path other = gcc.parent_path() / "cg9_00000000_gc00000000_f0";
    fs::create_directories(other);
    add_leaf_library(other, "00100000_1234ABCD.so");
    scan_cache_dir();
    EXPECT_EQ(overlay_cache_file_count(), 0);
    const std::string msg = overlay_loader_last_msg();
    EXPECT_NE(msg.find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg10_e4839529_gc1234abcd_f0 but "
                       "shards exist under gcc/cg9_00000000_gc00000000_f0"),
              std::string::npos)
        << msg;
}

TEST_F(OverlayCacheTest, ResidentMarkerNeedsItsText)
{
    configure();
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    add_leaf_library(tcc, "00100000_2234ABCD.so");
    // The text stands on the second line, so it need not open the file.
    write_text(gcc / "00100000_1234ABCD.resident", "header\nkorvane bios resident shard v1\n");
    write_text(tcc / "00100000_2234ABCD.resident", "something else");
    scan_cache_dir();
    ASSERT_EQ(overlay_cache_file_count(), 2);
    // The GCC folder's file takes index 0 and the TCC one index 1, which the tier check below
    // confirms.
    EXPECT_TRUE(overlay_cache_file(0)->bios_resident);
    EXPECT_EQ(overlay_cache_file(1)->tier, OVERLAY_TIER_RANK_TCC);
    EXPECT_FALSE(overlay_cache_file(1)->bios_resident);
}

// What may stand at a manifest's or a marker's name instead of a regular file
// of sensible size. Each refuses that file alone and the scan goes on: it
// neither follows the link nor blocks on the FIFO or the device.
struct OddFile {
    const char *what;
    // Replaces the file at path (whose good content is text); false when this
    // machine cannot make such a file (a device node needs the right to).
    bool (*make)(const fs::path &path, const std::string &text);
};

// Each maker replaces one file and leaves the rest of the folder alone, so a refusal can be put
// down to that file's kind or size.
const OddFile k_odd_files[] = {
    {"a symbolic link to a good copy",
     [](const fs::path &path, const std::string &text) {
         write_text(path.string() + ".real", text);
         // The target is given by bare name and so resolves within the same folder. The link leads
         // to valid content, which leaves being a link as the only fault.
         fs::create_symlink(path.filename().string() + ".real", path);
         return true;
     }},
    {"a FIFO", [](const fs::path &path, const std::string &) { return mkfifo(path.c_str(), 0600) == 0; }},
    {"a device",
     [](const fs::path &path, const std::string &) {
         // Creating a device node needs privileges, so for an ordinary user this returns false and
         // the case is skipped.
         return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; // a /dev/zero
     }},
    {"a file over the size cap",
     [](const fs::path &path, const std::string &text) {
         // Good text, then comment lines until it passes the cap.
         std::string big = text;
         const std::string comment = "# " + std::string(100, 'c') + "\n";
         // The padding consists of valid comment lines, so size is the only fault; <= makes the
         // text end strictly above the cap.
         while (big.size() <= OVERLAY_MANIFEST_MAX_BYTES)
             big += comment;
         write_text(path, big);
         return true;
     }},
};

TEST_F(OverlayCacheTest, AManifestThatIsNoRegularFileOfSensibleSizeIndexesNothing)
{
    for (const OddFile &odd : k_odd_files) {
        SCOPED_TRACE(odd.what);
        // Every case needs an empty cache and a fresh loader. Pairing TearDown with SetUp by hand
        // leaves the fixture set up, as the framework's own final TearDown expects.
        TearDown();
        SetUp();
        configure();
        const fs::path bad = add_leaf_library(gcc, "00100000_1234ABCD.so");
        // A sound library in the other tier shows whether the scan got past the faulty one.
        const fs::path good = add_leaf_library(tcc, "00100000_2234ABCD.so");
        const fs::path manifest = gcc / "00100000_1234ABCD.ranges";
        // Read before the file is removed, because the makers need the good text.
        const std::string text = read_text(manifest);
        fs::remove(manifest);
        if (!odd.make(manifest, text)) {
            std::printf("skipped: this user cannot make %s here\n", odd.what);
            continue;
        }
        scan_cache_dir();
        ASSERT_EQ(overlay_cache_file_count(), 2);
        const OverlayCacheFile *b = overlay_cache_file(overlay_cache_file_find(bad.c_str()));
        const OverlayCacheFile *g = overlay_cache_file(overlay_cache_file_find(good.c_str()));
        ASSERT_TRUE(b && g);
        // The library stays in the file list, only without functions: its manifest is refused, not
        // the file itself.
        EXPECT_FALSE(b->manifest_ok);
        EXPECT_EQ(b->indexed, 0);
        EXPECT_TRUE(g->manifest_ok) << "the scan went on";
        EXPECT_EQ(g->indexed, 1);
        // Loading it directly by path must fail as well, so the refusal does not depend on the
        // scan alone.
        EXPECT_EQ(load_one_dll(bad.c_str(), nullptr), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find("no/empty manifest "), std::string::npos);
    }
}

TEST_F(OverlayCacheTest, AResidentMarkerCountsOnlyAsARegularFileOfSensibleSize)
{
    for (const OddFile &odd : k_odd_files) {
        SCOPED_TRACE(odd.what);
        TearDown();
        SetUp();
        configure();
        const fs::path lib = add_leaf_library(gcc, "00100000_1234ABCD.so");
        const fs::path marker = gcc / "00100000_1234ABCD.resident";
        std::string text = "korvane bios resident shard v1\n";
        // 31 + 4096 characters already exceed 4 KiB before the maker pads the marker further.
        if (std::string(odd.what).find("size cap") != std::string::npos)
            text += std::string(4096, '#'); // a marker larger than any marker needs to be
        if (!odd.make(marker, text)) {
            std::printf("skipped: this user cannot make %s here\n", odd.what);
            continue;
        }
        scan_cache_dir();
        ASSERT_EQ(overlay_cache_file_count(), 1);
        EXPECT_FALSE(overlay_cache_file(0)->bios_resident);
        // A refused marker costs the library its resident status only; its function is still
        // indexed.
        EXPECT_EQ(overlay_cache_file(0)->indexed, 1) << "the scan went on";
        // Loads libraries flagged as resident, so this one must stay unloaded.
        load_bios_resident_shards();
        EXPECT_FALSE(overlay_library_is_loaded(lib.c_str()));
    }
}

// The manifest reader stops at the first bad byte or over-long line; what
// comes after it is never read (a valid record there does not count), and a
// line of 128 characters before its CR is still fine.
TEST_F(OverlayCacheTest, TheManifestReaderStopsAtTheFirstBadByteOrOverLongLine)
{
    configure();
    put_ram_words(0x100000u, leaf_words());
    const std::string good = manifest_text({{0x80100000u, ram_crc(0x100000u, 12), {{0x80100000u, 12}}}});
    // Each faulty text contains a good record, placed either after the fault or, in the last case,
    // before it. Both orders must yield nothing: a fault discards the whole file, not just the
    // part that follows.
    struct Case {
        const char *what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"as written", good, true},
        {"a comment of 128 characters then CR", "#" + std::string(127, 'x') + "\r\n" + good, true},
        {"a comment of 129 characters", "#" + std::string(128, 'x') + "\n" + good, false},
        {"a byte 0x80 in a comment", std::string("# caf\x80\n") + good, false},
        {"a NUL in a comment", std::string("# a\0b\n", 6) + good, false},
        {"an over-long line with no end", good + std::string(200 << 10, 'x'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_text(tmp / "m.ranges", c.text);
        int count = 0;
        // The result is allocated for the caller, who frees it. A refused file gives null and a
        // count of 0, and free accepts null.
        OverlayManifestFunction *fns = parse_manifest((tmp / "m.ranges").c_str(), &count, nullptr, nullptr, nullptr);
        EXPECT_EQ(fns != nullptr, c.accepted);
        EXPECT_EQ(count, c.accepted ? 1 : 0);
        std::free(fns);
    }
}

TEST_F(OverlayCacheTest, RefusesFoldersAndLibrariesOthersCouldChange)
{
    // Each case spoils one thing in an otherwise good cache: permissions, a symbolic link or the
    // owner, at the root, the tier folder or the library. The message must name that reason.
    struct Case {
        const char *why;
        void (*spoil)(const fs::path &root, const fs::path &tier, const fs::path &lib);
        const char *message;
    } cases[] = {
        {"world-writable cache root",
         [](const fs::path &root, const fs::path &, const fs::path &) { chmod(root.c_str(), 0777); },
         "is writable by group or others"},
        {"group-writable tier folder",
         [](const fs::path &, const fs::path &tier, const fs::path &) { chmod(tier.c_str(), 0775); },
         "is writable by group or others"},
        {"world-writable library",
         [](const fs::path &, const fs::path &, const fs::path &lib) { chmod(lib.c_str(), 0757); },
         "is writable by group or others"},
        {"library is a symbolic link",
         [](const fs::path &, const fs::path &, const fs::path &lib) {
             // The library itself is unchanged and reachable through the link, so being a link is
             // all that can cause the refusal.
             fs::rename(lib, lib.string() + ".real");
             fs::create_symlink(lib.string() + ".real", lib);
         },
         "is a symbolic link"},
        {"tier folder is a symbolic link",
         [](const fs::path &root, const fs::path &tier, const fs::path &) {
             // The real folder now lies outside the cache root, with its contents intact.
             const fs::path elsewhere = root.parent_path() / "elsewhere";
             fs::rename(tier, elsewhere);
             fs::create_directory_symlink(elsewhere, tier);
         },
         "is a symbolic link"},
        {"library owned by someone else",
         [](const fs::path &, const fs::path &, const fs::path &lib) {
             // The ASSERT leaves only this lambda; the checks in the loop still run afterwards.
             ASSERT_EQ(lchown(lib.c_str(), 65534, 65534), 0);
         },
         "is not owned by this user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (std::strstr(c.why, "someone else") && geteuid() != 0)
            continue;  // only root can give a file away
        TearDown();
        SetUp();
        configure();
        const fs::path lib = add_leaf_library(gcc, "00100000_1234ABCD.so");
        // Spoiled after the library is in place and before the first scan, so the loader has no
        // earlier good result to fall back on.
        c.spoil(root, gcc, lib);
        scan_cache_dir();
        EXPECT_EQ(overlay_cache_file_count(), 0);
        EXPECT_EQ(overlay_loader_lazy_manifest_count(), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos)
            << overlay_loader_last_msg();
        // A library the index never saw is refused by the loader as well.
        EXPECT_EQ(load_one_dll(lib.c_str(), nullptr), 0);
        // The refused load must leave no candidate behind that dispatch could pick up.
        EXPECT_EQ(overlay_candidate_count(), 0);
    }
}

TEST_F(OverlayCacheTest, InventoryIsPrintedOnlyWhenAskedFor)
{
    configure();
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    write_text(gcc / "00100000_1234ABCD.resident", "korvane bios resident shard v1");
    // "0" shows that the variable's value counts, not just its presence.
    for (const char *value : {"0", "1"}) {
        setenv("PSX_OVERLAY_CACHE_INVENTORY", value, 1);
        testing::internal::CaptureStderr();
        scan_cache_dir();
        const std::string err = testing::internal::GetCapturedStderr();
        if (*value == '0') {
            EXPECT_EQ(err, "");
            continue;
        }
        // The whole text is compared, so any extra line fails. The region comes from the file name
        // and the BIOS-resident note from the marker written above; the arch tag ties the
        // expectation to linux-x64.
        EXPECT_EQ(err, "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
                       "  [0] 00100000_1234ABCD.so (region=0x00100000, functions=1, BIOS-resident)\n");
    }
    // Otherwise later tests in the same process would print the inventory as well.
    unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
}

TEST_F(OverlayCacheTest, GameIdNeverLeavesTheCacheRoot)
{
    // Both dots and the slash each become an underscore, so "../x" turns into "___x", a plain
    // folder name under the root.
    configure("../x");
    const std::string dir = overlay_cache_tier_dir(OVERLAY_TIER_RANK_GCC);
    EXPECT_EQ(dir.rfind(root.string() + "/___x/gcc/linux-x64/", 0), 0u) << dir;
    EXPECT_STREQ(overlay_cache_game_id(), "___x");
    // Repeated on resolved paths, where links and dot segments no longer hide the real place. The
    // trailing slash keeps a sibling folder whose name merely begins like the root's from passing.
    EXPECT_EQ(fs::weakly_canonical(dir).string().rfind(fs::canonical(root).string() + "/", 0), 0u);
    EXPECT_FALSE(fs::exists(tmp / "x"));
    configure("");
    EXPECT_STREQ(overlay_cache_game_id(), "UNKNOWN");
}

}  // namespace
