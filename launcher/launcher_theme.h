// launcher_theme.h: the launcher screens' colours and metrics, one set per
// console family, and the ImGui style made from them.
#ifndef KORVANE_LAUNCHER_LAUNCHER_THEME_H
#define KORVANE_LAUNCHER_LAUNCHER_THEME_H

#include <imgui.h>

struct LauncherTheme {
    ImVec4 bg;            // window background, clear colour, gradient ends
    ImVec4 bg_mid;        // middle band of the background gradient
    ImVec4 surface;       // panels, child windows, popups, scrollbar track
    ImVec4 surface_hi;    // raised surface inside panels
    ImVec4 control;       // frames and buttons at rest
    ImVec4 control_hover; // hovered and active frames, headers
    ImVec4 border;        // borders, separators, scrollbar grab
    ImVec4 accent;        // the console's accent
    ImVec4 accent_deep;   // darker accent (call-to-action gradient bottom)
    ImVec4 on_accent;     // text and icons on an accent fill
    ImVec4 accent_alt;    // section labels, links, header divider
    ImVec4 text;
    ImVec4 text_dim;      // secondary text, hints, disabled text
    ImVec4 ok;
    ImVec4 warn;
    ImVec4 focus;         // navigation cursor, call-to-action focus ring
    ImVec4 scanline;
    float space_xs;
    float space_s;
    float space_m;
    float space_l;
    float radius_s;
    float radius_l;
    float row_height; // rows of the runtime menu's ImGui renderer
    float font_px;
    float focus_ring_px;
    int scanlines; // nonzero: the screens draw the scanline overlay
};

enum class LauncherThemeSet { Default, PS, GBA, GB, GBC, GE, N64, NES, NDS };

// The set a game's console tag selects (upper and lower case alike); a null
// or unknown tag selects the default set.
LauncherThemeSet launcher_theme_set_for_console(const char *console_tag);
LauncherTheme launcher_theme_make(LauncherThemeSet set);

// The theme's entries over a fresh style with ImGui's dark colours.
void launcher_theme_apply_style(const LauncherTheme &theme, ImGuiStyle *style);

// `colour` with its alpha multiplied by `alpha_factor`, packed for ImGui.
ImU32 launcher_theme_colour(const ImVec4 &colour, float alpha_factor = 1.0f);

// The theme of the running frame loop; null outside it.
extern const LauncherTheme *g_th;

#endif
