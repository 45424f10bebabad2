// launcher_fonts.h: the launcher's four fonts merged into one, with their
// glyph ranges, and the emoji sprites as custom glyphs of it. Font files are
// read whole through the safe-open helper; a missing optional font is
// skipped, a missing main font gives ImGui's default font.
#ifndef KORVANE_LAUNCHER_LAUNCHER_FONTS_H
#define KORVANE_LAUNCHER_LAUNCHER_FONTS_H

#include <imgui.h>

#include <string>

struct LauncherFontFiles {
    std::string main;     // Latin text
    std::string japanese; // merged with ImGui's Japanese ranges
    std::string symbols;  // arrows, shapes, dingbats
    std::string emoji;    // monochrome emoji outlines
};

// The bundled fonts under assets/fonts/ beside the executable.
LauncherFontFiles launcher_fonts_bundled();
// The bundled fonts' file names in `folder`.
LauncherFontFiles launcher_fonts_in(const std::string &folder);

// Adds the four fonts to the atlas at font_px, rasterised at `density` (1
// when not above 0): the main font (ImGui's default font when it cannot be
// read) with the others merged into it. Returns the main font.
ImFont *launcher_fonts_add(ImFontAtlas *atlas, const LauncherFontFiles &files, float font_px, float density);

// Clears the atlas and builds it again with launcher_fonts_add, with every
// rendered emoji sprite copied into its glyph rectangle. The caller
// recreates the font texture.
void launcher_fonts_build(ImFontAtlas *atlas, const LauncherFontFiles &files, float font_px, float density);

#endif
