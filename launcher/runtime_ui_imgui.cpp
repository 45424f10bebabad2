// runtime_ui_imgui.cpp: the runtime menu as one Dear ImGui window in the
// launcher's look, with pointer and touch interaction (hover selects, click
// activates, "-" and "+" buttons, text entry in place). Keyboard and pad
// navigation still go through telvar_runtime_ui_handle_input; this file
// changes only the navigation fields and the status countdown, and keeps no
// state between frames.
// Layout: header (title, subtitle, separator); a body of two panes (sections
// beside the current section's rows) when the window is wide enough, else one
// pane that shows either the section list or one section with "< Back"; a
// footer with the control hints, the status and "Resume".
#include "launcher/launcher_theme.h"
#include "launcher/telvar_runtime_ui.h"
#include "launcher/telvar_runtime_ui_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Sizes of one frame, in display pixels; M scales the touch layout.
struct MenuMetrics {
    // Taken from TELVAR_RUNTIME_UI_FLAG_TOUCH each frame; it picks finger-sized buttons, edit
    // fields and scroll bars.
    bool touch;
    // 1 without touch; with touch between 92/44 (about 2.09) and 124/44 (about 2.82).
    float m_scale;
    float width, height;
    float row_height;
};

// The value column of a row, at most 127 characters.
void value_text(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, char *out, size_t out_size)
{
    // Actions and texts are answered before the numeric lookup below, so a failed lookup cannot
    // turn them into "Unavailable".
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_ACTION) {
        std::snprintf(out, out_size, "OPEN");
        return;
    }
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_TEXT) {
        char text[TELVAR_RUNTIME_UI_TEXT_BYTES];
        telvar_runtime_ui_current_text(ui, item, text, sizeof text);
        std::snprintf(out, out_size, "%s", text[0] ? text : "(not set)");
        return;
    }
    int32_t value = 0;
    if (!telvar_runtime_ui_current_value(ui, item, &value)) {
        std::snprintf(out, out_size, "Unavailable");
        return;
    }
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_TOGGLE) {
        std::snprintf(out, out_size, "%s", value ? "On" : "Off");
    } else if (item->kind == TELVAR_RUNTIME_UI_ITEM_CHOICE && item->choice_labels) {
        // A value without a label gives null here, which must not reach "%s".
        const char *label = telvar_runtime_ui_choice_label(item, value);
        std::snprintf(out, out_size, "%s", label ? label : "Unavailable");
    } else if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) {
        // This setting is held in hundredths: 125 is shown as "1.25x".
        std::snprintf(out, out_size, "%.2fx", (double)value / 100.0);
    } else {
        // Also reached by a choice that has no label table, which then shows its raw number.
        std::snprintf(out, out_size, "%d", (int)value);
    }
}

// telvar_runtime_ui_adjust_current is given no row; it works from the navigation fields. Pointer
// actions therefore call this first, or the change would land on the row selected before.
// in_section is set too, because in the two-pane form a row can be clicked while the section list
// still has the selection.
void make_current(TelvarRuntimeUi *ui, size_t row)
{
    ui->item_index = row;
    ui->in_section = 1;
}

// The rows of the current section.
void draw_items(TelvarRuntimeUi *ui, const LauncherTheme &th, const MenuMetrics &mm)
{
    const size_t count = telvar_runtime_ui_section_item_count(ui, ui->section_index);
    for (size_t i = 0; i < count; i++) {
        const TelvarRuntimeUiItem *item = telvar_runtime_ui_section_item(ui, ui->section_index, i);
        // A skipped row still uses up its index, so i keeps matching item_index.
        if (!item)
            continue;
        const bool enabled = telvar_runtime_ui_item_enabled(ui, item) != 0;
        const bool has_description = item->description && item->description[0];
        // A range is whatever is none of the four other kinds, so a newly added kind gets "-" and
        // "+" buttons unless it is listed here.
        const bool is_range = item->kind != TELVAR_RUNTIME_UI_ITEM_TOGGLE && item->kind != TELVAR_RUNTIME_UI_ITEM_CHOICE &&
                              item->kind != TELVAR_RUNTIME_UI_ITEM_ACTION && item->kind != TELVAR_RUNTIME_UI_ITEM_TEXT;
        // These rows have buttons or an edit field laid over the full-width Selectable, which
        // without AllowOverlap would keep the hover and clicks for itself.
        const bool overlaps = is_range || item->kind == TELVAR_RUNTIME_UI_ITEM_TEXT;
        // Read before the click and hover handling below, so a row picked in this frame is
        // highlighted from the next one.
        const bool selected = ui->in_section && ui->item_index == i;
        const float row_h = th.row_height + (has_description ? th.space_s : 0.0f);
        // The widget labels "##setting", "-", "+" and "##edit" repeat in each row; the pushed
        // index keeps their ImGui ids apart.
        ImGui::PushID((int)i);
        // Besides blocking clicks, this makes IsItemHovered report false, so a disabled row is not
        // selected by pointing at it.
        ImGui::BeginDisabled(!enabled);

        // The Selectable is placed first as the row's background and hit area. Everything else is
        // then positioned over it from this corner.
        const ImVec2 row_min = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        ImGuiSelectableFlags flags = overlaps ? ImGuiSelectableFlags_AllowOverlap : 0;
        // A click on the body steps or activates the row, except for a range, where it only
        // selects: the value changes through the two buttons.
        if (ImGui::Selectable("##setting", selected, flags, ImVec2(row_w, row_h))) {
            make_current(ui, i);
            if (!is_range)
                telvar_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        if (ImGui::IsItemHovered())
            make_current(ui, i);
        // Where the next row starts. The overlaid widgets move the cursor about, so it is put back
        // to this point at the end.
        const ImVec2 row_end = ImGui::GetCursorScreenPos();

        // Range buttons first, so the value text knows where they begin.
        const float button_w = mm.touch ? std::max(0.9f * th.row_height, 76.0f) : 38.0f;
        const float button_h = mm.touch ? std::max(0.72f * th.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        const float button_gap = mm.touch ? 12.0f : 6.0f;
        float value_right = row_min.x + row_w - th.space_m;
        if (is_range && enabled) {
            // Laid out from the right edge inwards. With row_min.x 0, row_w 500, space_s 8 and the
            // 38 pixel buttons, plus_x is 454, minus_x is 410 and the value text ends at 402.
            const float plus_x = row_min.x + row_w - th.space_s - button_w;
            const float minus_x = plus_x - button_gap - button_w;
            const float by = row_min.y + (row_h - button_h) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(minus_x, by));
            if (ImGui::Button("-", ImVec2(button_w, button_h))) {
                make_current(ui, i);
                telvar_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(plus_x, by));
            if (ImGui::Button("+", ImVec2(button_w, button_h))) {
                make_current(ui, i);
                telvar_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
            value_right = minus_x - th.space_s;
        }

        // A disabled label is dimmed twice: by the 0.65 here and by the alpha that BeginDisabled
        // applies.
        ImVec4 label_colour = th.text;
        if (!enabled)
            label_colour = ImVec4(th.text_dim.x, th.text_dim.y, th.text_dim.z, th.text_dim.w * 0.65f);
        ImGui::SetCursorScreenPos(ImVec2(row_min.x + th.space_m, row_min.y + th.space_s));
        ImGui::PushStyleColor(ImGuiCol_Text, label_colour);
        ImGui::TextUnformatted(item->label ? item->label : "");
        ImGui::PopStyleColor();

        // text_editing and text_buffer are shared by the whole menu; the selection decides which
        // row shows the field.
        const bool editing = ui->text_editing && selected && enabled && item->kind == TELVAR_RUNTIME_UI_ITEM_TEXT;
        if (editing) {
            // With touch a 1000 pixel row gives a 420 pixel field, and a 500 pixel row gives 210,
            // raised to 240.
            const float edit_w = mm.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
            const float edit_h =
                mm.touch ? std::max(0.72f * th.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(
                ImVec2(row_min.x + row_w - th.space_m - edit_w, row_min.y + (row_h - edit_h) * 0.5f));
            ImGui::PushItemWidth(edit_w);
            // An input field is as tall as its font plus twice the vertical padding, so the
            // padding is worked back from the wanted height: for 72 with a 40 pixel font it is 16.
            if (mm.touch)
                ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                                    ImVec2(ImGui::GetStyle().FramePadding.x, (edit_h - ImGui::GetFontSize()) * 0.5f));
            // Applies to the next widget, so it must stand before InputText. The test stops it
            // from taking the focus again on each frame, or from an item that is being pressed.
            if (!ImGui::IsAnyItemActive())
                ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue the result is true on Enter, not on each keystroke. Enter also
            // deactivates the field, so the next test excludes it to tell a commit from an
            // abandoned edit. That test reads the last item and must directly follow this one.
            const bool entered = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                                  ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            // Escape, or a click on another item, ends the edit without a commit.
            const bool left = ImGui::IsItemDeactivated() && !entered;
            if (mm.touch)
                ImGui::PopStyleVar();
            ImGui::PopItemWidth();
            if (entered) {
                telvar_runtime_ui_commit_text(ui, item, ui->text_buffer);
                ui->text_editing = 0;
            } else if (left) {
                ui->text_editing = 0;
            }
        } else {
            char value[128];
            // A longer text is cut to fit by snprintf, with its terminator kept.
            value_text(ui, item, value, sizeof value);
            // Measured so that the text can end at value_right, which is left of the buttons on an
            // enabled range row.
            const float value_w = ImGui::CalcTextSize(value).x;
            ImGui::SetCursorScreenPos(ImVec2(value_right - value_w, row_min.y + th.space_s));
            ImGui::PushStyleColor(ImGuiCol_Text, selected && enabled ? th.accent_alt : th.text_dim);
            ImGui::TextUnformatted(value);
            ImGui::PopStyleColor();
        }
        if (has_description) {
            ImGui::SetCursorScreenPos(
                ImVec2(row_min.x + th.space_m, row_min.y + th.space_s + ImGui::GetTextLineHeight() + 2.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, th.text_dim);
            ImGui::TextUnformatted(item->description);
            ImGui::PopStyleColor();
        }
        // Dear ImGui expects an item after a cursor move before the window's extent grows; the
        // empty Dummy supplies it, so scrolling covers the last row.
        ImGui::SetCursorScreenPos(row_end);
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// The section names as selectable rows; `enter_on_click` is the one-pane form.
void draw_sections(TelvarRuntimeUi *ui, const LauncherTheme &th, bool enter_on_click)
{
    for (size_t s = 0; s < ui->section_count; s++) {
        // Keeps two sections with the same name from sharing an id.
        ImGui::PushID((int)s);
        const bool current = ui->section_index == s;
        if (ImGui::Selectable(ui->section_names[s], current, 0, ImVec2(0.0f, th.row_height))) {
            // With two panes the rows are already visible beside the list, so only the index
            // changes; with one pane the section has to be entered to show them.
            if (enter_on_click)
                telvar_runtime_ui_enter_section(ui, s);
            else
                ui->section_index = s;
        }
        // Pointing is enough to switch. In the two-pane form the rows are drawn after this list,
        // so they follow in the same frame.
        if (ImGui::IsItemHovered())
            ui->section_index = s;
        ImGui::PopID();
    }
}

// Draws nothing when the index is past the end, as with a menu of no sections, instead of reading
// beyond section_names.
void section_heading(const TelvarRuntimeUi *ui, const LauncherTheme &th)
{
    if (ui->section_index < ui->section_count)
        ImGui::TextColored(th.accent_alt, "%s", ui->section_names[ui->section_index]);
}

} // namespace

// Draws the whole menu once per ImGui frame. It builds the theme and sizes afresh, pushes the
// style, fills one window and pops the style again; the calls it makes on the way apply clicks
// directly to ui.
void telvar_runtime_ui_render_imgui(TelvarRuntimeUi *ui)
{
    // The context test must precede GetIO, which needs a current context.
    if (!ui || !ui->open || !ImGui::GetCurrentContext())
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // A display without area would make the window sizes below negative.
    if (display.x <= 0.0f || display.y <= 0.0f)
        return;
    LauncherTheme th = launcher_theme_make(launcher_theme_set_for_console(ui->desc.system_tag));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, 150));

    // The shorter side, so turning a touch screen does not change the scale.
    const float m = std::min(display.x, display.y);
    MenuMetrics mm = {};
    mm.touch = (ui->desc.flags & TELVAR_RUNTIME_UI_FLAG_TOUCH) != 0;
    mm.m_scale = 1.0f;
    if (mm.touch) {
        // A short side of 1080 gives 91.8, raised to 92 and a scale of about 2.09; 1440 gives
        // 122.4 and about 2.78.
        mm.m_scale = std::clamp(0.085f * m, 92.0f, 124.0f) / 44.0f;
        // Five percent of the short side, but at least 40 pixels: 1080 gives 54 and 720 gives 40.
        const float margin = 0.025f * m > 20.0f ? 0.05f * m : 40.0f;
        mm.width = display.x - margin;
        mm.height = display.y - margin;
        // Scales this frame's own copy of the theme, so the drawing functions get touch sizes
        // through th and must not multiply by M again.
        for (float *v : {&th.space_s, &th.space_m, &th.space_l, &th.radius_s, &th.radius_l, &th.row_height})
            *v *= mm.m_scale;
    } else {
        // Leaves 24 pixels on each side up to the size cap: an 800 by 600 display gives 752 by
        // 552.
        mm.width = std::min(display.x - 48.0f, 780.0f);
        mm.height = std::min(display.y - 48.0f, 680.0f);
    }
    const float M = mm.m_scale;
    mm.row_height = th.row_height;

    // The position is the display's centre and the pivot the window's own centre; set on every
    // frame, it follows a resized display.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(mm.width, mm.height), ImGuiCond_Always);
    const ImGuiStyle &style = ImGui::GetStyle();
    // Without touch the current style value is pushed back unchanged, so both modes push the same
    // number of variables.
    const float bar = mm.touch ? std::max(36.0f * M, 30.0f) : style.ScrollbarSize;
    const float grab = mm.touch ? std::max(36.0f * M, 30.0f) : style.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f * M);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f * M, 24.0f * M));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f * M, 8.0f * M));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f * M);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f * M);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    // Must equal the number of PushStyleVar calls above, or the final pop leaves the style stack
    // unbalanced.
    const int style_vars = 7;
    const ImVec4 bg(th.bg.x, th.bg.y, th.bg.z, 0.98f);
    const ImVec4 surface(th.surface.x, th.surface.y, th.surface.z, 0.96f);
    const struct {
        ImGuiCol slot;
        ImVec4 colour;
    } colours[] = {
        {ImGuiCol_WindowBg, bg},
        {ImGuiCol_ChildBg, surface},
        {ImGuiCol_Border, th.border},
        {ImGuiCol_Text, th.text},
        {ImGuiCol_TextDisabled, th.text_dim},
        {ImGuiCol_Header, th.control_hover},
        {ImGuiCol_HeaderHovered, th.surface_hi},
        {ImGuiCol_HeaderActive, th.accent_deep},
        {ImGuiCol_Button, th.control},
        {ImGuiCol_ButtonHovered, th.control_hover},
        {ImGuiCol_ButtonActive, th.accent_deep},
    };
    // The pop at the end takes its count from the size of the table, so a colour can be added
    // there without another change.
    for (const auto &c : colours)
        ImGui::PushStyleColor(c.slot, c.colour);

    const ImGuiWindowFlags window_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##telvar-runtime-ui", nullptr, window_flags)) {
        if (mm.touch) {
            // The scale belongs to the current window, so it is set after Begin. A short side of
            // 1080 gives a target of 38.88, about 2.43 times a 16 pixel font; the font is not
            // shrunk below its own size.
            const float target = std::clamp(0.036f * m, 34.0f, 48.0f);
            ImGui::SetWindowFontScale(std::clamp(target / ImGui::GetFontSize(), 1.0f, 4.0f));
        }
        // Header.
        const char *title = ui->desc.title ? ui->desc.title : "Settings";
        ImGui::TextColored(th.accent_alt, "%s", title);
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            const float sub_w = ImGui::CalcTextSize(ui->desc.subtitle).x;
            // Right-aligned on the title's line. The cursor is already at the start of the next
            // line, so the lower bound keeps a very wide subtitle from starting left of the
            // content.
            ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - sub_w, ImGui::GetCursorPosX()));
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();

        // Body.
        const float footer_h = mm.touch ? 2.0f * 8.0f * M + std::max(0.82f * 44.0f * M, ImGui::GetFrameHeight())
                                        : ImGui::GetTextLineHeightWithSpacing() + 24.0f + 2.0f;
        // At least 1, because BeginChild reads a zero or negative size as relative to the
        // remaining space.
        const float body_h = std::max(ImGui::GetContentRegionAvail().y - footer_h, 1.0f);
        const float inner_w = ImGui::GetWindowWidth();
        // Without touch an 800 pixel wide display gives a 752 pixel window and two panes; 680
        // gives 632 and one pane.
        const bool two_panes = inner_w >= (mm.touch ? 900.0f : 640.0f);
        if (two_panes) {
            const float list_w = mm.touch ? std::clamp(0.2f * inner_w, 280.0f, 520.0f) : 190.0f;
            // EndChild is needed whatever BeginChild returned, so it stands outside the condition.
            if (ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true))
                draw_sections(ui, th, false);
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true)) {
                section_heading(ui, th);
                ImGui::Separator();
                draw_items(ui, th, mm);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true)) {
                if (ui->in_section) {
                    if (ImGui::SmallButton("< Back"))
                        telvar_runtime_ui_leave_section(ui);
                    ImGui::SameLine();
                    section_heading(ui, th);
                    ImGui::Separator();
                    // Tested again because "< Back" just above may have changed it in this same
                    // frame.
                    if (ui->in_section)
                        draw_items(ui, th, mm);
                } else {
                    draw_sections(ui, th, true);
                }
            }
            ImGui::EndChild();
        }

        // Footer.
        ImGui::Separator();
        if (mm.touch) {
            ImGui::TextDisabled("Tap a section or setting");
        } else {
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->desc.accept_label ? ui->desc.accept_label : "Select",
                                ui->desc.back_label ? ui->desc.back_label : "Back");
        }
        // Counts drawn frames, not time: a value of 60 lasts 60 calls that reach the footer.
        if (ui->status_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(th.accent_alt, "%s", ui->status_text);
            ui->status_frames--;
        }
        const float text_w = ImGui::CalcTextSize("Resume").x;
        float resume_w = text_w + 2.0f * 24.0f;
        // A height of zero lets ImGui choose the normal button height.
        float resume_h = 0.0f;
        if (mm.touch) {
            resume_w = std::max(text_w + 2.0f * 24.0f * M, 320.0f);
            resume_h = std::max(0.82f * 44.0f * M, ImGui::GetFrameHeight());
        }
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - resume_w, ImGui::GetCursorPosX()));
        // Closing does not cut the frame short: End and the pops below still run, as the ImGui
        // stacks require.
        if (ImGui::Button("Resume", ImVec2(resume_w, resume_h)))
            telvar_runtime_ui_close(ui);
    }
    // Needed even when Begin returned false.
    ImGui::End();
    ImGui::PopStyleColor((int)(sizeof colours / sizeof colours[0]));
    ImGui::PopStyleVar(style_vars);
}
