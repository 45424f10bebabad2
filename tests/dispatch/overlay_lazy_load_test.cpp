// Lazy loading of the cached library that fits the code now in RAM.
#include "overlay_fixture.h"

#include <sys/stat.h>
#include <utime.h>

using namespace overlay_test;

namespace {

// Drives try_load_region against real fixture libraries placed in the gcc and tcc cache folders. A
// test puts code in RAM, adds libraries whose manifests carry a CRC of that code, runs
// scan_cache_dir to list them, then asks for a region and looks at which library supplied the head
// candidate. Each library writes its own marker into v0, so run_head tells which one won. SetUp
// must configure the loader and fill the service table before a library is loaded. The last test
// checks how the region address itself is found from the dirty page bitmap.
class OverlayLazyLoadTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        configure();
        overlay_service_table_fill();
    }
    // Sets access and modification time alike, so the order of two files does not depend on how
    // fast the test wrote them.
    static void set_mtime(const fs::path &p, time_t t)
    {
        struct utimbuf times = {t, t};
        ASSERT_EQ(utime(p.c_str(), &times), 0);
    }
    uint32_t run_head(uint32_t entry)
    {
        // Returns 0 when the entry has no candidate, which is why the libraries compared here use
        // nonzero markers.
        const OverlayCandidate *c = overlay_candidate(overlay_candidate_find(entry));
        if (!c)
            return 0;
        CPUState cpu = {};
        // Calls the function directly and does not look at the candidate's state, so the caller
        // has to know that the code is the one it wants.
        c->fn(&cpu);
        return cpu.gpr[2];
    }
    static void mark_dirty(uint32_t physical)
    {
        // One bit stands for a 4 KiB page and one word for 32 pages: 0x16000 is page 22, so bit 22
        // of word 0.
        dirty_ram_bitmap[physical >> 17] |= 1u << ((physical >> 12) & 31u);
    }
};

TEST_F(OverlayLazyLoadTest, LoadsTheLibraryOnlyWhileRamHoldsItsCode)
{
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    memory_get_ram_ptr()[0x100001u] ^= 0x01;  // one byte differs
    scan_cache_dir();
    EXPECT_EQ(try_load_region(0x00100000u), 0);
    EXPECT_EQ(overlay_candidate_count(), 0);
    // A mismatch with RAM is not a load failure. If it were marked as one, the second try below
    // could not load the file once the code is back.
    EXPECT_FALSE(overlay_cache_file(0)->load_failed);

    memory_get_ram_ptr()[0x100001u] ^= 0x01;
    // The byte was changed through the RAM pointer, so the test raises the generation by hand; the
    // index is the page number, 0x100000 >> 12 = 0x100.
    overlay_page_gen[0x100u]++;  // what the store path does for a watched page
    // Asks with the KSEG0 address, yet the region is recorded below in its physical form,
    // 0x00100000.
    EXPECT_EQ(try_load_region(0x80100000u), 1);
    EXPECT_EQ(overlay_candidate_count(), 1);
    EXPECT_EQ(overlay_candidate(0)->state, OVERLAY_CANDIDATE_VALID);
    EXPECT_TRUE(overlay_cache_file_found());
    ASSERT_EQ(overlay_checked_region_count(), 1);
    EXPECT_EQ(overlay_checked_region(0), 0x00100000u);
    EXPECT_EQ(try_load_region(0x00100000u), 0);  // already loaded: nothing more to load
    EXPECT_EQ(overlay_candidate_count(), 1);
    EXPECT_EQ(overlay_checked_region_count(), 1);
}

TEST_F(OverlayLazyLoadTest, HigherTierWinsOverNewerFile)
{
    const fs::path g = add_leaf_library(gcc, "00100000_00000001.so", OVERLAY_ABI_VERSION, 2);
    const fs::path t = add_leaf_library(tcc, "00100000_00000002.so", OVERLAY_ABI_VERSION, 1);
    set_mtime(g, 1000);
    // The tcc file is the newer one, so marker 2 can win only through its tier.
    set_mtime(t, 2000);
    scan_cache_dir();
    ASSERT_EQ(try_load_region(0x00100000u), 1);
    EXPECT_EQ(overlay_candidate_count(), 1);
    EXPECT_EQ(run_head(0x00100000u), 2u);

    // Within one tier the newer file wins.
    TearDown();
    // Starts again with an empty cache and loader. The framework calls TearDown once more at the
    // end, so this SetUp also keeps the two in balance.
    SetUp();
    const fs::path a = add_leaf_library(gcc, "00100000_00000003.so", OVERLAY_ABI_VERSION, 3);
    const fs::path b = add_leaf_library(gcc, "00100000_00000004.so", OVERLAY_ABI_VERSION, 4);
    // The file whose name sorts first gets the later time, so a choice by the last name would give
    // marker 4 instead of 3.
    set_mtime(a, 3000);
    set_mtime(b, 2000);
    scan_cache_dir();
    ASSERT_EQ(try_load_region(0x00100000u), 1);
    EXPECT_EQ(run_head(0x00100000u), 3u);
}

TEST_F(OverlayLazyLoadTest, CompleteBundleBeatsAnEntryOnlyMatchOfTheSameTier)
{
    // Both libraries cover the entry; only the second one's other function
    // matches RAM as well.
    put_ram_words(0x100000u, leaf_words());
    put_ram_words(0x100100u, leaf_words());
    const uint32_t crc = ram_crc(0x100000u, 12), other = ram_crc(0x100100u, 12);
    LibrarySpec spec;
    spec.entries = {0x80100000u, 0x80100100u};
    spec.marker = 5;
    // The flipped bit in the second CRC makes that function differ from RAM while the entry at
    // 0x80100000 still matches.
    const fs::path partial = add_library(
        gcc, "00100000_00000005.so", spec,
        manifest_text({{0x80100000u, crc, {{0x80100000u, 12}}}, {0x80100100u, other ^ 1u, {{0x80100100u, 12}}}}));
    spec.marker = 6;
    // The name gives region 0x000FF000, not the one asked for, so this library is found through
    // the entry in its manifest.
    const fs::path complete = add_library(
        gcc, "000FF000_00000006.so", spec,
        manifest_text({{0x80100000u, crc, {{0x80100000u, 12}}}, {0x80100100u, other, {{0x80100100u, 12}}}}));
    set_mtime(partial, 5000);  // newer and exact by region, but incomplete
    set_mtime(complete, 1000);
    scan_cache_dir();
    ASSERT_EQ(try_load_region(0x00100000u), 1);
    EXPECT_EQ(run_head(0x00100000u), 6u);
}

TEST_F(OverlayLazyLoadTest, InteriorAddressLoadsOnlyThroughItsRecoveredRegion)
{
    put_ram_words(0x100000u, {0x00000000u, 0x00000000u});
    put_ram_words(0x100008u, leaf_words());
    LibrarySpec spec;
    spec.entries = {0x80100000u};
    // The range is 20 bytes, two nops and the three leaf words, with its one entry at the start.
    // Address 0x00100008 is inside the range but is no entry.
    add_library(gcc, "00100000_00000001.so", spec,
                manifest_text({{0x80100000u, ram_crc(0x100000u, 20), {{0x80100000u, 20}}}}));
    // Same manifest as the first library; only the region in the file name differs, and that alone
    // keeps it from being loaded.
    add_library(gcc, "00101000_00000002.so", spec,
                manifest_text({{0x80100000u, ram_crc(0x100000u, 20), {{0x80100000u, 20}}}}));
    scan_cache_dir();
    EXPECT_EQ(try_load_region(0x00100008u), 1);  // region 0x00100000 of the first file
    ASSERT_EQ(overlay_loaded_path_count(), 1);
    EXPECT_TRUE(overlay_library_is_loaded((gcc / "00100000_00000001.so").c_str()));
}

TEST_F(OverlayLazyLoadTest, FailedLibraryIsMarkedAndTheNextPreferredTried)
{
    put_ram_words(0x100000u, leaf_words());
    LibrarySpec broken;
    broken.entries = {0x80100000u};
    broken.has_flush = false;  // passes the ABI preflight, refused at load
    const std::string manifest = manifest_text({{0x80100000u, ram_crc(0x100000u, 12), {{0x80100000u, 12}}}});
    const fs::path bad = add_library(gcc, "00100000_00000001.so", broken, manifest);
    // The lower tier makes this the second choice, reached only after the gcc library has been
    // refused.
    const fs::path good = add_leaf_library(tcc, "00100000_00000002.so", OVERLAY_ABI_VERSION, 9);
    scan_cache_dir();
    ASSERT_EQ(try_load_region(0x00100000u), 1);
    EXPECT_EQ(run_head(0x00100000u), 9u);
    const OverlayCacheFile *f = overlay_cache_file(overlay_cache_file_find(bad.c_str()));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->load_failed);
    scan_cache_dir();  // a rescan never offers it again
    EXPECT_TRUE(overlay_cache_file(overlay_cache_file_find(bad.c_str()))->load_failed);
    // Whichever file has index 0, one of the two has failed and the other is loaded, so neither
    // may be offered again.
    EXPECT_FALSE(lazy_is_loadable(0, 0x00100000u, 0x00100000u, 0));
}

TEST_F(OverlayLazyLoadTest, FrozenLoadingLoadsNothingAndRecordsNothing)
{
    add_leaf_library(gcc, "00100000_1234ABCD.so");
    scan_cache_dir();
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(try_load_region(0x00100000u), 0);
    // The frozen try must not count the region as checked, so that the same request can still load
    // after the freeze ends.
    EXPECT_EQ(overlay_checked_region_count(), 0);
    EXPECT_EQ(overlay_candidate_count(), 0);
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(try_load_region(0x00100000u), 1);
}

TEST_F(OverlayLazyLoadTest, RegionStartStepsDownOverDirtyPages)
{
    // Each case starts at the page of its address and steps down while the page below is dirty.
    // From 0x18000 with 0x17000 and 0x16000 dirty, the result is 0x16000, as 0x15000 is clean. The
    // walk from 0x12000 stops at 0x10000 although 0xF000 is dirty, while one that starts at 0x3004
    // may go on to 0.
    struct Case {
        const char *why;
        uint32_t floor;
        std::vector<uint32_t> dirty;
        uint32_t address, region;
    } cases[] = {
        {"below the floor", 0x00080000u, {0x17000u, 0x16000u}, 0x00018000u, 0x00016000u},
        {"stops at page 16 below the floor", 0x00080000u, {0x11000u, 0x10000u, 0xF000u}, 0x00012000u, 0x00010000u},
        {"stops at the floor's page", 0x00014000u, {0x17000u, 0x16000u, 0x15000u, 0x14000u, 0x13000u},
         0x00018000u, 0x00014000u},
        {"low RAM may reach page 0", 0x00080000u, {0x2000u, 0x1000u, 0x0u}, 0x00003004u, 0x00000000u},
        {"clean page below", 0x00080000u, {}, 0x80018010u, 0x00018000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Clears the pages of the case before, which could otherwise join this case's run of dirty
        // pages.
        dirty_ram_reset_for_boot();
        g_overlay_region_floor = c.floor;
        for (uint32_t a : c.dirty)
            mark_dirty(a);
        EXPECT_EQ(overlay_recover_region(c.address), c.region);
    }
    dirty_ram_reset_for_boot();
    g_overlay_region_floor = 0x00080000u;
    mark_dirty(0x17000u);
    mark_dirty(0x16000u);
    // No library exists here, so the result is of no interest; the call is made for the region it
    // records, which must be the recovered start and not the address passed in.
    try_load_region(0x00018000u);
    ASSERT_EQ(overlay_checked_region_count(), 1);
    EXPECT_EQ(overlay_checked_region(0), 0x00016000u);
}

}  // namespace
