// The Settings view through the item recorder: the arrangement of the
// panels per console, the video panel's rows in their order with their
// enable rules and tooltips, both layouts, and the aspect row.
#include "settings_screens_fixture.h"

#include "launcher/launcher_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using launcher_test::SettingsScreensTest;

// Checks the assembled Settings screen: which child windows appear for a console, where they stand
// against one another, and how the video rows react to settings and to what the host offers. Tests
// change info_ or settings_ and call build(); the screen installed by show_settings() then draws
// the new model, so a second state needs a few frames and no new screen. Placement is read from
// the ImGui windows, rows from the recorder by label, and stored values from the model. A few
// tests write to the live model to prove that a row is decided anew at each draw.
class SettingsView : public SettingsScreensTest {};

// The PS1 host offers window size, renderer, supersampling, antialiasing,
// texture filtering, FMV filtering, screen model, rewind, vsync and
// perspective textures, and nothing else of the video list.
TEST_F(SettingsView, ThePsxVideoPanelIsRichWithItsRowsInOrder)
{
    settings_.rewind_enabled = 1;
    build();
    EXPECT_TRUE(launcher_video_panel_rich(model_.get()));
    show_settings();
    // The list is compared as a whole, so an additional row fails the test just as a missing or
    // misplaced one does.
    const std::vector<std::string> expected = {
        "##window_size", "##renderer",     "##supersampling", "##fullscreen",      "##texture_filter",
        "##antialiasing", "##fmv_filter",  "##persptex",      "##screen_kind",     "##vsync",
        "##rewind_enabled", "##rewind_depth", "##rewind_interval",
    };
    EXPECT_EQ(labels_in("/disp_"), expected);
    // The labels come in the same order, each before its value.
    const std::string &text = ui_.text();
    size_t at = 0;
    for (const char *row : {"Window size", "Renderer", "Supersampling", "Fullscreen", "Texture filtering",
                            "Antialiasing", "FMV filtering", "Perspective textures", "Screen model", "VSync",
                            "Rewind", "Rewind buffer", "Rewind interval"}) {
        const size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << " after offset " << at << " in\n" << text;
        // The next search starts one character past this hit, so the same place cannot serve
        // twice. That matters for "Rewind", which is also the beginning of the two labels after
        // it.
        at = found + 1;
    }
    EXPECT_TRUE(ui_.text_has("Renderer [ Software ]")) << ui_.text();
    EXPECT_EQ(ui_.find("##aspect_ratio"), nullptr);
    EXPECT_EQ(ui_.find("##shader_preset"), nullptr);
}

TEST_F(SettingsView, OnThePsxTheHotkeysSitInTheRightColumnBelowAudioInputAndSystem)
{
    info_.max_players = 4; // the multitap makes the input panel available
    info_.bios_selectable = 1;
    build();
    show_settings();
    // The first panel of the right column is plain "set_r"; those below it add their own name. A
    // lookup by name therefore also tells which column a panel was put in.
    ImGuiWindow *video = child("set_l"), *audio = child("set_r"), *input = child("set_r_input"),
                *system = child("set_r_system"), *hotkeys = child("set_r_hotkeys");
    ASSERT_TRUE(video && audio && input && system && hotkeys);
    EXPECT_GT(audio->Pos.x, video->Pos.x + video->Size.x);
    for (ImGuiWindow *w : {input, system, hotkeys})
        EXPECT_FLOAT_EQ(w->Pos.x, audio->Pos.x) << w->Name;
    const float gap = theme_.space_m;
    // Each panel starts exactly one gap below the bottom edge of the one above it, so a change in
    // the height of one moves all those under it.
    EXPECT_FLOAT_EQ(input->Pos.y, audio->Pos.y + audio->Size.y + gap);
    EXPECT_FLOAT_EQ(system->Pos.y, input->Pos.y + input->Size.y + gap);
    EXPECT_FLOAT_EQ(hotkeys->Pos.y, system->Pos.y + system->Size.y + gap);
    EXPECT_FLOAT_EQ(hotkeys->Size.x, audio->Size.x);

    // Without a BIOS choice the system panel is refused and leaves no gap.
    info_.bios_selectable = 0;
    build();
    ui_.frames(2);
    ASSERT_NE(child("set_r_hotkeys"), nullptr);
    EXPECT_EQ(child("set_r_system"), nullptr);
    // The hotkeys now follow the input panel directly. If the refused panel still added its
    // spacing, the distance would be two gaps instead of one.
    EXPECT_FLOAT_EQ(child("set_r_hotkeys")->Pos.y, child("set_r_input")->Pos.y + child("set_r_input")->Size.y + gap);
}

TEST_F(SettingsView, OtherConsolesPutTheHotkeysAcrossTheWidthOrShowOnlyTwoColumns)
{
    // GBA: video, audio, system, solar, hotkeys.
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "GAME BOY ADVANCE";
    info_.bios_selectable = 1;
    info_.solar_offered = 1;
    build();
    show_settings();
    // The full-width hotkeys are called "hotkeys" and those in the column "set_r_hotkeys", so
    // finding the one and not the other shows which arrangement was used.
    ImGuiWindow *video = child("set_l"), *solar = child("set_r_solar"), *hotkeys = child("hotkeys");
    ASSERT_TRUE(video && solar && hotkeys);
    EXPECT_EQ(child("set_r_hotkeys"), nullptr);
    EXPECT_FLOAT_EQ(hotkeys->Pos.x, video->Pos.x);
    // One and a half times the video panel is more than a single column can reach, without tying
    // the test to an exact width.
    EXPECT_GT(hotkeys->Size.x, video->Size.x * 1.5f) << "across both columns";
    // At least, not exactly, one gap below: the hotkeys must clear both columns, and the video
    // panel on the left may reach further down than the solar panel.
    EXPECT_GE(hotkeys->Pos.y, solar->Pos.y + solar->Size.y + theme_.space_m);

    // N64: video and audio only.
    info_.console_name = "NINTENDO 64";
    build();
    ui_.frames(2);
    EXPECT_NE(child("set_l"), nullptr);
    EXPECT_NE(child("set_r"), nullptr);
    EXPECT_EQ(child("hotkeys"), nullptr);
    EXPECT_EQ(child("set_r_system"), nullptr);
}

TEST_F(SettingsView, TurningRewindOffGreysItsTwoRowsInTheSameFrame)
{
    settings_.rewind_enabled = 1;
    build();
    show_settings();
    ASSERT_FALSE(ui_.find("##rewind_depth")->disabled);
    ASSERT_FALSE(ui_.find("##rewind_interval")->disabled);
    // The two rows are drawn after the checkbox in the same frame, so they must look at the value
    // it has just stored. A copy taken at the start of the frame would leave them enabled for one
    // frame more.
    press_release("##rewind_enabled");
    // The frame of the click: the model is switched and both rows are grey.
    EXPECT_EQ(model_->settings.rewind_enabled, 0);
    EXPECT_FALSE(ui_.find("##rewind_enabled")->checked());
    EXPECT_TRUE(ui_.find("##rewind_depth")->disabled);
    EXPECT_TRUE(ui_.find("##rewind_interval")->disabled);
    const int depth = model_->settings.rewind_depth;
    ui_.click("##rewind_depth");
    EXPECT_EQ(model_->settings.rewind_depth, depth) << "a grey row takes no click";
}

TEST_F(SettingsView, WithAntialiasingOffTheFmvFilterReadsNearestAndTakesNoClick)
{
    settings_.antialiasing = 0;
    // The stored filter is deliberately not the one the row will show. With antialiasing off the
    // row reads Nearest while the model keeps 2, so the override concerns the display and loses no
    // setting.
    settings_.fmv_filter = 2;
    build();
    show_settings();
    const launcher_test::RecordedItem *fmv = ui_.find("##fmv_filter");
    ASSERT_NE(fmv, nullptr);
    EXPECT_TRUE(fmv->disabled);
    EXPECT_TRUE(ui_.text_has("FMV filtering [ Nearest ]")) << ui_.text();
    ui_.hover("##fmv_filter");
    EXPECT_TRUE(ui_.text_has("Antialiasing is off, so video is presented with hard pixels.")) << "shown at once";
    ui_.click("##fmv_filter");
    EXPECT_EQ(model_->settings.fmv_filter, 2);

    // Raising antialiasing shows the stored filter again, unchanged.
    ui_.move_away();
    ui_.click("##antialiasing");
    // One click takes antialiasing from 0 straight to 2. With that the filter row is enabled
    // again, reads the stored 2 as Bilinear, and its next click stores 3.
    EXPECT_EQ(model_->settings.antialiasing, 2);
    EXPECT_FALSE(ui_.find("##fmv_filter")->disabled);
    EXPECT_TRUE(ui_.text_has("FMV filtering [ Bilinear ]")) << ui_.text();
    ui_.click("##fmv_filter");
    EXPECT_EQ(model_->settings.fmv_filter, 3);
}

TEST_F(SettingsView, TheRewindIntervalTooltipListsEveryValueTheRowShows)
{
    settings_.rewind_enabled = 1;
    build();
    show_settings();
    hover_long("##rewind_interval");
    const std::string tip = "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\n"
                            "FMV still densifies toward 4 when this is sparser.\n"
                            "Takes effect on the next launch.";
    ASSERT_TRUE(ui_.text_has(tip)) << ui_.text();
    // Every value a click steps to is one the tooltip names.
    std::set<std::string> listed;
    // Cuts out what stands between the parentheses, "1 / 4 / 8 / 12 / 15". Splitting at the
    // slashes leaves pieces such as " 4 ", whose blanks the insert below strips.
    std::istringstream values(tip.substr(tip.find('(') + 1, tip.find(')') - tip.find('(') - 1));
    for (std::string v; std::getline(values, v, '/');)
        listed.insert(v.substr(v.find_first_not_of(' '), v.find_last_not_of(' ') - v.find_first_not_of(' ') + 1));
    // The values a click steps through are exactly the ones the tooltip names.
    std::set<std::string> offered;
    // Eight steps are more than the five listed values, so the cycle comes round from whichever
    // value it starts at, and the set drops the repeats. A value the tooltip does not name would
    // make the sets differ.
    for (int i = 0; i < 8; i++) {
        launcher_model_cycle_rewind_interval(model_.get());
        offered.insert(launcher_model_rewind_interval_label(model_.get()));
    }
    EXPECT_EQ(offered, listed);
    ui_.move_away();
    hover_long("##rewind_depth");
    EXPECT_TRUE(ui_.text_has("How many local rewind snapshots to keep (50 / 100 / 150 / 200).")) << ui_.text();
}

TEST_F(SettingsView, TooltipsWaitForTheHoverDelayUnlessTheRowSaysOtherwise)
{
    build();
    show_settings();
    ui_.hover("##persptex");
    EXPECT_TRUE(ui_.text_has("Interpolates textures with perspective")) << "shown at once";
    ui_.move_away();
    ui_.hover("##vsync");
    EXPECT_FALSE(ui_.text_has("Adaptive: vsync while the game keeps up")) << "not before the delay";
    // Nothing but further frames with the pointer at rest brings the tooltip up; the hover itself
    // is not repeated.
    ui_.frames(40);
    EXPECT_TRUE(ui_.text_has("Adaptive: vsync while the game keeps up")) << ui_.text();
    ui_.move_away();
    hover_long("##supersampling");
    EXPECT_TRUE(ui_.text_has("Internal-resolution SSAA.")) << ui_.text();
}

TEST_F(SettingsView, FrameInterpolationNeedsAHardwareRenderer)
{
    info_.interp_rate_offered = 1;
    settings_.renderer = 0;
    build();
    show_settings();
    EXPECT_EQ(ui_.find("##fi"), nullptr) << "hidden on the software renderer";
    // Written into the live model without a build(), so the row has to appear because the renderer
    // is looked at in each draw, not once when the model is made.
    model_->settings.renderer = 1;
    ui_.frame();
    ASSERT_NE(ui_.find("##fi"), nullptr);
    // The rate row depends on a second condition: it stays away until frame interpolation itself
    // is switched on.
    EXPECT_EQ(ui_.find("##interp_fps"), nullptr);
    ui_.click("##fi");
    EXPECT_EQ(model_->settings.frame_interp, 1);
    EXPECT_NE(ui_.find("##interp_fps"), nullptr);
}

// A console whose host offers none of the rich options: every control at
// one label column, measured on the widest shown label.
TEST_F(SettingsView, TheAlignedLayoutPutsEveryControlAtOneColumn)
{
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "SUPER NINTENDO";
    info_.frame_blend_offered = 1;
    info_.vsync_mode_offered = 1;
    info_.aspect_mask = 2;
    info_.hdpack_offered = 1;
    build();
    // A rich panel is not the same as the rich layout. The panel counts as rich here, yet its rows
    // are the aligned ones with "##window_scale"; the last part of this test shows that offering a
    // window size is what swaps the rows.
    EXPECT_TRUE(launcher_video_panel_rich(model_.get())) << "vsync and the aspect row make it grow";
    show_settings();
    const std::vector<std::string> expected = {"##window_scale", "##fullscreen", "##aspect_ratio", "##filter",
                                               "##frame_blend",  "##vsync",      "HD texture pack", "Browse"};
    EXPECT_EQ(labels_in("/disp_"), expected);
    const float column = ui_.find("##window_scale")->rect.Min.x;
    for (const char *id : {"##fullscreen", "##aspect_ratio", "##filter", "##frame_blend", "##vsync"})
        EXPECT_FLOAT_EQ(ui_.find(id)->rect.Min.x, column) << id;
    EXPECT_TRUE(ui_.find("##vsync")->checked()) << "on unless the mode is Off";
    ui_.click("##vsync");
    // The checkbox folds a mode number into on and off. Switching it off stores 2, the mode that
    // reads as unchecked, and not 0.
    EXPECT_EQ(model_->settings.vsync_mode, 2);
    EXPECT_FALSE(ui_.find("##vsync")->checked());
    EXPECT_TRUE(ui_.text_has("(not set)")) << ui_.text();

    // Window size alone chooses the rich layout.
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "SUPER NINTENDO";
    info_.window_size_offered = 1;
    build();
    ui_.frames(2);
    EXPECT_NE(ui_.find("##window_size"), nullptr);
    EXPECT_EQ(ui_.find("##window_scale"), nullptr);
}

TEST_F(SettingsView, TheAspectRowUsesTheHostsTextsAndItsBadge)
{
    info_.aspect_mask = 2 | 4;
    build();
    show_settings();
    ASSERT_NE(ui_.find("##aspect_ratio"), nullptr);
    EXPECT_TRUE(ui_.text_has("Aspect ratio [ 4:3 (Native) ]")) << ui_.text();
    ui_.click("##aspect_ratio");
    EXPECT_TRUE(ui_.text_has("[ 16:9 (Widescreen) ]")) << ui_.text();
    EXPECT_FALSE(ui_.text_has("EXPERIMENTAL"));

    // The host's own labels replace the built-in ratio texts. Labels, caption and tooltip carry
    // "%" or "##" on purpose: they must be shown letter for letter and not be taken as formats or
    // ImGui ids.
    static const char *const kModes[] = {"Mode %s ##one", "Mode two"};
    info_.view_mode_labels = kModes;
    info_.view_mode_count = 2;
    info_.aspect_caption = "View %d";
    info_.aspect_tooltip = "How the %s picture fills the window";
    build();
    ui_.move_away();
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("View %d [ Mode %s ##one ]")) << ui_.text();
    hover_long("##aspect_ratio");
    EXPECT_TRUE(ui_.text_has("How the %s picture fills the window")) << ui_.text();

    info_.aspect_experimental = 1;
    build();
    // Ends the hover from the step before, so that the delay of the next one starts from nothing.
    ui_.move_away();
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("View %d [ Mode %s ##one ] EXPERIMENTAL")) << ui_.text();
    hover_long("##aspect_ratio");
    EXPECT_FALSE(ui_.text_has("How the %s picture")) << "the badge, drawn last, carries the tooltip";
}

TEST_F(SettingsView, TheRichHdPackRowShowsTheFoldersLastNamedComponent)
{
    info_.hdpack_offered = 1;
    // The shown part starts after the last separator that has something behind it, so
    // "/games/packs/" gives "packs/" and not an empty text. Backslashes separate as well, and an
    // empty folder has a text of its own.
    struct Case {
        const char *folder;
        const char *shown;
    } cases[] = {{"/games/packs/", "packs/"}, {"/games/packs", "packs"}, {"C:\\packs\\mine", "mine"},
                 {"plain", "plain"},          {"", "(none selected)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        std::snprintf(settings_.hdpack_folder, sizeof settings_.hdpack_folder, "%s", c.folder);
        build();
        // The video panel alone: the row's text ends the frame's text.
        show([this] { panel_video_draw(model_.get(), theme_); });
        std::string text = ui_.text();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        const std::string row = std::string("HD textures ") + c.shown;
        ASSERT_GE(text.size(), row.size()) << text;
        // Comparing the very end is stricter than searching: "HD textures packs" would also be
        // found in "HD textures packs/", although these are two different cases.
        EXPECT_EQ(text.substr(text.size() - row.size()), row) << text;
    }
    // The last case left the folder empty, so this also shows that the option can be switched on
    // before a folder is chosen.
    ui_.click("HD textures");
    EXPECT_EQ(model_->settings.hdpack_enabled, 1);
}

TEST_F(SettingsView, AProfileWithoutPanelsShowsAnEmptyView)
{
    build();
    // The profile is reached through a pointer, so the test alters a copy and points the model at
    // it instead of changing the profile the model was built with.
    LauncherSystemProfile bare = *model_->profile;
    bare.settings_panels = nullptr;
    model_->profile = &bare;
    show_settings();
    EXPECT_EQ(ui_.recorder().labels(), std::vector<std::string>({"##screen"})) << "the harness's window alone";
    EXPECT_EQ(child("set_l"), nullptr);
    // The copy is a local that ends with this test, while the model lives on until teardown and
    // must not keep pointing at it.
    model_->profile = nullptr;
}

}  // namespace
