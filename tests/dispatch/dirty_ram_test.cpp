// The code guards: dirty-page map, text-image guard and the store path's
// code-change tracking.
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interpreter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Drives the guards that decide whether translated code may still run: the dirty-page map, the
// comparison of guest RAM with a registered reference image, and the bookkeeping done on stores.
// The fixture fills RAM at TEXT_LO with the same bytes as its image but leaves registration to the
// tests, so a test can also look at the unregistered state. Changes then go through store_word,
// and the verdicts, counters and bitmaps are read back. The guards keep global state, so the
// fixture resets it on both sides of a test.
constexpr uint32_t TEXT_LO = 0x10000u;
// Eight 4 KiB pages, 0x10 to 0x17, so their modified bits all lie in bitmap word 0, the one the
// tests read.
constexpr uint32_t TEXT_BYTES = 0x8000u;

class DirtyRamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dirty_ram_reset_switches();
        dirty_ram_unregister_text_image();
        dirty_ram_reset_for_boot();
        dirty_ram_unregister_text_image();
        image.resize(TEXT_BYTES);
        // Neighbouring bytes differ (3, 10, 17, ...) and the pattern repeats after 256 bytes, so a
        // comparison that is off by a few bytes shows up.
        for (uint32_t i = 0; i < TEXT_BYTES; i++)
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        // Copied straight into RAM, past the store tracking, so the text starts out equal to the
        // image with no store noted.
        std::memcpy(memory_get_ram_ptr() + TEXT_LO, image.data(), TEXT_BYTES);
    }
    void TearDown() override
    {
        // Must come before the switch reset, or a forced-interpretation setting could be picked up
        // again for the next test.
        unsetenv("PSX_FORCE_INTERP");
        dirty_ram_reset_switches();
        dirty_ram_unregister_text_image(); // image dies with the fixture
        dirty_ram_reset_for_boot();
    }
    // A store through the guarded path: tracking first, then the bytes.
    void store_word(uint32_t offset, uint32_t value)
    {
        // At this point RAM still holds the old word; the tracker gets the new one as an argument.
        dirty_ram_note_ram_store(offset, 4, value);
        std::memcpy(memory_get_ram_ptr() + offset, &value, 4);
    }
    uint32_t ram_word(uint32_t offset)
    {
        uint32_t v;
        std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
        return v;
    }
    std::vector<uint8_t> image;
};

TEST_F(DirtyRamTest, RegisteringNothingReportsZeroSoNobodyPrintsArmed)
{
    // Empty size, a base just past the 2 MiB of RAM, and a null image each give 0. Success gives
    // the end address instead, here 0x10000 + 0x8000 = 0x18000.
    EXPECT_EQ(dirty_ram_register_text_image(TEXT_LO, image.data(), 0), 0u);
    EXPECT_EQ(dirty_ram_register_text_image(0x200000u, image.data(), TEXT_BYTES), 0u);
    EXPECT_EQ(dirty_ram_register_text_image(TEXT_LO, nullptr, TEXT_BYTES), 0u);
    EXPECT_FALSE(dirty_ram_text_image_registered());
    EXPECT_EQ(dirty_ram_register_text_image(TEXT_LO, image.data(), TEXT_BYTES), TEXT_LO + TEXT_BYTES);
    EXPECT_TRUE(dirty_ram_text_image_registered());
}

TEST_F(DirtyRamTest, AnImageReachingPastRamIsCutAtTheEndOfRam)
{
    // 0x1FF000 + 0x3000 would end at 0x202000, so only the first of the three pages fits.
    static uint8_t big[0x3000];
    EXPECT_EQ(dirty_ram_register_text_image(0x1FF000u, big, sizeof big), 0x200000u);
}

TEST_F(DirtyRamTest, StoringTheReferenceValueLeavesTranslatedCodeRunning)
{
    dirty_ram_register_text_image(TEXT_LO, image.data(), TEXT_BYTES);
    uint32_t at = TEXT_LO + 0x1000;
    // A store that changes nothing must not flag the page, or rewriting identical code would cost
    // a comparison or a refusal.
    store_word(at, ram_word(at));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_TRUE(dirty_ram_text_range_ok(0x80000000u | at, 0x100));
}

TEST_F(DirtyRamTest, AChangedRangeIsComparedAndRunsAgainOnceTheBytesAreRestored)
{
    dirty_ram_register_text_image(TEXT_LO, image.data(), TEXT_BYTES);
    uint32_t fn = TEXT_LO + 0x2000, at = fn + 0x10;
    uint32_t original = ram_word(at);
    // Flips only the second byte in memory. The word at 0x12010 is 0x88817A73, so the byte 0x7A at
    // 0x12011 becomes 0x85.
    store_word(at, original ^ 0xFF00u);
    // fn is 0x12000, page 18, hence bit 18 of word 0.
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(0) & (1u << (fn >> 12)), 0u);
    EXPECT_FALSE(dirty_ram_text_range_ok(0x80000000u | fn, 0x40));
    EXPECT_TRUE(dirty_ram_text_range_ok(0x80000000u | (fn + 0x100), 0x40)) << "same page, intact bytes";

    uint64_t mismatches = 0;
    DirtyRamTextMismatch last{};
    // Only the refused check counts as a mismatch; the passing one on the same page adds nothing.
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    EXPECT_EQ(mismatches, 1u);
    EXPECT_EQ(last.first_diff_address, at + 1);
    EXPECT_EQ(last.live_byte, static_cast<uint8_t>((original >> 8) ^ 0xFF));

    store_word(at, original);
    // The verdict follows the current bytes, not the history of stores, so no re-registration is
    // needed.
    EXPECT_TRUE(dirty_ram_text_range_ok(0x80000000u | fn, 0x40));
}

TEST_F(DirtyRamTest, RangesOutsideTheImageOrEmptyAreRefused)
{
    EXPECT_FALSE(dirty_ram_text_range_ok(0x80000000u | TEXT_LO, 0x10)) << "no image yet";
    dirty_ram_register_text_image(TEXT_LO, image.data(), TEXT_BYTES);
    // Taken after the check without an image, so the sum below covers just the three refusals that
    // follow.
    uint64_t blocked = dirty_ram_text_native_blocked();
    EXPECT_FALSE(dirty_ram_text_range_ok(0x80000000u | TEXT_LO, 0));
    EXPECT_FALSE(dirty_ram_text_range_ok(0x80000000u | (TEXT_LO - 4), 0x10));
    // Starts at 0x17FF8 and ends at 0x18008, eight bytes past the image; a partial overlap is not
    // enough.
    EXPECT_FALSE(dirty_ram_text_range_ok(0x80000000u | (TEXT_LO + TEXT_BYTES - 8), 0x10));
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 3);
}

// Unlike the range check, the per-page check remembers a difference: once a page has diverged, it
// is refused without a new comparison and is counted once.
TEST_F(DirtyRamTest, ADivergedPageStaysRefusedUntilTheReferenceIsBlessed)
{
    dirty_ram_register_text_image(TEXT_LO, image.data(), TEXT_BYTES);
    uint32_t at = TEXT_LO + 0x3000;
    uint32_t patched = ram_word(at) + 1;
    store_word(at, patched);
    EXPECT_FALSE(dirty_ram_text_native_ok(at));
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_FALSE(dirty_ram_text_native_ok(at)) << "diverged pages are not compared again";
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);

    // Blessing makes the patched bytes the new reference. It returns 1 when the reference changed
    // and 0 when it already held them.
    EXPECT_EQ(dirty_ram_text_bless(at, reinterpret_cast<const uint8_t *>(&patched), 4), 1);
    EXPECT_TRUE(dirty_ram_text_native_ok(at));
    EXPECT_EQ(dirty_ram_text_bless(at, reinterpret_cast<const uint8_t *>(&patched), 4), 0) << "already held";
}

TEST_F(DirtyRamTest, ForcedInterpretationMakesAllRamAboveTheKernelDirty)
{
    setenv("PSX_FORCE_INTERP", "1", 1);
    // The variable takes effect only after this reset, so it has to follow setenv.
    dirty_ram_reset_switches();
    EXPECT_TRUE(dirty_ram_is_dirty(0x10000u));
    EXPECT_TRUE(dirty_ram_is_dirty(0x1FFFFFu));
    // The kernel's 64 KiB stay out: 0xFFFF is the last clean address, 0x10000 the first dirty one
    // and 0x1FFFFF the last.
    EXPECT_FALSE(dirty_ram_is_dirty(0xFFFFu));
    EXPECT_FALSE(dirty_ram_is_dirty(0x200000u));
    EXPECT_FALSE(dirty_ram_text_native_ok(0x20000u));
    unsetenv("PSX_FORCE_INTERP");
}

TEST_F(DirtyRamTest, MarkingCodeSetsPagesAndRaisesTheGeneration)
{
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x20FFCu, 8); // crosses into the next page
    EXPECT_TRUE(dirty_ram_is_dirty(0x20000u));
    EXPECT_TRUE(dirty_ram_is_dirty(0x21FFFu));
    EXPECT_FALSE(dirty_ram_is_dirty(0x22000u));
    // The range ends at 0x21004 and so sets two pages, yet one call raises the generation once.
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);

    dirty_ram_mark_executable_range(0x1FF000u, 0x10000u); // beyond RAM: up to the last page
    // Page 0x1FF, the last of 512, is bit 31 of word 15. Word 16 does not exist and reads as 0.
    EXPECT_EQ(dirty_ram_get_bitmap_word(15) >> 31, 1u);
    dirty_ram_mark_executable_range(0x30000u, 0);
    EXPECT_FALSE(dirty_ram_is_dirty(0x30000u));
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
}

TEST_F(DirtyRamTest, GameStartClearsTheExecutablePagesOnly)
{
    g_text_image_lo = 0x10000u;
    g_overlay_region_floor = 0x30000u;
    // Marks 0x8000 up to 0x38000, reaching past both ends of the cleared window [0x10000,
    // 0x30000), so the pages kept on either side can be checked.
    dirty_ram_mark_executable_range(0x8000u, 0x30000u);
    dirty_ram_clear_image_baseline();
    EXPECT_TRUE(dirty_ram_page_is_dirty(0x8000u));
    EXPECT_FALSE(dirty_ram_page_is_dirty(0x10000u));
    EXPECT_FALSE(dirty_ram_page_is_dirty(0x2F000u));
    EXPECT_TRUE(dirty_ram_page_is_dirty(0x30000u));
    // Moves the floor off this test's 0x30000 so that later tests do not inherit it.
    g_overlay_region_floor = 0x98000u;
}

TEST_F(DirtyRamTest, RestoredBitmapWordsReplaceTheMapAndRaiseTheGeneration)
{
    // Four words more than the map's 16; the surplus must be ignored. The values differ per word,
    // 0x01010101 first and 0x10101010 at index 15, so a shifted index is noticed.
    uint32_t words[20];
    for (uint32_t i = 0; i < 20; i++)
        words[i] = 0x01010101u * (i + 1);
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_set_bitmap_words(words, 20);
    EXPECT_EQ(dirty_ram_get_bitmap(), words[0]);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), words[15]);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(DirtyRamTest, StoresIntoLowRamMarkItsPageAndIntoExecutedPagesForgetTheEvidence)
{
    uint32_t gen = g_dirty_ram_code_gen;
    store_word(0x2000u, 1);
    EXPECT_TRUE(dirty_ram_page_is_dirty(0x2000u));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    store_word(0x2004u, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "the bit was already set";

    // One bit per instruction word: 0x40000 is instruction 0x10000, found in bitmap word 0x800.
    // The value 0xFF records the first eight instructions of the page.
    g_dirty_ram_exec_pc_bitmap[(0x40000u >> 2) >> 5] = 0xFFu;
    dirty_ram_exec_page_set(0x40000u >> 12);
    // Far from the recorded instructions but on their page: evidence is dropped for the page as a
    // whole, not for the word stored.
    store_word(0x40FF0u, 0);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(0x40000u >> 2) >> 5], 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0x40000u >> 17] >> ((0x40000u >> 12) & 31u) & 1u, 0u);
}

TEST_F(DirtyRamTest, WatchedPagesCountTheirWrites)
{
    overlay_watch_set_range(0x50000u, 0x2000u);
    uint32_t before = overlay_watch_pagegen_sum(0x50000u, 0x2000u);
    store_word(0x51000u, 5);
    store_word(0x52000u, 5); // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x2000u), before + 1);
    overlay_watch_invalidate_after_ram_restore();
    // A RAM restore counts as one write to each of the two watched pages, on top of the single
    // store: 1 + 2 = 3.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x50000u, 0x2000u), before + 3);
}

// Stores into pages with no duty are decided from the page's own bits: a
// neighbour in the same bitmap word, or the same bit of the next word, must
// leave another page's evidence and generation alone.
TEST_F(DirtyRamTest, OnlyTheStoredPagesOwnBitsDecideItsDuties)
{
    constexpr uint32_t kPage = 0x45u; // word 2, bit 5
    struct Case {
        uint32_t offset;
        bool clears; // the executed page's evidence is forgotten
        const char *why;
    } cases[] = {
        {(kPage + 1u) << 12, false, "next page, same bitmap word"},
        {(kPage - 1u) << 12 | 0xFFCu, false, "last word of the page before"},
        {(kPage + 32u) << 12, false, "same bit of the next bitmap word"},
        {kPage << 12 | 0x800u, true, "the page itself"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A page's 1024 instructions fill 32 bitmap words, so page 0x45 starts at word 0x8A0. The
        // evidence is set again in each round because a clearing case wipes it.
        g_dirty_ram_exec_pc_bitmap[kPage * 32u] = 0xF0u;
        dirty_ram_exec_page_set(kPage);
        overlay_watch_set_range(kPage << 12, 0x1000u);
        uint32_t watch_gen = overlay_watch_pagegen_sum(kPage << 12, 0x1000u);
        uint32_t code_gen = g_dirty_ram_code_gen;
        store_word(c.offset, 0x1234u);
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[kPage * 32u] == 0u, c.clears);
        EXPECT_EQ((g_dirty_ram_exec_page_bitmap[kPage >> 5] >> (kPage & 31u) & 1u) == 0u, c.clears);
        EXPECT_EQ(overlay_watch_pagegen_sum(kPage << 12, 0x1000u), watch_gen + (c.clears ? 1u : 0u));
        EXPECT_EQ(g_dirty_ram_code_gen, code_gen) << "only the low 64 KiB raise the generation";
        EXPECT_FALSE(dirty_ram_page_is_dirty(c.offset));
    }
}

} // namespace
