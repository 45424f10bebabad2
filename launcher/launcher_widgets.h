// launcher_widgets.h: the small widgets every launcher screen shares. Each
// draws into the current ImGui window at the cursor and advances it like an
// ImGui item.
#ifndef KORVANE_LAUNCHER_LAUNCHER_WIDGETS_H
#define KORVANE_LAUNCHER_LAUNCHER_WIDGETS_H

#include "launcher/launcher_gl.h"
#include "launcher/launcher_theme.h"

#include <imgui.h>

#include <cstddef>
#include <string>

// A check mark (ok) or a cross in a square of the text line height.
void state_mark(bool ok, const LauncherTheme &theme);
// A section heading: an accent bar, then the text with widened spacing.
void eyebrow_tracked(const char *text);
// "-", the value with its suffix, "+"; a click writes -5 or 5 into delta.
void stepper(const char *id, int value, const char *suffix, int *delta);
// The width a button needs to show `label` (up to any "##") with the frame
// padding on both sides, and at least min_width.
float button_width_for(const char *label, float min_width);
// ImGui::Button, widened to button_width_for its label when size.x is above
// 0 (a width from the layout is then a least width); 0 or below keeps
// ImGui's own sizing. True when clicked.
bool sized_button(const char *label, ImVec2 size);
// The large call-to-action button; true only when clicked while enabled.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled);
// The end of text that fits in max_width after a leading "…" (the whole text
// when it fits); out is cut to cap.
void elide_left(const char *text, float max_width, char *out, size_t cap);
// The picture scaled to fit max_width x max_height, centred in avail_width;
// an empty item of that size when the texture is not loaded.
void image_fit_centered(const LauncherTexture &texture, float max_width, float max_height, float avail_width);
// An address the desktop's opener may be given: it begins with "http://" or
// "https://" and holds no space or control character. Anything else (file:,
// javascript:, a bare path) is only ever shown.
bool web_address(const char *url);
// A link: the label in accent_alt, underlined while hovered, the address as
// its tooltip; a click hands the address to launcher_open_in_shell. An
// address that is not a web address draws the label as plain text in
// plain_colour instead. Labels are drawn as text, whatever they hold. True
// when a click opened (tried to open) the address.
bool web_link(const char *label, const char *url, const ImVec4 &plain_colour, const LauncherTheme &theme);
// Text as it stands (never read as a format), in a colour; the second wraps
// at the window's edge.
void text_coloured(const ImVec4 &colour, const char *text);
void text_wrapped_coloured(const ImVec4 &colour, const char *text);
// A selectable row showing `text` as text (never as a label: "##" or "%"
// in a name shows as it is), under the ID `id`; true when clicked.
bool text_selectable(const char *id, const char *text, bool selected, ImGuiSelectableFlags flags = 0);
// ImGui::BeginCombo with the preview drawn as text; EndCombo when true.
bool begin_text_combo(const char *id, const char *preview);
// The file-name part of a path: what follows its last '/' or '\'.
const char *path_file_name(const char *path);
// A path beside the executable for a relative path (slashes only); absolute
// paths come back as they are, with backslashes made slashes.
std::string asset(const char *relative);

#endif
