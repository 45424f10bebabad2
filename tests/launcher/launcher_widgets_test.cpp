// The launcher theme (sets, choice by console tag, style) and the shared
// widgets, drawn in an ImGui context without a window: layout and input need
// no renderer.
#include "launcher/launcher_files.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_widgets.h"
#include "imgui_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One row of the tag table; the tag may be null, which stands for a console without one.
struct TagCase {
    const char *tag;
    LauncherThemeSet set;
};

// The match ignores case and looks only at the start of the tag: "PS1" and "psx" both give PS.
// "GBX" is neither "gba" nor "gbc" and so falls back to GB, which means GB may not be taken before
// the longer tags are tried. "N6" is too short for N64, and "SNES" contains "nes" but does not
// begin with it, so both give Default.
TEST(LauncherTheme, ConsoleTagChoosesTheSetByItsLeadingLetters)
{
    const TagCase cases[] = {
        {"psx", LauncherThemeSet::PS},    {"PS1", LauncherThemeSet::PS},       {"GB", LauncherThemeSet::GB},
        {"gba", LauncherThemeSet::GBA},   {"GBX", LauncherThemeSet::GB},       {"gbc", LauncherThemeSet::GBC},
        {"Genesis", LauncherThemeSet::GE}, {"NDS", LauncherThemeSet::NDS},     {"nes", LauncherThemeSet::NES},
        {"N64", LauncherThemeSet::N64},   {"N6", LauncherThemeSet::Default},   {"SNES", LauncherThemeSet::Default},
        {"P", LauncherThemeSet::Default}, {"", LauncherThemeSet::Default},     {nullptr, LauncherThemeSet::Default},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.tag != nullptr ? c.tag : "(no tag)");
        EXPECT_EQ(launcher_theme_set_for_console(c.tag), c.set);
    }
}

TEST(LauncherTheme, SetsCarryTheirOwnAccentsAndSharedStatusColours)
{
    LauncherTheme ps = launcher_theme_make(LauncherThemeSet::PS);
    EXPECT_FLOAT_EQ(ps.accent.x, 0.180f);
    EXPECT_FLOAT_EQ(ps.accent.y, 0.490f);
    EXPECT_FLOAT_EQ(ps.accent.z, 1.0f);
    EXPECT_EQ(ps.scanlines, 0);
    LauncherTheme gb = launcher_theme_make(LauncherThemeSet::GB);
    // The Game Boy set's text on the accent is dark, its secondary accent is
    // not its accent.
    EXPECT_FLOAT_EQ(gb.on_accent.x, 0.043f);
    EXPECT_FLOAT_EQ(gb.accent_alt.x, 0.604f);
    EXPECT_FLOAT_EQ(gb.accent.x, 0.545f);
    LauncherTheme nds = launcher_theme_make(LauncherThemeSet::NDS);
    EXPECT_FLOAT_EQ(nds.text_dim.z, 0.639f);
    EXPECT_EQ(launcher_theme_make(LauncherThemeSet::NES).scanlines, 1);
    // Three sets with different accents must still agree on these values, so a change to one of
    // them in a single set fails here.
    for (const LauncherTheme &t : {ps, gb, nds}) {
        EXPECT_FLOAT_EQ(t.ok.y, 0.890f);
        EXPECT_FLOAT_EQ(t.warn.x, 0.961f);
        EXPECT_FLOAT_EQ(t.scanline.w, 0.18f);
        EXPECT_FLOAT_EQ(t.bg.w, 1.0f);
        EXPECT_FLOAT_EQ(t.focus_ring_px, 2.5f);
        EXPECT_FLOAT_EQ(t.font_px, 18.0f);
    }
}

// An ImGui context with the default font and no window; each frame draws
// one window filling the display.
class LauncherWidgetsTest : public ::testing::Test {
protected:
    // The context has to exist before GetStyle can be called, and the theme has to be filled
    // before the style is derived from it. g_th points into this fixture, so it is valid only
    // until TearDown clears it.
    void SetUp() override
    {
        launcher_test::start_headless_imgui(800, 600);
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // Runs `body` between Begin and End, the only place where its widgets have a window and the
    // item rectangles it reads are current. The window starts at 0,0 and has no title bar or
    // scrollbar, so the same body puts its items at the same place in each frame, and a position
    // read in one frame can be clicked in a later one.
    void frame(const std::function<void()> &body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // Moves the mouse to `at`, presses and releases the left button; true
    // when the body reported a click in any of those frames.
    bool click(ImVec2 at, const std::function<bool()> &body)
    {
        // ImGui takes queued input at the next NewFrame, so moving, pressing and releasing get a
        // frame each. A button normally reports its click on the release, and only if the press
        // began on it. The result is gathered with |=, which, unlike ||, still calls the body
        // after a click was seen, so the widgets are drawn in all three frames.
        bool clicked = false;
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(at.x, at.y);
        frame([&] { clicked |= body(); });
        io.AddMouseButtonEvent(0, true);
        frame([&] { clicked |= body(); });
        io.AddMouseButtonEvent(0, false);
        frame([&] { clicked |= body(); });
        return clicked;
    }
    // Widths given as multiples of this follow the font instead of fixing a number of pixels.
    float char_width() const { return ImGui::CalcTextSize("a").x; }

    LauncherTheme theme_{};
};

TEST_F(LauncherWidgetsTest, ThemeStyleMapsSpacingRoundingAndColours)
{
    const ImGuiStyle &s = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(s.WindowPadding.x, 24.0f);
    EXPECT_FLOAT_EQ(s.FramePadding.x, 16.0f);
    EXPECT_FLOAT_EQ(s.FramePadding.y, 8.0f);
    EXPECT_FLOAT_EQ(s.WindowRounding, 14.0f);
    EXPECT_FLOAT_EQ(s.GrabRounding, 6.0f);
    EXPECT_FLOAT_EQ(s.FrameBorderSize, 1.0f);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ButtonActive].z, theme_.accent.z);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ButtonActive].x, theme_.accent.x);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_PopupBg].y, theme_.surface.y);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_NavHighlight].y, theme_.focus.y);
    // Entries the theme does not name keep ImGui's dark colours.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_PlotLines].x, dark.Colors[ImGuiCol_PlotLines].x);
}

TEST_F(LauncherWidgetsTest, ElideLeftKeepsTheEndOfALongPath)
{
    const char *path = "/home/player/games/psx/Some Long Game Title (Disc 1).cue";
    char out[128];
    frame([&] {
        elide_left(path, char_width() * 10.5f, out, sizeof out);
    });
    // The ellipsis is one character but three bytes in UTF-8, hence substr(3) below. What remains
    // must equal the same number of bytes from the end of the path.
    std::string shown = out;
    ASSERT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << shown;
    std::string tail = shown.substr(3);
    EXPECT_FALSE(tail.empty());
    EXPECT_EQ(std::string(path).substr(std::strlen(path) - tail.size()), tail);
    EXPECT_LE(ImGui::CalcTextSize(out).x, char_width() * 10.5f);

    // A text that fits is copied; no room for the ellipsis and one more
    // character leaves the ellipsis alone; out is cut to its capacity.
    frame([&] { elide_left("short", 400.0f, out, sizeof out); });
    EXPECT_STREQ(out, "short");
    frame([&] { elide_left(path, ImGui::CalcTextSize("\xE2\x80\xA6").x + 1.0f, out, sizeof out); });
    EXPECT_STREQ(out, "\xE2\x80\xA6");
    // Room for three characters and the terminator: the text fits the 400 px, so it is the
    // capacity that cuts it, and here the beginning is kept.
    char small[4];
    frame([&] { elide_left("abcdef", 400.0f, small, sizeof small); });
    EXPECT_STREQ(small, "abc");
}

TEST_F(LauncherWidgetsTest, ElideLeftOfATextLongerThanItsBufferStillEndsWithTheTextsEnd)
{
    // 400 + 12 = 412 characters, which fit the 512 bytes of `out`; the file name at the end must
    // survive whatever is dropped.
    std::string path(400, 'x');
    path += "/the-end.cue";
    char out[512];
    frame([&] { elide_left(path.c_str(), char_width() * 350.0f, out, sizeof out); });
    std::string shown = out;
    // Guards the subtraction below, which would wrap around for a result shorter than 12
    // characters.
    ASSERT_GT(shown.size(), 12u);
    EXPECT_EQ(shown.substr(shown.size() - 12), "/the-end.cue");
}

TEST_F(LauncherWidgetsTest, ImageFitCenteredScalesKeepingAspectAndCentres)
{
    // 400x100 in a 200x200 box scales by min(200/400, 200/100) = 0.5, giving 200x50. Nothing is
    // rendered, so the 7 need not name a real texture.
    LauncherTexture wide{7, 400, 100};
    ImVec2 size, min, none_size, centred_min, start;
    frame([&] {
        start = ImGui::GetCursorScreenPos();
        image_fit_centered(wide, 200, 200, 200);
        size = ImGui::GetItemRectSize();
        min = ImGui::GetItemRectMin();
        // An empty texture still takes up the whole box, so the layout around it does not move
        // when there is no image.
        image_fit_centered(LauncherTexture{0, 0, 0}, 200, 200, 200);
        none_size = ImGui::GetItemRectSize();
        // The last argument is the width to centre in: (400 - 200) / 2 puts the image 100 px to
        // the right of the start.
        image_fit_centered(wide, 200, 200, 400);
        centred_min = ImGui::GetItemRectMin();
    });
    EXPECT_FLOAT_EQ(size.x, 200.0f);
    EXPECT_FLOAT_EQ(size.y, 50.0f);
    EXPECT_FLOAT_EQ(min.x, start.x);
    EXPECT_FLOAT_EQ(none_size.x, 200.0f);
    EXPECT_FLOAT_EQ(none_size.y, 200.0f);
    EXPECT_FLOAT_EQ(centred_min.x, start.x + 100.0f);
}

TEST_F(LauncherWidgetsTest, NeonCtaClicksOnlyWhileEnabled)
{
    ImVec2 centre;
    frame([&] {
        neon_cta("##play", "Play", ImVec2(220, 56), true);
        centre = ImGui::GetItemRectMin();
    });
    // Half of the 220x56 button, added to its top left corner.
    centre.x += 110, centre.y += 28;
    EXPECT_TRUE(click(centre, [] { return neon_cta("##play", "Play", ImVec2(220, 56), true); }));
    EXPECT_FALSE(click(centre, [] { return neon_cta("##play", "Play", ImVec2(220, 56), false); }));
}

TEST_F(LauncherWidgetsTest, StepperWritesMinusOrPlusFiveOnlyOnAClick)
{
    ImVec2 minus, plus;
    int delta = 0;
    frame([&] {
        // The "-" button is the first item, so it starts at the cursor; the "+" button is the
        // last, so the item rectangle after the call is its own.
        ImVec2 start = ImGui::GetCursorScreenPos();
        stepper("volume", 80, "%", &delta);
        plus = ImGui::GetItemRectMin();
        minus = start;
    });
    EXPECT_EQ(delta, 0);
    // The "+" button sits 32 + 6 + 58 + 6 px from the "-" button's start.
    EXPECT_FLOAT_EQ(plus.x - minus.x, 102.0f);
    EXPECT_TRUE(click(ImVec2(plus.x + 16, plus.y + 15), [&] {
        stepper("volume", 80, "%", &delta);
        return delta != 0;
    }));
    EXPECT_EQ(delta, 5);
    // Cleared so that a missed second click would leave 0 and not the 5 of the first.
    delta = 0;
    click(ImVec2(minus.x + 16, minus.y + 15), [&] {
        stepper("volume", 80, "%", &delta);
        return delta != 0;
    });
    EXPECT_EQ(delta, -5);
}

struct AddressCase {
    const char *url;
    bool web;
};

// The scheme must begin at the first byte, which is why a leading space is refused, and something
// must follow it.
TEST(LauncherWebAddress, OnlyHttpAndHttpsAddressesMayBeOpened)
{
    const AddressCase cases[] = {
        {"https://example.org/", true},
        {"http://example.org/path?q=1#x", true},
        {"file:///etc/passwd", false},
        {"javascript:x", false},
        {"/home/player/mods", false},
        {"HTTPS://example.org/", false},      // the scheme as manifests write it, lower case
        {"https://", false},                   // nothing after the scheme
        {"https://example.org/a b", false},    // a space splits an address
        {"https://example.org/\nrm", false},  // so does a line break
        {" https://example.org/", false},
        {"ftp://example.org/", false},
        {"", false},
        {nullptr, false},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.url != nullptr ? c.url : "(null)");
        EXPECT_EQ(web_address(c.url), c.web);
    }
}

TEST_F(LauncherWidgetsTest, AWebLinkOpensItsAddressAndAnyOtherAddressIsOnlyText)
{
    // The opener is a plain function pointer, so its lambda cannot capture; a static can be used
    // without capturing. It is cleared first because it would keep its entries if the test ran
    // again in the same process.
    static std::vector<std::string> opened;
    opened.clear();
    launcher_set_open_in_shell_fn([](const char *target) {
        opened.push_back(target);
        return 1;
    });
    ImVec2 web, other;
    frame([&] {
        web_link("Project page", "https://example.org/", theme_.text_dim, theme_);
        web = ImGui::GetItemRectMin();
        web_link("Local copy", "file:///etc/passwd", theme_.text_dim, theme_);
        other = ImGui::GetItemRectMin();
    });
    auto body = [&] {
        // Both links are called before the results are joined; calling them inside the || would
        // leave the second undrawn whenever the first was clicked.
        bool a = web_link("Project page", "https://example.org/", theme_.text_dim, theme_);
        bool b = web_link("Local copy", "file:///etc/passwd", theme_.text_dim, theme_);
        return a || b;
    };
    EXPECT_FALSE(click(ImVec2(other.x + 4, other.y + 4), body));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(click(ImVec2(web.x + 4, web.y + 4), body));
    // Removed before the test ends, so that later tests do not record into this list.
    launcher_set_open_in_shell_fn(nullptr);
    // One click spans three frames but must open the address exactly once.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/"}));
}

TEST(LauncherAsset, RelativePathsSitBesideTheExecutable)
{
    // SDL keeps ownership of this string, so it is not freed here.
    const char *base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    std::string dir = base;
    if (dir.back() != '/')
        dir += '/';
    EXPECT_EQ(asset("assets/img/logo.png"), dir + "assets/img/logo.png");
    // Backslashes become slashes on every platform. A drive letter or a leading slash of either
    // kind marks a path as absolute, and it is then not put beside the executable.
    EXPECT_EQ(asset("assets\\fonts\\ui.ttf"), dir + "assets/fonts/ui.ttf");
    EXPECT_EQ(asset("C:\\games\\art.png"), "C:/games/art.png");
    EXPECT_EQ(asset("/opt/korvane/art.png"), "/opt/korvane/art.png");
    EXPECT_EQ(asset("\\server\\art.png"), "/server/art.png");
}

}  // namespace
