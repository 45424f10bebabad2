// Every screen laid out in the fonts the launcher ships, and in ImGui's own
// font that stands in when they cannot be read, at the window's first size
// and at a small one: no button cuts the text it shows, and no two buttons
// lie over each other.
#include "fake_mod_provider.h"
#include "settings_screens_fixture.h"

#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using launcher_test::FakeModProvider;
using launcher_test::HarnessFonts;
using launcher_test::ScreenHarness;
using launcher_test::SettingsScreensTest;

const char kPadGuid[] = "03000000de0000001234000001000000";

// The name ends up in the failure trace, so a cut button can be tied to the size it was cut at.
struct WindowSize {
    const char *name;
    ImVec2 size;
};
const WindowSize kSizes[] = {
    {"the window's first size", ImVec2(1100.0f, 880.0f)},
    {"a small window", ImVec2(640.0f, 400.0f)},
};
struct Fonts {
    const char *name;
    HarnessFonts fonts;
};
const Fonts kFonts[] = {
    {"the shipped fonts", HarnessFonts::Shipped},
    {"ImGui's font", HarnessFonts::Fallback},
};

// Each test puts the model into one state and hands it to expect_fits, which only draws it. A test
// can therefore change the model and check again without a second build().
class LabelsFit : public SettingsScreensTest {
protected:
    // Draws the whole launcher window as the model stands in each font and
    // at each size and reports what is cut or overlaps there.
    void expect_fits(const char *what)
    {
        // Two fonts and two sizes make four layouts for each call.
        for (const Fonts &f : kFonts)
            for (const WindowSize &w : kSizes) {
                SCOPED_TRACE(std::string(what) + " in " + f.name + " at " + w.name);
                // Every layout gets a harness of its own, so no window position or scroll state
                // carries over from the last one. ImGui::GetStyle returns the style of the current
                // context, so the theme is applied once the harness exists and before its first
                // frame.
                ScreenHarness fit(w.size, f.fonts);
                launcher_theme_apply_style(theme_, &ImGui::GetStyle());
                fit.set_screen([&] { draw_ui(model_.get(), theme_, static_cast<int>(w.size.x)); });
                // ImGui fits auto-sized windows and popups to what the frame before contained, so
                // buttons measured after a single frame may not be where they settle.
                fit.frames(3);
                // ADD_FAILURE does not end the test, so one run lists the faults of all four
                // layouts.
                for (const std::string &cut : fit.cut_buttons())
                    ADD_FAILURE() << "cut: " << cut;
                for (const std::string &pair : fit.overlapping_buttons())
                    ADD_FAILURE() << "overlap: " << pair;
            }
    }
    void with_pad(int player)
    {
        // Source 2 selects the gamepad, where the keyboard test below uses 1. The guid and name
        // are filled in as well, so the player has a particular pad and not just the source.
        model_->settings.input_source[player] = 2;
        std::snprintf(model_->settings.pad_guid[player], sizeof model_->settings.pad_guid[player], "%s", kPadGuid);
        std::snprintf(model_->pad_name[player], sizeof model_->pad_name[player], "Test Pad");
    }
};

// Both views are drawn from one model; only the view field changes in between.
TEST_F(LabelsFit, TheDashboardAndSettings)
{
    build();
    model_->view = LAUNCHER_VIEW_DASHBOARD;
    expect_fits("the dashboard");
    model_->view = LAUNCHER_VIEW_SETTINGS;
    expect_fits("the settings");
}

TEST_F(LabelsFit, ThePs1ControllerViewWithAKeyboardAndWithAGamepad)
{
    build();
    model_->view = LAUNCHER_VIEW_CONTROLLER;
    model_->settings.input_source[0] = 1;
    expect_fits("the keyboard table");
    // This replaces the keyboard source set above for the same player, so the second pass draws
    // the gamepad table.
    with_pad(0);
    expect_fits("the gamepad table and its profile buttons");
}

TEST_F(LabelsFit, AnotherConsolesControllerView)
{
    // The info is cleared of what the fixture put there and given another console's name before
    // build(), so that the model is made from it.
    info_ = TelvarLauncherCGameInfo{};
    info_.console_name = "SUPER NINTENDO";
    build();
    model_->view = LAUNCHER_VIEW_CONTROLLER;
    with_pad(0);
    expect_fits("the gamepad profile buttons");
}

TEST_F(LabelsFit, HotkeysWithALongBindingAndWhileOneIsCaptured)
{
    build();
    model_->view = LAUNCHER_VIEW_SETTINGS;
    // All eight hotkeys get the same two-modifier binding, which makes every row wide at once. The
    // assert also shows that a binding already used by another hotkey is accepted.
    for (int hotkey = 0; hotkey < 8; hotkey++)
        ASSERT_EQ(launcher_binds_set_hotkey(model_.get(), hotkey, SDLK_F5, SDL_KMOD_LSHIFT | SDL_KMOD_LCTRL), 1);
    expect_fits("Ctrl+Shift+F5 on the hotkeys");
    // Capture begins after the first pass, so the second one draws hotkey 4 waiting for a key
    // while the other seven still show the long binding.
    launcher_model_begin_hk_capture(model_.get(), 4);
    expect_fits("a hotkey capture");
}

struct ModalFlag {
    const char *title;
    // A pointer to member lets one loop set and clear a different bool of the model for each
    // modal.
    bool LauncherModel::*flag;
};

TEST_F(LabelsFit, TheModals)
{
    const ModalFlag modals[] = {
        {"Switch BIOS?", &LauncherModel::bios_confirm_open},
        {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open},
        {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open},
        {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open},
        {"Skip the launcher on boot?", &LauncherModel::skip_confirm_open},
        {"Restore default settings?", &LauncherModel::restore_confirm_open},
    };
    build();
    for (const ModalFlag &m : modals) {
        model_.get()->*m.flag = true;
        expect_fits(m.title);
        // The flag is cleared before the next modal is opened; otherwise two would be open
        // together and their buttons could be reported as overlapping.
        model_.get()->*m.flag = false;
    }
}

TEST_F(LabelsFit, TheBuiltInFilePicker)
{
    build();
    open_builtin_file_picker(model_.get(), BuiltinPickerKind::DiscSlot, nullptr, nullptr, 0, nullptr, false);
    expect_fits("the disc picker");
}

TEST_F(LabelsFit, TheModsView)
{
    FakeModProvider mods;
    // One package and one enabled feature are enough to give both lists a row with its buttons.
    mods.packages.push_back(launcher_test::make_package("demo.pack", "Demo Pack"));
    mods.features.push_back(launcher_test::make_feature("demo.pack", "wide", "Widescreen", "Display", 1));
    build();
    model_->mod_provider = mods.table();
    model_->view = LAUNCHER_VIEW_MODS;
    expect_fits("the packages and features");
    launcher_mods_reset_editors();
    // The provider is a local of this test while the model belongs to the fixture, so the pointer
    // into it is dropped before the provider goes out of scope.
    model_->mod_provider = nullptr;
}

TEST_F(LabelsFit, AssistToolsWhileAKeyIsCaptured)
{
    // Set before build(), like the console name above, so that the model is made with the tools on
    // offer.
    info_.assist_tools_offered = 1;
    build();
    model_->view = LAUNCHER_VIEW_ASSIST_TOOLS;
    expect_fits("the assist bindings");
    launcher_model_begin_assist_capture(model_.get(), 3, false);
    expect_fits("a key capture");
}

} // namespace
