// Fixed-address patches, applied by the pass the dispatch hook runs on its
// first call and every 512th after, and VRAM patches through the real GPU
// core and software renderer.
#include "text_xlate_fixture.h"

#include "dispatch/dirty_ram.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "text_xlate_vram_script.h"

namespace {

// Loads small translation tables, places chosen bytes in emulated RAM or VRAM, and checks which of
// them get rewritten. The RAM tests count dispatches, since a pass runs on the first dispatch
// after a load and then on every 512th. The VRAM tests send GP0 uploads through the GPU core and
// read pixels back, so a patch is met either during an upload or through the vpatch debug command.
// Tests that register a text image undo that global registration at their end.
constexpr uint32_t kAt = 0x80030000u;

class TextXlatePass : public TextXlateTest {
  protected:
    void load(const std::string &table)
    {
        write_table("a.toml", table);
        init();
    }
    // Dispatches until the pass has run `passes` more times.
    void run_passes(int passes)
    {
        // Any 512 consecutive dispatches hold exactly one pass, wherever they start: after a load,
        // run_passes(2) makes dispatches 1 to 1024, with passes on 1 and 513.
        for (int i = 0; i < passes * 512; i++)
            dispatch();
    }
};

TEST_F(TextXlatePass, AGlyphLabelFillsItsEvenWidth)
{
    // Width 7 is rounded down to 6 bytes, or three characters. H and i become 0x8267 and 0x8289
    // and a full-width space, 0x8140, fills the rest, each stored low byte first. The seventh byte
    // keeps its 0x55.
    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82a082a282a4\"\nwidth = 7\nen = \"Hi\"\n");
    poke(kAt, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x55});
    dispatch();
    EXPECT_EQ(peek(kAt, 7), (Bytes{0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x55}));
    EXPECT_NE(debug("stats").find("\"glyph_labels\":1,\"glyph_patched\":1,\"glyph_pending\":0"), std::string::npos);
}

TEST_F(TextXlatePass, AGlyphLabelOfWidthOneStaysPending)
{
    // Without a width field the label takes its source's length, here one byte. No two-byte
    // character fits, so even a second pass leaves the matching source alone.
    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"41\"\nen = \"Hi\"\n");
    poke(kAt, {0x41, 0x42});
    run_passes(2);
    EXPECT_EQ(peek(kAt, 2), (Bytes{0x41, 0x42}));
    EXPECT_NE(debug("stats").find("\"glyph_patched\":0,\"glyph_pending\":1"), std::string::npos) << debug("stats");
}

// A width that would wrap the address space or leave RAM never writes.
TEST_F(TextXlatePass, AGlyphLabelReachingPastRamStaysPending)
{
    // In 32 bits, 0x80030000 + 0xFFFFFFF0 wraps to 0x8002FFF0, and 0x807FFFFE + 4 ends two bytes
    // past the 8 MiB window. Both sources are present in RAM, so the width alone holds the writes
    // back.
    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82a0\"\nwidth = 0xFFFFFFF0\nen = \"Hi\"\n"
         "[[glyph_label]]\naddr = 0x807FFFFE\nsrc_hex = \"82a0\"\nwidth = 4\nen = \"Hi\"\n");
    poke(kAt, {0x82, 0xA0});
    poke(0x807FFFFEu, {0x82, 0xA0});
    dispatch();
    EXPECT_EQ(peek(kAt, 2), (Bytes{0x82, 0xA0}));
    EXPECT_EQ(peek(0x807FFFFEu, 2), (Bytes{0x82, 0xA0}));
    EXPECT_NE(debug("stats").find("\"glyph_patched\":0,\"glyph_pending\":2"), std::string::npos) << debug("stats");
}

TEST_F(TextXlatePass, AMessageIsPaddedToItsSourceAndTerminated)
{
    struct Case {
        const char *what;
        const char *text;
        const char *term;
        Bytes expected; // 12 bytes from the address
    };
    // The source is 10 bytes long, so padded text is filled or cut to 10 and the terminator starts
    // at offset 10: nul takes one byte, ffff two. With none, just the converted text is written,
    // and its line feed becomes FE FF.
    const Case cases[] = {
        {"2 characters, nul", "Hi", "nul",
         {0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x00, 0x99}},
        {"12 bytes cut to 10", "ABCDEF", "nul",
         {0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x63, 0x82, 0x64, 0x82, 0x00, 0x99}},
        {"ffff", "Hi", "ffff",
         {0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF}},
        {"none: no padding, no terminator", "A\\nB", "none",
         {0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        text_xlate_reset();
        load(std::string("[[entry]]\nsrc_hex = \"99999999999999999999\"\nram_addr = 0x80030000\nen = \"") + c.text +
             "\"\nterm = \"" + c.term + "\"\n");
        // The first ten 0x99 bytes match the source; the last two show how far the write reached.
        poke(kAt, Bytes(12, 0x99));
        dispatch();
        EXPECT_EQ(peek(kAt, 12), c.expected);
    }
}

TEST_F(TextXlatePass, ASeparatorBecomesAMessageBreakOnlyOverALowByteFirstSpace)
{
    // A separator matches the full-width space 0x8140 stored low byte first, as 40 81. The same
    // two bytes in the other order are left as they are.
    load("[[msg_sep]]\naddr = 0x80030000\n[[msg_sep]]\naddr = 0x80030010\n");
    poke(kAt, {0x81, 0x40});
    poke(kAt + 0x10, {0x40, 0x81});
    dispatch();
    EXPECT_EQ(peek(kAt, 2), (Bytes{0x81, 0x40}));
    EXPECT_EQ(peek(kAt + 0x10, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(TextXlatePass, BytesThatAppearLaterArePatchedOnALaterPass)
{
    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n");
    dispatch(); // the first pass: nothing there yet
    poke(kAt, {0x82, 0xA0, 0x82, 0xA2});
    // These are dispatches 2 to 512, so the one after the loop is the 513th and runs the second
    // pass.
    for (int i = 0; i < 511; i++)
        dispatch();
    EXPECT_EQ(peek(kAt, 4), (Bytes{0x82, 0xA0, 0x82, 0xA2})) << "no pass between";
    dispatch();
    EXPECT_EQ(peek(kAt, 4), (Bytes{0x67, 0x82, 0x89, 0x82}));

    // Patched once per load: the game writing its text back stays.
    poke(kAt, {0x82, 0xA0, 0x82, 0xA2});
    run_passes(1);
    EXPECT_EQ(peek(kAt, 4), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
}

TEST_F(TextXlatePass, APatchedRangeIsBlessedInTheTextImage)
{
    static uint8_t image[0x10000];
    const uint32_t lo = 0x30000u;
    poke(kAt, {0x82, 0xA0, 0x82, 0xA2});
    // The copy is taken after the poke, so RAM and image agree until the pass runs. The pass has
    // to write the new bytes to both, or the page would differ from its image.
    std::memcpy(image, memory_get_ram_ptr() + lo, sizeof image);
    ASSERT_NE(dirty_ram_register_text_image(lo, image, sizeof image), 0u);
    dirty_ram_mark_executable_range(lo, 0x1000); // the page is compared with the image

    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n");
    dispatch();
    ASSERT_EQ(peek(kAt, 4), (Bytes{0x67, 0x82, 0x89, 0x82}));
    EXPECT_EQ(Bytes(image, image + 4), (Bytes{0x67, 0x82, 0x89, 0x82}));
    EXPECT_EQ(dirty_ram_text_native_ok(lo), 1);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(lo >> 17), 0u) << "the page is not diverged";

    // The registration is global and points at this test's buffer, so it must not outlast the
    // test.
    dirty_ram_unregister_text_image();
    dirty_ram_reset_for_boot();
}

TEST_F(TextXlatePass, ARangeRunningPastTheEndOfRamIsBlessedInBothParts)
{
    static uint8_t image[0x200000];
    std::memcpy(image, memory_get_ram_ptr(), sizeof image);
    ASSERT_NE(dirty_ram_register_text_image(0, image, sizeof image), 0u);
    // The label covers 0x801FFFFE to 0x80200001. RAM is 2 MiB and repeats above that, so the first
    // two bytes land at offset 0x1FFFFE and the last two at offset 0; the image must change in
    // both places.
    load("[[glyph_label]]\naddr = 0x801FFFFE\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\n");
    poke(0x801FFFFEu, {0x82, 0xA0, 0x82, 0xA2});
    dispatch();
    EXPECT_EQ(peek(0x801FFFFEu, 4), (Bytes{0x67, 0x82, 0x89, 0x82}));
    EXPECT_EQ(Bytes(image + 0x1FFFFE, image + 0x200000), (Bytes{0x67, 0x82}));
    EXPECT_EQ(Bytes(image, image + 2), (Bytes{0x89, 0x82}));
    dirty_ram_unregister_text_image();
    dirty_ram_reset_for_boot();
}

// ---- VRAM ------------------------------------------------------------------

using namespace xlate_vram;

uint32_t argb(uint16_t p)
{
    const uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    // Each 5-bit channel is widened by repeating its top bits at the bottom, so 31 becomes 255 and
    // 16 becomes 132. Red sits in the low bits of the VRAM pixel but in bits 16 to 23 here.
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

class TextXlateVram : public TextXlateTest {
  protected:
    void SetUp() override
    {
        TextXlateTest::SetUp();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        write_table("a.toml", patch_table());
        init();
    }
    void TearDown() override
    {
        gpu_init();
        TextXlateTest::TearDown();
    }
    // Is the patch's rectangle showing the replacement (true) or the upload?
    static bool shows_replacement()
    {
        bool all_replaced = true, all_uploaded = true;
        for (int r = 0, i = 0; r < kPh; r++)
            for (int c = 0; c < kPw; c++, i++) {
                const uint16_t p = gr_vram_read(kPx + c, kPy + r);
                all_replaced &= p == replacement(i);
                all_uploaded &= p == uploaded(kPx + c, kPy + r);
            }
        // Both flags cannot hold at once, as the first pixel is 0x7C00 when replaced and 0x1528
        // when uploaded. If neither holds, the patch was written in part.
        EXPECT_TRUE(all_replaced || all_uploaded) << "a patch is written whole or not at all";
        return all_replaced;
    }
};

TEST_F(TextXlateVram, AnUploadHoldingThePatchShowsTheReplacement)
{
    upload_rows(0, 16);
    EXPECT_TRUE(shows_replacement());
    EXPECT_EQ(gr_vram_read(kPx - 1, kPy), uploaded(kPx - 1, kPy)) << "outside the patch";
    EXPECT_EQ(gr_vram_read(kPx + kPw, kPy + kPh - 1), uploaded(kPx + kPw, kPy + kPh - 1));

    std::vector<uint32_t> pixels(16 * 16);
    ASSERT_EQ(gr_render_display(pixels.data(), 16 * 4, kUx, kUy, 16, 16), 16 * 16);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            const int x = kUx + c, y = kUy + r;
            ASSERT_EQ(pixels[static_cast<size_t>(r * 16 + c)], argb(patched(x, y))) << "at " << x << "," << y;
        }
    EXPECT_NE(debug("vpatch").find("\"applied\":1}"), std::string::npos);
}

TEST_F(TextXlateVram, AnUploadWithOneHalfwordDifferentKeepsTheUploadedPixels)
{
    // This is the patch's last pixel, (103, 37). Its lowest bit is flipped, and one mismatch among
    // eight halfwords must keep the whole patch out.
    const int cx = kPx + kPw - 1, cy = kPy + kPh - 1;
    upload_rows(0, 16, cx, cy);
    for (int r = 0; r < kPh; r++)
        for (int c = 0; c < kPw; c++) {
            const int x = kPx + c, y = kPy + r;
            const uint16_t sent = static_cast<uint16_t>(uploaded(x, y) ^ (x == cx && y == cy ? 1 : 0));
            EXPECT_EQ(gr_vram_read(x, y), sent) << "at " << x << "," << y;
        }
}

TEST_F(TextXlateVram, TwoHalfUploadsLeaveThePatchToTheVpatchCommand)
{
    // The uploads cover rows 32 to 36 and 37 to 47, so each brings one of the patch's two rows and
    // neither matches alone. The command then finds the full source in VRAM.
    upload_rows(0, kPy - kUy + 1); // down to the patch's first row
    upload_rows(kPy - kUy + 1, 16 - (kPy - kUy + 1));
    EXPECT_FALSE(shows_replacement());
    const std::string reply = debug("vpatch");
    EXPECT_EQ(reply.rfind("{\"applied_now\":1,", 0), 0u) << reply;
    EXPECT_TRUE(shows_replacement());
}

TEST_F(TextXlateVram, NothingIsPatchedWhileDisarmed)
{
    set_language("jp");
    upload_rows(0, 16);
    EXPECT_FALSE(shows_replacement());
    EXPECT_EQ(debug("vpatch").rfind("{\"applied_now\":0,", 0), 0u);
}

}  // namespace
