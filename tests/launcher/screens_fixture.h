// screens_fixture.h: the launcher screens drawn in an ImGui context without
// a window. Layout and input need no renderer: each frame draws the body
// into one window covering the display, the texts it shows are read back
// from its draw data, windows and items are found by their names and IDs,
// and items are pressed through ImGui's own activation, as the keyboard
// would press them.
#ifndef KORVANE_TESTS_LAUNCHER_SCREENS_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_SCREENS_FIXTURE_H

#include "glyph_text.h"
#include "imgui_fixture.h"
#include "launcher/launcher_theme.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace launcher_test {

// One element of an ID path: a string ID as pushed or labelled, or an int.
using IdPart = std::variant<const char *, int>;

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_headless_imgui(1100, 880);
        // ImGui's default font again, with the dash and the ellipsis the
        // screens draw as glyphs of their own, so the texts read back hold
        // them.
        ImGuiIO &io = ImGui::GetIO();
        io.Fonts->Clear();
        ImFont *font = io.Fonts->AddFontDefault();
        for (ImWchar c : {ImWchar(0x2014), ImWchar(0x2026)})
            io.Fonts->AddCustomRectFontGlyph(font, c, 6, 6, 7.0f, ImVec2(0, 4));
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        theme_ = launcher_theme_make(LauncherThemeSet::PS);
        launcher_theme_apply_style(theme_, &ImGui::GetStyle());
        g_th = &theme_;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
    }

    // One frame with the body inside the window "screen" (the display's
    // size unless `size` is given); returns the texts the frame shows (see
    // drawn_text).
    std::string frame(const std::function<void()> &body, ImVec2 size = ImVec2(0, 0))
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size.x > 0 ? size : ImGui::GetIO().DisplaySize);
        ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
        return drawn_text(ImGui::GetDrawData());
    }

    // The texts of the draw data, read back from the font's glyph quads in
    // drawing order: glyphs on one line that follow each other make one
    // text, with as many spaces as the gap between them holds (up to 3);
    // anything else starts a new line. Windows, children and popups alike.
    static std::string drawn_text(const ImDrawData *data)
    {
        std::vector<const ImDrawList *> lists;
        for (int l = 0; data != nullptr && l < data->CmdListsCount; l++)
            lists.push_back(data->CmdLists[l]);
        return drawn_text(lists);
    }
    // The texts one window drew in the last frame (its children draw into
    // lists of their own).
    static std::string window_text(const ImGuiWindow *w) { return w ? drawn_text({w->DrawList}) : std::string(); }
    // The colour the last frame drew `text` in (its first glyph's); 0 when
    // it was not drawn.
    static ImU32 text_colour(const std::string &text)
    {
        const ImDrawData *data = ImGui::GetDrawData();
        std::vector<const ImDrawList *> lists;
        for (int l = 0; data != nullptr && l < data->CmdListsCount; l++)
            lists.push_back(data->CmdLists[l]);
        std::vector<ImU32> colours;
        const std::string all = drawn_text(lists, &colours);
        const size_t at = all.find(text);
        return at == std::string::npos ? 0 : colours[at];
    }
    // colours (may be null) gets the colour of each byte's glyph.
    static std::string drawn_text(const std::vector<const ImDrawList *> &lists, std::vector<ImU32> *colours = nullptr)
    {
        return glyph_text(lists, colours);
    }

    // The window of that name, or the child window whose own name is
    // `name` (ImGui names a child "<parent>/<name>_<id>"); null when none
    // was drawn in the last frame.
    static ImGuiWindow *window(const char *name)
    {
        if (ImGuiWindow *w = ImGui::FindWindowByName(name); w != nullptr && w->Active)
            return w;
        const std::string part = std::string("/") + name + "_";
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, part.c_str()) != nullptr)
                return w;
        return nullptr;
    }
    // The ID of the item reached from the window by the path of pushed IDs
    // and the item's own label.
    static ImGuiID id(const ImGuiWindow *w, std::initializer_list<IdPart> path)
    {
        ImGuiID seed = w->ID;
        for (const IdPart &part : path) {
            if (const char *const *s = std::get_if<const char *>(&part))
                seed = ImHashStr(*s, 0, seed);
            else {
                const int n = std::get<int>(part);
                seed = ImHashData(&n, sizeof n, seed);
            }
        }
        return seed;
    }
    // Activates the item in one frame and draws `settle` more frames.
    std::string press(ImGuiID item, const std::function<void()> &body, int settle = 2)
    {
        std::string text = frame([&] {
            ImGui::ActivateItemByID(item);
            body();
        });
        for (int i = 0; i < settle; i++)
            text = frame(body);
        return text;
    }
    // Whether the popup of that ID is open at any level.
    static bool popup_open(ImGuiID popup) { return ImGui::IsPopupOpen(popup, ImGuiPopupFlags_AnyPopupLevel); }

    LauncherTheme theme_{};
};

inline bool has_text(const std::string &log, const std::string &text) { return log.find(text) != std::string::npos; }

}  // namespace launcher_test

#endif
