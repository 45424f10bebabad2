// launcher_settings_view.h: the Settings view and its panels. The view lays
// out the console profile's settings panels in two columns (the hotkeys
// panel below them, or in the right column on the PS1); each panel is a
// registry row of launcher_panels.cpp. Every control changes the model's
// working settings through a model operation the moment it is used;
// nothing here writes a file, except the hotkey capture that the frame
// loop completes into config.ini.
#ifndef KORVANE_LAUNCHER_LAUNCHER_SETTINGS_VIEW_H
#define KORVANE_LAUNCHER_LAUNCHER_SETTINGS_VIEW_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#include <string>
#include <vector>

// ---- The view and the video panel (launcher_settings_view.cpp) ----------
void draw_settings(LauncherModel *model, const LauncherTheme &theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
// label_w above 0 puts the control at that column, 0 one gap after the label.
void draw_aspect_row(LauncherModel *model, const LauncherTheme &theme, float label_w);

// The video panel is rich (grows with its rows) when the host offers any
// of its options beyond the basic scale, fullscreen and filter rows.
bool launcher_video_panel_rich(const LauncherModel *model);
// The audio panel is rich with the SPU choice, a language or an output device.
bool launcher_audio_panel_rich(const LauncherModel *model);
// A host aspect list with a label, or built-in aspects beyond 4:3.
bool launcher_aspect_row_offered(const LauncherModel *model);

// ---- Shader presets (launcher_shader_presets.cpp) -----------------------
// The preset folder, relative to the working directory.
#define LAUNCHER_SHADER_FOLDER "assets/shaders"

struct ShaderPresetEntry {
    std::string preset_name; // "Crt Crt Royale" for crt/crt-royale.glslp
    std::string preset_path; // "assets/shaders/crt/crt-royale.glslp"
};

// The presets of the last scan, sorted by name. UI thread only.
extern std::vector<ShaderPresetEntry> g_shader_presets;
// Rebuilds g_shader_presets from the preset folder: regular files (links to
// them too) named .glsl or .glslp in any letter case, at any depth, with no
// path component starting with '_' or '.'; links to folders are not
// followed. A missing folder, or a folder that cannot be walked, gives the
// entries found so far.
void refresh_shader_presets();
// The display name of a preset's path relative to the preset folder.
std::string shader_preset_display_name(const std::string &relative_path);
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme, float label_w);

// ---- The other panels (launcher_settings_panels.cpp) --------------------
void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_system_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_solar_controls(LauncherModel *model, const LauncherTheme &theme);

// Columns of the hotkeys table at that content width: one per 280 pixels,
// 1..3.
int launcher_hotkeys_columns(float content_width);
// Ends the postal-code and country edits of the solar panel.
void launcher_settings_panels_reset();

#endif
