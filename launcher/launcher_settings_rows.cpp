// launcher_settings_rows.cpp: the row pattern and the text-drawing helpers
// of the Settings and Controller screens (see the header).
#include "launcher/launcher_settings_rows.h"

#include "launcher/launcher_widgets.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace {

// The text into ImGui's text capture at `at`, with a button's brackets when
// asked, as ImGui's own widgets log their labels.
void log_text(ImVec2 at, const char *text, const char *end, bool as_button)
{
    // Only a logged text uses up the decoration, so setting it with no capture running would leave
    // the brackets pending for a later one.
    if (!GImGui->LogEnabled)
        return;
    if (as_button)
        ImGui::LogSetNextTextDecoration("[", "]");
    ImGui::LogRenderedText(&at, text, end);
}

}  // namespace

bool begin_settings_panel(const char *name, bool grows)
{
    const ImGuiChildFlags child = ImGuiChildFlags_Border | (grows ? ImGuiChildFlags_AutoResizeY : 0);
    const ImGuiWindowFlags window = grows ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    return ImGui::BeginChild(name, ImVec2(0.0f, 0.0f), child, window);
}

void row_head(const char *label, float label_w, const LauncherTheme &t)
{
    // Read before the label moves the cursor, so the column depends on the row's start alone: with
    // start 100 and label_w 150 the control sits at 250 whatever the label's width.
    const float start = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, label);
    if (label_w > 0.0f) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(start + label_w, ImGui::GetCursorScreenPos().y));
    } else {
        ImGui::SameLine(0.0f, t.space_m);
    }
}

bool text_button(const char *id, const char *text, ImVec2 size)
{
    if (text == nullptr)
        text = "";
    const char *end = text + std::strlen(text);
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text, end, false);
    // Zero fits the text, a positive width is only a minimum, and a negative one goes to ImGui
    // unchanged. With text 100 wide and padding 8, the need is 116: 90 becomes 116 and 120 stays.
    if (size.x == 0.0f || (size.x > 0.0f && size.x < text_size.x + style.FramePadding.x * 2.0f))
        size.x = text_size.x + style.FramePadding.x * 2.0f;
    if (size.y == 0.0f)
        size.y = text_size.y + style.FramePadding.y * 2.0f;
    char label[96];
    // The buffer holds "##" and 93 bytes of the ID; IDs that differ only after that would be the
    // same button to ImGui.
    std::snprintf(label, sizeof label, "##%s", id != nullptr ? id : "");
    const bool pressed = ImGui::Button(label, size);
    // The hidden label logged nothing, so the brackets the button set for
    // it would go to the next text logged.
    GImGui->LogNextPrefix = GImGui->LogNextSuffix = nullptr;
    // A button scrolled out of view skips the drawing and the log, but still reports its press.
    if (!ImGui::IsItemVisible())
        return pressed;
    const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 inner_min(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y);
    const ImVec2 inner_max(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y);
    // The padded box places the text and the full button rectangle clips it. Passing `end` keeps
    // "##" and what follows it visible.
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), inner_min, inner_max, text, end, &text_size,
                               style.ButtonTextAlign, &bb);
    log_text(inner_min, text, end, true);
    return pressed;
}

void combo_preview_text(const char *text)
{
    if (!ImGui::BeginComboPreview())
        return;
    ImGui::TextUnformatted(text != nullptr ? text : "");
    ImGui::EndComboPreview();
}

void item_tooltip(const char *text, int flags, float wrap_px)
{
    ImGuiHoveredFlags hover = ImGuiHoveredFlags_None;
    if (flags & TIP_DELAYED)
        hover |= ImGuiHoveredFlags_DelayNormal;
    if (flags & TIP_WHEN_DISABLED)
        hover |= ImGuiHoveredFlags_AllowWhenDisabled;
    if (text == nullptr || !ImGui::IsItemHovered(hover))
        return;
    if (wrap_px <= 0.0f) {
        ImGui::SetTooltip("%s", text);
        return;
    }
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap_px);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void push_capture_colours(const LauncherTheme &t)
{
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        ImGui::PushStyleColor(c, t.accent);
}

// The count matches the three colours pushed above; change both together.
void pop_capture_colours() { ImGui::PopStyleColor(3); }

void same_line_right(float width)
{
    const float edge_x = ImGui::GetWindowContentRegionMax().x;
    const float last_right_x = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    // With the edge at 400, width 78 and spacing 8, the item would start at 322: a last item
    // ending at 300 leaves room (308), one ending at 320 does not (328).
    if (edge_x - width < last_right_x + ImGui::GetStyle().ItemSpacing.x)
        return; // no room beside the last item: the next line
    ImGui::SameLine(edge_x - width);
}

void same_line_if_room(float width)
{
    // The room left can only be measured from the end of the last item, so the cursor goes there
    // first and NewLine takes it back when the item does not fit.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width)
        ImGui::NewLine();
}
