// mod_screens_fixture.h: the Mods screens drawn in a windowless ImGui
// context with the item recorder, over a fake mod provider and a PS1 model.
// Teardown leaves no editor state, picker state or opener behind.
#ifndef KORVANE_TESTS_LAUNCHER_MOD_SCREENS_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_MOD_SCREENS_FIXTURE_H

#include "fake_mod_provider.h"
#include "fake_opener.h"
#include "imgui_item_recorder.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_theme.h"
#include "launcher_model_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace launcher_test {

class ModScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
        info_ = psx_game_info();
        model_ = built_model(&settings_, &info_);
        model_->mod_provider = mods_.table();
    }
    void TearDown() override
    {
        launcher_mods_reset_editors();
        g_rom_picker = BuiltinRomPicker{};
        g_disc_slot_target = -1;
        g_owner_file_target = OwnerFileTarget{};
        launcher_model_shutdown(model_.get());
        g_th = nullptr;
    }
    void show_packages()
    {
        ui_.set_screen([this] { draw_mod_packages(model_.get(), theme_); });
        ui_.frame();
    }
    void show_features()
    {
        ui_.set_screen([this] { draw_mod_features(model_.get(), theme_); });
        ui_.frame();
    }
    // Addresses the fake desktop opener was given.
    static std::vector<std::string> &opened() { return FakeOpener::opened(); }

    FakeOpener opener_;
    ScreenHarness ui_;
    FakeModProvider mods_;
    LauncherTheme theme_{};
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
};

} // namespace launcher_test

#endif
