// launcher_settings_rows.h: the row pattern of the Settings and Controller
// screens and the few drawing helpers they share: a dim label aligned to
// the frame padding with its control either one gap after it or at a label
// column, value buttons that show their text as text, drop-down previews
// drawn as text, and tooltips with the delays the screens use.
// Texts handed to these helpers are never read as labels or formats, so a
// "##" or "%" in a file name, device name or host text shows as it is.
#ifndef KORVANE_LAUNCHER_LAUNCHER_SETTINGS_ROWS_H
#define KORVANE_LAUNCHER_LAUNCHER_SETTINGS_ROWS_H

#include "launcher/launcher_theme.h"

#include <imgui.h>

// A bordered panel region of the screens, as wide as the space it is in:
// it grows with its content, or else fills the space without scrolling.
// Draw into it while this returns true; end it with ImGui::EndChild always.
bool begin_settings_panel(const char *name, bool grows);
// A growing panel whose contents `draw` draws while it is visible.
template <typename Body>
void settings_panel(const char *name, Body draw)
{
    if (begin_settings_panel(name, true))
        draw();
    ImGui::EndChild();
}

// The label of a row in text_dim, then the cursor on the same line where
// the control starts: at the row's start + label_w when label_w is above 0,
// else theme.space_m after the label.
void row_head(const char *label, float label_w, const LauncherTheme &theme);

// A button showing `text` under the label "##<id>" (the ID the screens and
// tests find it by). The text is centred, clipped to the button and also
// goes to ImGui's text capture as a button's label would. A width above 0
// is a least width: the button grows to show the whole text.
bool text_button(const char *id, const char *text, ImVec2 size);

// The preview of the drop-down just submitted with ImGuiComboFlags_
// CustomPreview, drawn as text; call it after the drop-down's block, so
// that it shows also while the list is open.
void combo_preview_text(const char *text);

// Tooltips of the last item. Delayed: after ImGui's normal hover delay,
// else at once. A disabled item shows it too when asked.
enum { TIP_DELAYED = 1, TIP_WHEN_DISABLED = 2 };
void item_tooltip(const char *text, int flags, float wrap_px = 0.0f);

// A button waiting for its binding is filled with the accent, hovered or
// not: while a capture runs the pointer's events go to the capture, so the
// button under it would otherwise keep its hovered colour.
void push_capture_colours(const LauncherTheme &theme);
void pop_capture_colours();

// The cursor on the same line so that an item `width` wide ends at the
// right edge of the window's content area; on the next line when that
// would reach back over the last item.
void same_line_right(float width);
// The cursor on the same line after the last item when an item `width`
// wide still fits there, else on the next line.
void same_line_if_room(float width);

#endif
