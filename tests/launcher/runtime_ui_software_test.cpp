// The runtime menu's software renderer: layout by the unit, colours by the
// console tag, the font's case and fallback rules, the calls that draw
// nothing, and one whole frame against its golden picture.
#include "launcher/telvar_runtime_ui.h"
#include "runtime_ui_fixture.h"
#include "../state/overlay_golden.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Menu = RuntimeUiMenu;

// The PS colour set.
constexpr uint32_t PS_LINE = 0xFF283147, PS_HIGHLIGHT = 0xFF202C45, PS_ACCENT = 0xFF2D7CFF, PS_TEXT = 0xFFE8EBF5,
                   PS_DIM = 0xFF7D89A2;

struct Frame {
    int width, height, pitch_px;
    std::vector<uint32_t> pixels;
    Frame(int w, int h, int pitch = 0, uint32_t fill = 0x00336699)
        : width(w), height(h), pitch_px(pitch ? pitch : w), pixels((size_t)(pitch ? pitch : w) * h, fill)
    {
    }
    uint32_t at(int x, int y) const { return pixels[(size_t)y * pitch_px + x]; }
    void render(TelvarRuntimeUi *ui) { telvar_runtime_ui_render_argb8888(ui, pixels.data(), width, height, pitch_px * 4); }
    // The columns of row y that hold colour c.
    int count_in_row(int y, uint32_t c) const
    {
        int n = 0;
        for (int x = 0; x < width; x++)
            n += at(x, y) == c;
        return n;
    }
};

class RuntimeUiSoftware : public ::testing::Test {
protected:
    void make(std::vector<TelvarRuntimeUiItem> items, const char *tag = "psx", const char *subtitle = nullptr)
    {
        items_ = std::move(items);
        TelvarRuntimeUiDesc desc = host_.desc(items_.data(), items_.size());
        desc.system_tag = tag;
        desc.subtitle = subtitle;
        ui_.reset(telvar_runtime_ui_create(&desc));
        ASSERT_TRUE(ui_);
        telvar_runtime_ui_open(ui_.get());
    }
    RecordingHost host_;
    std::vector<TelvarRuntimeUiItem> items_;
    Menu ui_;
};

TEST_F(RuntimeUiSoftware, A320By240FrameIsLaidOutInUnitsOfOnePixel)
{
    std::vector<TelvarRuntimeUiItem> items;
    for (int i = 0; i < 20; i++)
        items.push_back(runtime_item("row", "List", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 9));
    make(items);
    telvar_runtime_ui_enter_section(ui_.get(), 0);
    Frame f(320, 240);
    f.render(ui_.get());
    // Panel 244 wide from x 38: its accent border at 38 and 281, nothing left of it.
    EXPECT_EQ(f.at(38, 120), PS_ACCENT);
    EXPECT_EQ(f.at(281, 120), PS_ACCENT);
    EXPECT_NE(f.at(37, 120), PS_ACCENT);
    EXPECT_NE(f.at(282, 120), PS_ACCENT);
    EXPECT_EQ(f.at(100, 6), PS_ACCENT);
    EXPECT_EQ(f.at(100, 233), PS_ACCENT);
    // Header rule at y 30 and footer rule at 206 - 4, each 228 wide.
    EXPECT_EQ(f.count_in_row(30, PS_LINE), 228);
    EXPECT_EQ(f.count_in_row(202, PS_LINE), 228);
    EXPECT_EQ(f.count_in_row(29, PS_LINE), 0);
    // Row 0 selected: its highlight spans 35..49, 236 wide from x 42.
    EXPECT_EQ(f.at(42, 35), PS_HIGHLIGHT);
    EXPECT_EQ(f.at(42, 49), PS_HIGHLIGHT);
    EXPECT_NE(f.at(42, 34), PS_HIGHLIGHT);
    EXPECT_NE(f.at(42, 50), PS_HIGHLIGHT);
    EXPECT_EQ(f.at(277, 40), PS_HIGHLIGHT);
    EXPECT_NE(f.at(278, 40), PS_HIGHLIGHT);

    // Eleven rows fit: with row 15 selected, rows 5..15 are drawn and the
    // selection sits on the last visible row, 10 rows down.
    ui_->item_index = 15;
    Frame g(320, 240);
    g.render(ui_.get());
    EXPECT_EQ(g.at(42, 38 + 10 * 15 - 3), PS_HIGHLIGHT);
    EXPECT_NE(g.at(42, 35), PS_HIGHLIGHT);
    // Every pixel was written, opaque.
    for (uint32_t p : g.pixels)
        ASSERT_EQ(p >> 24, 0xFFu);
}

TEST_F(RuntimeUiSoftware, A1280By720FrameUsesUnitsOfThree)
{
    make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)});
    Frame f(1280, 720);
    f.render(ui_.get());
    // Panel 732 wide from x 274, border 3 thick.
    EXPECT_EQ(f.at(274, 360), PS_ACCENT);
    EXPECT_EQ(f.at(276, 360), PS_ACCENT);
    EXPECT_NE(f.at(277, 360), PS_ACCENT);
    EXPECT_EQ(f.at(1005, 360), PS_ACCENT);
    EXPECT_NE(f.at(273, 360), PS_ACCENT);
    EXPECT_EQ(f.count_in_row(90, PS_LINE), 732 - 48);
}

TEST_F(RuntimeUiSoftware, BlendingDarkensTheGameAndThePanelCoversIt)
{
    make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)}, nullptr);
    Frame f(320, 240, 0, 0x00FF8040);
    f.render(ui_.get());
    // Outside the panel: black at alpha 130 over the frame, each channel truncated.
    EXPECT_EQ(f.at(5, 5), 0xFF000000u | (255u * 125 / 255) << 16 | (0x80u * 125 / 255) << 8 | (0x40u * 125 / 255));
    // Inside it, the default panel colour 0x131A28 at alpha 238 over that.
    const uint32_t dark[3] = {255u * 125 / 255, 0x80u * 125 / 255, 0x40u * 125 / 255};
    const uint32_t panel[3] = {0x13, 0x1A, 0x28};
    uint32_t want = 0xFF000000u;
    for (int c = 0; c < 3; c++)
        want |= ((panel[c] * 238 + dark[c] * 17) / 255) << (16 - 8 * c);
    EXPECT_EQ(f.at(60, 120), want);
}

TEST_F(RuntimeUiSoftware, ColourSetsFollowTheConsoleTag)
{
    struct TagAccent {
        const char *tag;
        uint32_t accent;
    };
    const TagAccent cases[] = {
        {"psx", 0xFF2D7CFF}, {"SNES", 0xFF9A5CFF}, {"gba", 0xFF766CF0}, {"GBX", 0xFF9A5CFF},
        {"genesis", 0xFF16A1E6}, {"NDS", 0xFF5392EC}, {"n64", 0xFF3473DF}, {"N6", 0xFF9A5CFF},
        {"nes", 0xFFE43127}, {nullptr, 0xFF9A5CFF},
    };
    for (const TagAccent &c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : "(no tag)");
        make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)}, c.tag);
        Frame f(320, 240);
        f.render(ui_.get());
        EXPECT_EQ(f.at(38, 120), c.accent);
    }
}

// The same text drawn two ways gives the same pixels: case, the fallback
// glyph, and multi-byte characters that draw nothing.
TEST_F(RuntimeUiSoftware, TextIsUpperCaseWithAFallbackAndSkipsNonAscii)
{
    auto frame_with_title = [this](const char *title) {
        make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)});
        ui_->desc.title = title;
        Frame f(320, 240);
        f.render(ui_.get());
        return f.pixels;
    };
    EXPECT_EQ(frame_with_title("menu"), frame_with_title("MENU"));
    EXPECT_EQ(frame_with_title("@"), frame_with_title("$"));
    EXPECT_NE(frame_with_title("@"), frame_with_title("?"));
    EXPECT_EQ(frame_with_title("A\xC3\xA9" "B"), frame_with_title("AB"));
    EXPECT_NE(frame_with_title("AB"), frame_with_title("A B"));
}

TEST_F(RuntimeUiSoftware, ASubtitleThatDoesNotFitMovesTheRuleAndRowsDown)
{
    make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)}, "psx", "a subtitle far too long to sit beside");
    Frame f(320, 240);
    f.render(ui_.get());
    EXPECT_EQ(f.count_in_row(30, PS_LINE), 0);
    EXPECT_EQ(f.count_in_row(40, PS_LINE), 228);
    EXPECT_EQ(f.at(42, 45), PS_HIGHLIGHT); // the first row's bar from 48 - 3
    EXPECT_NE(f.at(42, 44), PS_HIGHLIGHT);
    EXPECT_EQ(f.count_in_row(202, PS_LINE), 228); // the footer stays
    make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)}, "psx", "v1");
    Frame g(320, 240);
    g.render(ui_.get());
    EXPECT_EQ(g.count_in_row(30, PS_LINE), 228);
}

TEST_F(RuntimeUiSoftware, BadFramesAndClosedMenusDrawNothing)
{
    make({runtime_item("t", nullptr, TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1)});
    Frame f(320, 240);
    const std::vector<uint32_t> before = f.pixels;
    telvar_runtime_ui_render_argb8888(ui_.get(), f.pixels.data(), 320, 240, 4 * 320 - 1);
    telvar_runtime_ui_render_argb8888(ui_.get(), nullptr, 320, 240, 4 * 320);
    telvar_runtime_ui_render_argb8888(ui_.get(), f.pixels.data(), 0, 240, 4 * 320);
    telvar_runtime_ui_render_argb8888(ui_.get(), f.pixels.data(), 320, -1, 4 * 320);
    telvar_runtime_ui_render_argb8888(nullptr, f.pixels.data(), 320, 240, 4 * 320);
    telvar_runtime_ui_close(ui_.get());
    f.render(ui_.get());
    EXPECT_EQ(f.pixels, before);
    // A wider pitch leaves the bytes past each row alone.
    telvar_runtime_ui_open(ui_.get());
    Frame padded(320, 240, 330, 0x00ABCDEF);
    padded.render(ui_.get());
    for (int y = 0; y < 240; y++)
        for (int x = 320; x < 330; x++)
            ASSERT_EQ(padded.at(x, y), 0x00ABCDEFu);
    // A frame narrower than the margins draws its darkening and nothing breaks.
    Frame tiny(8, 8);
    tiny.render(ui_.get());
}

TEST_F(RuntimeUiSoftware, StatusCountsDownOneFramePerRender)
{
    make({runtime_item("vol", "Audio", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 100, 5)});
    host_.values["vol"] = 50;
    telvar_runtime_ui_enter_section(ui_.get(), 0);
    telvar_runtime_ui_handle_input(ui_.get(), TELVAR_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    ASSERT_EQ(ui_->status_frames, 90);
    Frame f(320, 240);
    for (int i = 0; i < 3; i++)
        f.render(ui_.get());
    EXPECT_EQ(ui_->status_frames, 87);
    // "SAVED" in the accent colour from row pb - 12 = 222, its five characters
    // ending at 274: the D's last column is 272. The border starts at 281.
    int accent_at = -1;
    for (int x = 200; x < 281; x++)
        for (int y = 222; y < 229; y++)
            if (f.at(x, y) == PS_ACCENT)
                accent_at = std::max(accent_at, x);
    EXPECT_EQ(accent_at, 272);
}

// One whole frame: a section with a toggle, a choice, a range, an action and a
// text row, the selected row's description in the footer, the status shown.
TEST_F(RuntimeUiSoftware, AFrameMatchesItsGoldenPicture)
{
    static const char *const kModes[] = {"Windowed", "Borderless", "Exclusive"};
    std::vector<TelvarRuntimeUiItem> items = {
        runtime_item("display.fullscreen", "Display", TELVAR_RUNTIME_UI_ITEM_CHOICE, 0, 2),
        runtime_item("display.vsync", "Display", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1),
        runtime_item("display.scale", "Display", TELVAR_RUNTIME_UI_ITEM_RANGE, 1, 8),
        runtime_item("system.reset", "Display", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0),
        runtime_item("player.name", "Display", TELVAR_RUNTIME_UI_ITEM_TEXT, 0, 0),
        runtime_item("audio.volume", "Audio", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 100, 5),
    };
    items[0].label = "Fullscreen";
    items[0].choice_labels = kModes;
    items[0].choice_count = 3;
    items[1].label = "VSync";
    items[2].label = "Window scale with a label too long to fit beside its value";
    items[2].description = "Resize the window in native-size steps.";
    items[3].label = "Reset game";
    items[4].label = "Player";
    host_.values = {{"display.fullscreen", 1}, {"display.vsync", 1}, {"display.scale", 3}, {"player.name", 7}};
    host_.disabled = {"display.vsync"};
    make(items, "psx", "Brolt");
    telvar_runtime_ui_enter_section(ui_.get(), 0);
    ui_->item_index = 2;
    std::snprintf(ui_->status_text, sizeof ui_->status_text, "Saved");
    ui_->status_frames = 5;
    Frame f(320, 240, 0, 0x00405060);
    f.render(ui_.get());
    expect_matches_golden(f.pixels.data(), 320, 240, "runtime_menu.png");
    // The selected row draws its value in the accent colour, the others dim.
    EXPECT_GT(f.count_in_row(38 + 2 * 15 + 3, PS_ACCENT), 0);
    EXPECT_GT(f.count_in_row(38 + 15 + 3, PS_DIM), 0);
    EXPECT_EQ(f.count_in_row(38 + 15 + 3, PS_TEXT), 0);
}

} // namespace
