// The Settings view's audio, input, system, solar and hotkeys panels
// through the item recorder, and the hotkey capture from the click to the
// line in config.ini that the runtime's reader takes back.
#include "settings_screens_fixture.h"

#include "frontend/host_keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using launcher_test::key_event;
using launcher_test::route_event;
using launcher_test::SettingsScreensTest;

// Draws the settings panels one at a time and checks the recorded text, the widgets found and the
// model behind them. A test fills info_ and settings_, calls build() to make model_, and gives
// show() a lambda that looks model_ up at each draw, so a later build() swaps the model under the
// same screen. Clicks and keys go in through ui_ and route_event, and results are read back from
// the model, the recorder or config.ini. The hotkey tests go one step further and load the written
// file with the runtime's own reader.
class SettingsPanels : public SettingsScreensTest {
protected:
    void TearDown() override
    {
        // The bindings that host_keymap_load takes in are not a member of the fixture, so
        // destroying the fixture would not drop them. A test that has loaded its own config.ini
        // must not hand its bindings on to the next one.
        host_keymap_load(nullptr);
        SettingsScreensTest::TearDown();
    }
    void show_audio()
    {
        // The pointer is fetched inside the lambda, not captured, because build() may replace the
        // model while this screen stays installed.
        show([this] { panel_audio_draw(model_.get(), theme_); });
    }
    void show_hotkeys()
    {
        show([this] { panel_hotkeys_draw(model_.get(), theme_); });
    }
};

TEST_F(SettingsPanels, TheSampleRateRowIsLeftOutOnlyWhereTheConsoleFixesTheRate)
{
    build();
    show_audio();
    ASSERT_NE(ui_.find("##sample_rate"), nullptr);
    EXPECT_TRUE(ui_.text_has("Sample rate")) << ui_.text();
    ui_.click("##sample_rate");
    EXPECT_TRUE(ui_.text_has("Sample rate [ 32000 Hz ]")) << ui_.text();
    // No output devices: still sample rate, volume and the SPU choice.
    EXPECT_NE(ui_.find("##spuhq"), nullptr);
    EXPECT_EQ(ui_.find("##audiodev"), nullptr);

    for (const char *console : {"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO DS"}) {
        SCOPED_TRACE(console);
        // The whole record is replaced, so that no offer made by the base fixture is left to
        // influence the rows. The screen set by show_audio() stays; the two frames below draw it
        // with the new model.
        info_ = TelvarLauncherCGameInfo{};
        info_.console_name = console;
        build();
        ui_.frames(2);
        EXPECT_EQ(ui_.find("##sample_rate"), nullptr);
        EXPECT_FALSE(ui_.text_has("Sample rate"));
        EXPECT_NE(ui_.find("+"), nullptr) << "volume starts the rows";
    }
}

TEST_F(SettingsPanels, VolumeStepsByFiveAndStaysWithinItsRange)
{
    // Covers both ends and the steps that would overshoot them: 98 + 5 would be 103 and stops at
    // 100, 3 - 5 would be -2 and stops at 0, while 50 moves the full step to 55 or 45.
    struct Case {
        int32_t start;
        const char *button;
        int32_t after;
    } cases[] = {{100, "+", 100}, {0, "-", 0}, {50, "+", 55}, {50, "-", 45}, {98, "+", 100}, {3, "-", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.button);
        // The start value goes into settings_ before build(), which makes the model from it; the
        // click then changes the model's settings, so the result is read there.
        settings_.volume = c.start;
        build();
        show_audio();
        ui_.click(c.button);
        EXPECT_EQ(model_->settings.volume, c.after);
        EXPECT_TRUE(ui_.text_has(std::to_string(c.after) + "%")) << ui_.text();
    }
}

TEST_F(SettingsPanels, OutputDevicesAreListedAsTheyAreNamed)
{
    // Device names are data. Used as a format string, "%s" would be expanded; used as an ImGui
    // label, everything from "##" on would be hidden. The empty middle entry checks that a
    // nameless device gets no row.
    static const char *const kDevices[] = {"Speakers %s ##1", "", "HDMI"};
    info_.audio_devices = kDevices;
    info_.audio_device_count = 3;
    build();
    show_audio();
    EXPECT_TRUE(ui_.text_has("(system default)")) << ui_.text();
    ui_.click("##audiodev");
    EXPECT_TRUE(ui_.text_has("Speakers %s ##1")) << ui_.text();
    EXPECT_EQ(ui_.recorder().find_all("##row").size(), 3u) << "the empty name is left out";
    // Row 0 is the system default, so the first named device is row 1. With three devices, one of
    // them nameless, the list has 1 + 2 = 3 rows.
    ui_.click_at(ui_.recorder().find_all("##row")[1]->centre());
    EXPECT_STREQ(model_->settings.audio_device, "Speakers %s ##1");
    EXPECT_TRUE(ui_.text_has("Output device Speakers %s ##1")) << ui_.text();
    ui_.click("##audiodev");
    ui_.click_at(ui_.recorder().find_all("##row")[0]->centre());
    // The default is stored as an empty name, not as the text its row shows.
    EXPECT_STREQ(model_->settings.audio_device, "");
}

TEST_F(SettingsPanels, ThePsxBiosRowOffersOpenBiosOnlyWhileAnotherBiosIsChosen)
{
    info_.bios_selectable = 1;
    build();
    show([this] { panel_system_draw(model_.get(), theme_); });
    EXPECT_TRUE(ui_.text_has("BIOS OpenBIOS")) << ui_.text();
    ASSERT_NE(ui_.find("Use OpenBIOS"), nullptr);
    EXPECT_TRUE(ui_.find("Use OpenBIOS")->disabled);
    ui_.hover("Use OpenBIOS");
    EXPECT_TRUE(ui_.text_has("OpenBIOS is already selected.")) << "at once, also while disabled";
    EXPECT_EQ(ui_.find("Optimize FMV Playback"), nullptr) << "this host has no FMV training job";

    // Takes the pointer off the button, so that the tooltip checked next comes from a new hover in
    // the new state.
    ui_.move_away();
    launcher_model_set_bios_path(model_.get(), path("my %s bios.bin").c_str());
    ui_.frames(2);
    EXPECT_TRUE(ui_.text_has("my %s bios.bin")) << ui_.text();
    EXPECT_FALSE(ui_.find("Use OpenBIOS")->disabled);
    ui_.hover("Use OpenBIOS");
    EXPECT_TRUE(ui_.text_has("Switch to bundled OpenBIOS (no rebuild).")) << ui_.text();
    ui_.click("Use OpenBIOS");
    // An empty path is how the choice of OpenBIOS is stored, which is also why the row read
    // OpenBIOS at the start.
    EXPECT_STREQ(model_->settings.bios_path, "");
}

TEST_F(SettingsPanels, TheMultitapBoxFollowsTheModel)
{
    info_.max_players = 4;
    build();
    show([this] { panel_input_draw(model_.get(), theme_); });
    ASSERT_NE(ui_.find("Multitap"), nullptr);
    // The starting state is read from the model instead of assumed, so the test holds for either
    // default: box and model must agree, and one click must flip both.
    const bool before = launcher_model_multitap_enabled(model_.get());
    EXPECT_EQ(ui_.find("Multitap")->checked(), before);
    ui_.click("Multitap");
    EXPECT_NE(launcher_model_multitap_enabled(model_.get()), before);
    EXPECT_EQ(ui_.find("Multitap")->checked(), !before);
    hover_long("Multitap");
    EXPECT_TRUE(ui_.text_has("Enable SCPH-1070 multitap")) << ui_.text();
}

TEST_F(SettingsPanels, SolarTextsAreEditedTogetherAndStoredTrimmed)
{
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "GAME BOY ADVANCE";
    info_.solar_offered = 1;
    build();
    show([this] { panel_solar_draw(model_.get(), theme_); });
    EXPECT_TRUE(ui_.text_has("Country us")) << ui_.text();
    EXPECT_TRUE(ui_.text_has("(not set")) << ui_.text();
    ui_.click("Edit");
    // Both buttons read "Edit"; the part after "##" keeps their ids apart. Opening the second
    // editor must leave the first one open.
    ui_.click("Edit##cc");
    ASSERT_NE(ui_.find("##solarzip"), nullptr) << "both editors are open";
    ASSERT_NE(ui_.find("##solarcc"), nullptr);
    ui_.type_into("##solarzip", "  10115\t");
    EXPECT_STREQ(model_->settings.solar_zip, "10115");
    EXPECT_EQ(ui_.find("##solarzip"), nullptr);
    // Three blanks trim to nothing. The row still reads "us" afterwards, so that code is a
    // fallback for display and is not written into the settings.
    ui_.type_into("##solarcc", "   ");
    EXPECT_STREQ(model_->settings.solar_country, "") << "an all-blank code stores an empty code";
    EXPECT_TRUE(ui_.text_has("Country us")) << ui_.text();

    ui_.click("Edit");
    ui_.click("Cancel");
    EXPECT_STREQ(model_->settings.solar_zip, "10115");

    ui_.click("Fixed");
    EXPECT_EQ(model_->settings.solar_source, 1);
    EXPECT_NE(ui_.find("##solarlevel"), nullptr);
    EXPECT_EQ(ui_.find("##solarfullsun"), nullptr);
}

TEST_F(SettingsPanels, TheHotkeyTableHasOneColumnPer280PixelsUpToThree)
{
    // The count is the width divided by 280, rounded down and held between 1 and 3: 559 gives 1,
    // 560 gives 2, 839 gives 2, 840 gives 3, and 1400 would give 5 but stops at 3.
    struct Case {
        float content_w;
        int columns;
    } cases[] = {{420, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {1400, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content_w);
        EXPECT_EQ(launcher_hotkeys_columns(c.content_w), c.columns);
    }
    build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content_w);
        // The panel's content is its parent's width less both windows'
        // padding.
        const float pad = ImGui::GetStyle().WindowPadding.x;
        // The lambda refers to an entry of cases, so this screen may be drawn only while the test
        // body is still running.
        show([this, &c, pad] {
            ImGui::BeginChild("frame", ImVec2(c.content_w + 2.0f * pad, 0.0f), ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NoScrollbar);
            panel_hotkeys_draw(model_.get(), theme_);
            ImGui::EndChild();
        });
        ImGuiWindow *panel = child("hotkeys");
        ASSERT_NE(panel, nullptr);
        // Checked before the columns are counted, because a panel of another width would make the
        // count meaningless.
        ASSERT_FLOAT_EQ(panel->ContentRegionRect.GetWidth(), c.content_w);
        // Cells of one column share their left edge, so the number of distinct left edges is the
        // number of columns. This needs at least as many bindings as columns; the PSX shows seven.
        std::set<float> lefts;
        for (const launcher_test::RecordedItem *b : ui_.recorder().find_all("##bind"))
            lefts.insert(b->rect.Min.x);
        EXPECT_EQ(lefts.size(), static_cast<size_t>(c.columns));
    }
}

TEST_F(SettingsPanels, ThePsxShowsItsSevenHotkeysAndTheSolarOnesWhenOffered)
{
    build();
    show_hotkeys();
    EXPECT_EQ(ui_.recorder().find_all("##bind").size(), 7u);
    for (const char *name : {"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout", "Rewind",
                             "Save states menu"})
        EXPECT_TRUE(ui_.text_has(name)) << name;
    EXPECT_FALSE(ui_.text_has("Reset"));
    info_.solar_offered = 1;
    build();
    ui_.frames(2);
    // The seven hotkeys from before and three solar ones.
    EXPECT_EQ(ui_.recorder().find_all("##bind").size(), 10u);
    EXPECT_TRUE(ui_.text_has("Resume live solar"));
}

// Click the binding, press Ctrl+Shift+F5: config.ini holds it and the
// runtime's reader matches exactly that chord.
TEST_F(SettingsPanels, AHotkeyCapturedFromTheTableIsTheRuntimesBinding)
{
    build();
    show_hotkeys();
    ui_.click_at(ui_.recorder().find_all("##bind")[0]->centre());
    ASSERT_TRUE(model_->hotkey_capture);
    EXPECT_EQ(model_->hotkey_index, 0);
    EXPECT_TRUE(ui_.text_has("Fullscreen [ [ press... ] ]")) << ui_.text();
    // A modifier alone waits; the key itself ends the capture.
    EXPECT_FALSE(route_event(model_.get(), key_event(SDLK_LCTRL, SDL_KMOD_LCTRL)));
    EXPECT_TRUE(model_->hotkey_capture);
    // The modifiers are taken from the F5 event itself: the earlier Ctrl event said nothing of
    // Shift, yet the binding holds both. route_event returns false for both events, so the end of
    // the capture is read from the model.
    EXPECT_FALSE(route_event(model_.get(), key_event(SDLK_F5, SDL_Keymod(SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT))));
    EXPECT_FALSE(model_->hotkey_capture);
    ui_.frame();
    EXPECT_TRUE(ui_.text_has("Fullscreen [ Ctrl+Shift+F5 ]")) << ui_.text();

    // Matching the heading together with the line requires the binding to stand directly below
    // [KeyMap], not just anywhere in the file.
    EXPECT_NE(bind_test::read_text(path("config.ini")).find("[KeyMap]\nFullscreen = Ctrl+Shift+F5\n"),
              std::string::npos)
        << bind_test::read_text(path("config.ini"));
    ASSERT_EQ(host_keymap_load(path("config.ini").c_str()), 0);
    const uint32_t ctrl_shift = SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT;
    EXPECT_TRUE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_F5, ctrl_shift));
    // Ctrl is part of the chord but not the whole of it, so a match on a subset of the modifiers
    // must fail.
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_F5, SDL_KMOD_LCTRL));
    EXPECT_FALSE(host_keymap_match(HOST_ACTION_FULLSCREEN, SDLK_RETURN, SDL_KMOD_LALT)) << "the default is replaced";
    char label[64];
    EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, label, sizeof label), "Ctrl+Shift+F5");
}

TEST_F(SettingsPanels, EscapeEndsAHotkeyCaptureWithoutWriting)
{
    build();
    show_hotkeys();
    ui_.click_at(ui_.recorder().find_all("##bind")[1]->centre());
    ASSERT_TRUE(model_->hotkey_capture);
    // The position of a cell and hotkey_index are different numberings. The panel leaves out
    // hotkeys this console does not show, such as Reset, so cell 1 stands for index 4.
    EXPECT_EQ(model_->hotkey_index, 4) << "the second cell is Fast-forward";
    route_event(model_.get(), key_event(SDLK_ESCAPE));
    EXPECT_FALSE(model_->hotkey_capture);
    // The capture had changed only the model, so cancelling it must not even create the file.
    EXPECT_FALSE(std::filesystem::exists(path("config.ini")));
}

}  // namespace
