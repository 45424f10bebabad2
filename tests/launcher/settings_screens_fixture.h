// settings_screens_fixture.h: the Settings and Controller screens drawn in a
// windowless ImGui context with the item recorder, over a model built from
// the PS1 host's records (or another console's) in a folder of the test's
// own, with the binding stores loaded from it and a fake desktop opener.
// Teardown leaves no store, edit buffer, preset list, capture wait, opener
// or theme behind.
#ifndef KORVANE_TESTS_LAUNCHER_SETTINGS_SCREENS_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_SETTINGS_SCREENS_FIXTURE_H

#include "bind_stores_fixture.h"
#include "fake_opener.h"
#include "imgui_item_recorder.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_capture.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_settings_view.h"
#include "launcher/launcher_theme.h"
#include "launcher_model_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {

class SettingsScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
        info_ = psx_game_info();
    }
    void TearDown() override
    {
        launcher_settings_panels_reset();
        launcher_capture_set_wait_release(false);
        g_shader_presets.clear();
        g_rom_picker = BuiltinRomPicker{};
        if (model_)
            launcher_model_shutdown(model_.get());
        bind_test::unload_binding_stores();
        g_th = nullptr;
    }
    // The model from info_ and settings_, its stores in the test's folder.
    LauncherModel *build()
    {
        if (model_)
            launcher_model_shutdown(model_.get());
        model_ = built_model(&settings_, &info_);
        launcher_binds_load(model_.get(), path("config.ini").c_str(), path("keybinds.ini").c_str());
        return model_.get();
    }
    // Draws `body` every frame from now on and draws one frame.
    void show(std::function<void()> body)
    {
        ui_.set_screen(std::move(body));
        ui_.frames(3); // nested panels that fit their content settle in three

    }
    void show_settings()
    {
        show([this] { draw_settings(model_.get(), theme_); });
    }
    std::string path(const char *name) const { return (cwd_.dir() / name).string(); }

    // The labelled items of the last frame inside windows whose name holds
    // `window`, in the order they were submitted (child windows, which
    // report their own names, left out).
    std::vector<std::string> labels_in(const std::string &window) const
    {
        std::vector<std::string> out;
        for (const RecordedItem &item : ui_.items())
            if (!item.label.empty() && item.label.find('/') == std::string::npos &&
                item.window.find(window) != std::string::npos)
                out.push_back(item.label);
        return out;
    }
    // A child window drawn in the last frame whose own name is `name`.
    static ImGuiWindow *child(const char *name)
    {
        const std::string part = std::string("/") + name + "_";
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, part.c_str()) != nullptr)
                return w;
        return nullptr;
    }
    // Presses and releases a mouse button at the point, one frame each and
    // no frame after: the recorded frame is the one of the release.
    void press_release_at(ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMousePosEvent(at.x, at.y);
        ui_.frame();
        io.AddMouseButtonEvent(button, true);
        ui_.frame();
        io.AddMouseButtonEvent(button, false);
        ui_.frame();
    }
    void press_release(const char *label)
    {
        const RecordedItem *item = ui_.find(label);
        ASSERT_NE(item, nullptr) << label;
        press_release_at(item->centre());
    }
    // Hovers the item long enough for a delayed tooltip.
    void hover_long(const char *label)
    {
        ui_.hover(label);
        ui_.frames(40);
    }
    static std::vector<std::string> &opened() { return FakeOpener::opened(); }

    TempCwd cwd_;
    FakeOpener opener_;
    ScreenHarness ui_;
    LauncherTheme theme_{};
    TelvarLauncherCSettings settings_ = zero_settings();
    TelvarLauncherCGameInfo info_{};
    std::unique_ptr<LauncherModel> model_;
};

// An SDL key press as the frame loop receives it.
inline SDL_Event key_event(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.mod = mod;
    e.key.down = true;
    return e;
}

// Routes the event as the frame loop does; true when it went to ImGui.
inline bool route_event(LauncherModel *model, SDL_Event e)
{
    LauncherEventState state{false, false};
    return launcher_capture_route_event(model, nullptr, 0, 1.0f, &e, &state);
}

} // namespace launcher_test

#endif
