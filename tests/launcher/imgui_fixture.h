// imgui_fixture.h: an ImGui context without a window or renderer, for the
// launcher screen tests: layout and input run, nothing is drawn.
#ifndef KORVANE_TESTS_LAUNCHER_IMGUI_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_IMGUI_FIXTURE_H

#include <imgui.h>

namespace launcher_test {

// Creates the context with ImGui's default font built, no ini file, a
// display of the given size and a 60 Hz frame time.
inline void start_headless_imgui(float width, float height)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

}  // namespace launcher_test

#endif
