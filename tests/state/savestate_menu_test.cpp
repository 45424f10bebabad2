// savestate_menu_test.cpp: the 640 x 480 menu image: the three slots around
// the selection with their thumbnails, placeholders and dates, the page
// counter, the selected box, the footer glyphs, redraws only on a change,
// and the whole picture against its golden.
#include "savestate_fixture.h"

#include "gpu/render_backend.h"
#include "overlay_golden.h"
#include "overlay_text.h"
#include "state/rewind_menu.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace {

constexpr uint32_t kYellow = 0xFFFFD24Du;

// TZ=UTC for a scope, so a file's local time reads as UTC.
struct UtcZone {
    UtcZone()
    {
        const char *tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_)
            saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_;
    std::string saved_;
};

} // namespace

class SavestateMenu : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        configure();
        show_display(true);
        paint_vram(1);
    }

    static void paint_vram(uint32_t seed)
    {
        std::vector<uint16_t> px(1024 * 512);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++)
                px[y * 1024 + x] = (uint16_t)(((x / 16 + seed) & 31) | ((y / 8) & 31) << 5 | ((x + y + seed * 7) & 31) << 10);
        gr_vram_transfer_in(0, 0, 1024, 512, px.data());
    }

    // A slot with a container file (any bytes count for the menu) whose
    // modification time is 2024-03-05 14:07 UTC, and a thumbnail when asked.
    void make_slot(int slot, bool thumbnail)
    {
        write_file(slot_path(slot), Bytes(64, 0x11));
        tm when{};
        when.tm_year = 2024 - 1900;
        when.tm_mon = 2;
        when.tm_mday = 5;
        when.tm_hour = 14;
        when.tm_min = 7;
        const timespec times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, slot_path(slot).c_str(), times, 0), 0);
        if (thumbnail) {
            ASSERT_EQ(savestate_capture_thumb(slot), 1);
        }
    }

    OverlayImage image()
    {
        OverlayImage img{nullptr, 0, 0};
        EXPECT_EQ(psx_savestate_menu_overlay_image(&img.pixels, &img.width, &img.height), 1);
        EXPECT_EQ(img.width, 640);
        EXPECT_EQ(img.height, 480);
        return img;
    }

    UtcZone utc_;
};

TEST_F(SavestateMenu, ClosedMenuHandsOutNoImage)
{
    const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
    int w = 7, h = 7;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    EXPECT_EQ(psx_savestate_menu_set_state(1, 40), 1); // the slot is clamped to 11
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    EXPECT_TRUE(text_at(image(), 24, 42, "10-12 / 12", 0xFF7F8796u));
    EXPECT_EQ(psx_savestate_menu_set_state(0, -5), 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(SavestateMenu, FirstSlotSelectedShowsSlotsOneToThree)
{
    make_slot(0, true);
    make_slot(1, false);
    psx_savestate_menu_set_state(1, 0);
    const OverlayImage img = image();

    EXPECT_TRUE(text_at(img, 24, 42, "01-03 / 12", 0xFF7F8796u));
    EXPECT_TRUE(text_at(img, 46, 76, "SLOT 01", kYellow));
    EXPECT_TRUE(text_at(img, 46, 76 + 114, "SLOT 02", 0xFFE2E5EBu));
    EXPECT_TRUE(text_at(img, 524, 140, "SELECT", kYellow));
    for (int x = 28; x <= 611; x++)
        ASSERT_EQ(img.at(x, 58), kYellow) << x;
    EXPECT_EQ(img.at(28, 60), kYellow);     // left side of the selected box
    EXPECT_EQ(img.at(40, 60), 0xFF2B2830u); // its fill
    EXPECT_EQ(img.at(28, 58 + 114), 0xFF303746u);

    // Slot 1: its thumbnail, scaled 136 x 102 from 128 x 96, alpha forced.
    std::vector<uint32_t> thumb(128 * 96);
    ASSERT_EQ(savestate_read_thumb(0, thumb.data(), 128, 96), 1);
    EXPECT_EQ(img.at(146 + 135, 61 + 101), thumb[(101 * 96 / 102) * 128 + 135 * 128 / 136] | 0xFF000000u);
    EXPECT_EQ(img.at(146 + 70, 61 + 50), thumb[(50 * 96 / 102) * 128 + 70 * 128 / 136] | 0xFF000000u);
    EXPECT_TRUE(text_at(img, 306, 100, "2024-03-05 14:07", 0xFFFFFFFFu));

    // Slot 2: a file without a thumbnail: the placeholder and the file's date.
    EXPECT_EQ(img.at(150, 61 + 114 + 5), 0xFF242A35u);
    EXPECT_EQ(img.at(146, 61 + 114), 0xFF3A4352u);
    EXPECT_EQ(img.at(281, 162 + 114), 0xFF3A4352u);
    EXPECT_TRUE(text_at(img, 197, 104 + 114, "NEW", 0xFF707887u));
    EXPECT_TRUE(text_at(img, 306, 100 + 114, "2024-03-05 14:07", 0xFFB2B8C2u));
    // Slot 3: nothing at all.
    EXPECT_TRUE(text_at(img, 306, 100 + 228, "NEW SLOT", 0xFFB2B8C2u));

    // Footer: the Circle glyph's ring and hole.
    EXPECT_EQ(img.at(344, 433), 0xFFFF6B6Bu);
    EXPECT_EQ(img.at(337, 433), 0xFF171B25u);
    EXPECT_EQ(img.at(32 + 9, 433), 0xFFD7DCE6u); // D-pad centre
    EXPECT_TRUE(text_at(img, 56, 428, "SLOT", 0xFFE2E5EBu));
    EXPECT_TRUE(text_at(img, 352, 428, "BACK", 0xFFE2E5EBu));
    for (int i = 0; i < 640 * 480; i++)
        ASSERT_EQ(img.pixels[i] >> 24, 0xFFu) << i;
    expect_matches_golden(img.pixels, 640, 480, "savestate_menu.png");
}

TEST_F(SavestateMenu, LastSlotSelectedIsTheThirdBox)
{
    psx_savestate_menu_set_state(1, 11);
    const OverlayImage img = image();
    EXPECT_TRUE(text_at(img, 24, 42, "10-12 / 12", 0xFF7F8796u));
    EXPECT_TRUE(text_at(img, 46, 76 + 228, "SLOT 12", kYellow));
    EXPECT_TRUE(text_at(img, 524, 140 + 228, "SELECT", kYellow));
    EXPECT_EQ(img.at(28, 58 + 228), kYellow);
    EXPECT_EQ(img.at(28, 58), 0xFF303746u);
}

TEST_F(SavestateMenu, MiddleSlotBorderRunsAlongItsBox)
{
    psx_savestate_menu_set_state(1, 4);
    const OverlayImage img = image();
    for (int y : {172, 279}) {
        for (int x = 28; x <= 611; x++)
            ASSERT_EQ(img.at(x, y), kYellow) << x << "," << y;
        EXPECT_NE(img.at(27, y), kYellow);
        EXPECT_NE(img.at(612, y), kYellow);
    }
    EXPECT_TRUE(text_at(img, 46, 76 + 114, "SLOT 05", kYellow));
}

TEST_F(SavestateMenu, ImageIsDrawnAgainOnlyAfterAChange)
{
    make_slot(0, true);
    psx_savestate_menu_set_state(1, 0);
    const std::vector<uint32_t> first(image().pixels, image().pixels + 640 * 480);
    const int probe = (61 + 50) * 640 + 146 + 70;

    paint_vram(9); // another picture in slot 1's thumbnail
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(image().pixels[probe], first[probe]) << "the same state drew again";

    psx_savestate_menu_note_slots_changed();
    EXPECT_NE(image().pixels[probe], first[probe]);
}
