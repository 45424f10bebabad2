// On-screen display: image sizes, UTF-8 text and the glyph fallback, volume
// bar rows, expiry and the one extra present, and the SDL drawing's scale and
// margin. Every message pushed in this binary is also checked to be drawn in
// its own glyphs (osd_capture.h).
#include "frontend/host_osd.h"
#include "osd_capture.h"
#include "osd_readback.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace {

class HostOsd : public testing::Test {
protected:
    void SetUp() override { host_osd_reset(); }
    void TearDown() override { host_osd_reset(); }
};

TEST_F(HostOsd, MessageImageIsCutAtSixtyFourCharacters)
{
    for (size_t n : {64u, 70u}) {
        SCOPED_TRACE(n);
        host_osd_push(std::string(n, 'A').c_str(), 5000);
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 1032);
        EXPECT_EQ(h, 24);
    }
    host_osd_push("abc", 5000);
    int w = 0;
    host_osd_image(nullptr, &w, nullptr);
    EXPECT_EQ(w, 16 * 3 + 8);

    // Characters, not bytes, are counted and kept: a cut never splits one.
    const std::string dash = "\u2014";
    std::string dashes;
    for (int i = 0; i < 70; i++)
        dashes += dash;
    host_osd_push(dashes.c_str(), 5000);
    EXPECT_EQ(osd_image_misdraws(dashes.substr(0, 64 * dash.size())), "");
    host_osd_push((std::string(63, 'A') + dash + "B").c_str(), 5000);
    EXPECT_EQ(osd_image_misdraws(std::string(63, 'A') + dash), "");
}

TEST_F(HostOsd, GlyphsAreDrawnTwiceTheirSizeAndACharacterWithoutOneAsOneQuestionMark)
{
    // "?" and a UTF-8 "\u00e9", which the font lacks, must give the same cell.
    g_osd_expect_drawable = false;
    host_osd_push("?\xC3\xA9", 5000);
    g_osd_expect_drawable = true;
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 16 * 2 + 8);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 16; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(px[y * w + 4 + x], px[y * w + 20 + x]);
        }
    // Row 0 of '?' is 0x1E: bits 1..4 set, so pixels 2..9 of rows 4 and 5 are text.
    EXPECT_EQ(px[4 * w + 4 + 1], 0xFF202020u);
    EXPECT_EQ(px[4 * w + 4 + 2], 0xFFFFFFFFu);
    EXPECT_EQ(px[5 * w + 4 + 9], 0xFFFFFFFFu);
    EXPECT_EQ(px[4 * w + 4 + 10], 0xFF202020u);
    EXPECT_EQ(px[0], 0xFF202020u); // margin
}

// The rewind key's answer while rewind is off carries an em dash; no other
// test here brings it up. Pushed the way the game does, it is drawn in its
// glyphs, the dash one cell wide.
TEST_F(HostOsd, TheRewindOffMessageIsDrawnWithItsDash)
{
    g_osd_messages.clear();
    ASSERT_EQ(psx_rewind_toggle(), 0);
    ASSERT_EQ(g_osd_messages.size(), 1u);
    EXPECT_EQ(g_osd_messages[0], "Rewind is off \u2014 enable it in Settings");
    EXPECT_EQ(osd_image_misdraws(g_osd_messages[0]), "");
    g_osd_messages.clear();
    g_osd_durations.clear();
}

TEST_F(HostOsd, VolumeBarFillsFromTheBottom)
{
    struct Case { int percent; int first_fill_row; };
    for (Case c : {Case{50, 120}, Case{100, 4}, Case{0, 236}, Case{150, 4}}) {
        SCOPED_TRACE(c.percent);
        host_osd_show_volume(c.percent, 5000);
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        EXPECT_EQ(px[0], 0xFFE0E0E0u);          // frame
        EXPECT_EQ(px[239 * 32 + 31], 0xFFE0E0E0u);
        for (int y = 4; y <= 235; y++) {
            uint32_t want = y >= c.first_fill_row ? 0xFFFFFFFFu : 0xFF202020u;
            ASSERT_EQ(px[y * 32 + 4], want) << "row " << y;
            ASSERT_EQ(px[y * 32 + 27], want) << "row " << y;
            ASSERT_EQ(px[y * 32 + 3], 0xFFE0E0E0u);
        }
    }
}

TEST_F(HostOsd, VolumeIsClampedAndAdjustShowsTheBar)
{
    host_volume_set(140);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(host_volume_adjust(-30), 70);
    EXPECT_EQ(host_volume_adjust(-100), 0);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
}

TEST_F(HostOsd, ExpiredMessageAsksForOneMorePresentAndTheStatusLineReturns)
{
    host_osd_set_status("60 fps");
    host_osd_push("Fullscreen", 1);
    int w = 0;
    ASSERT_EQ(host_osd_image(nullptr, &w, nullptr), 1);
    EXPECT_EQ(w, 16 * 10 + 8); // the message hides the status line
    SDL_Delay(5);
    ASSERT_EQ(host_osd_image(nullptr, &w, nullptr), 1);
    EXPECT_EQ(w, 16 * 6 + 8) << "status line back without being set again";

    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_needs_present(), 1) << "one more present to clear it";
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);

    host_osd_push("Saved", 1);
    SDL_Delay(5);
    EXPECT_EQ(host_osd_needs_present(), 1); // expires on this query, needs-clear
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(HostOsd, ZeroDurationMeansTwoSeconds)
{
    host_osd_push("x", 0);
    SDL_Delay(20);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
}

TEST_F(HostOsd, SdlDrawingScalesWithTheLogicalHeight)
{
    ASSERT_TRUE(SDL_Init(0));
    SDL_Surface *target = SDL_CreateSurface(1920, 1080, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(r, 1920, 1080, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    host_osd_push("A", 5000);
    host_osd_draw_sdl(r);
    SDL_RenderPresent(r);

    // Scale 2, margin 16: the text image (24 x 24) covers 16..63 in both axes.
    const uint32_t *px = (const uint32_t *)target->pixels;
    int pitch = target->pitch / 4;
    EXPECT_EQ(px[15 * pitch + 15] & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(px[16 * pitch + 16] & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(px[63 * pitch + 63] & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(px[64 * pitch + 64] & 0xFFFFFF, 0x000000u);
    // 'A' row 0 is 0x0C (bits 2, 3): image pixels 8..11 of rows 4, 5 are text,
    // drawn at 16 + 2 * 8 = 32 .. 39 on rows 24 .. 27.
    EXPECT_EQ(px[24 * pitch + 32] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[27 * pitch + 39] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[24 * pitch + 31] & 0xFFFFFF, 0x202020u);

    host_osd_reset();
    SDL_DestroyRenderer(r);
    SDL_DestroySurface(target);
    SDL_Quit();
}

} // namespace
