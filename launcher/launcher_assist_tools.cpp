// launcher_assist_tools.cpp: the Assist Tools view: the host's optional
// assist mode switch, its description, the fast-forward speed and the
// bindings of the host's assist actions (keyboard and controller).
#include "launcher/launcher_setup.h"

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pad_labels.h"
#include "launcher/launcher_widgets.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>

namespace {

// Draws one settings page from the launcher model, anew each frame, and writes edits straight back
// into model->settings. draw_assist_tools lays out the page and calls draw_bindings for the table,
// which first measures the texts and then draws them. A click on a binding only asks the model to
// start listening. The capture state in the model is tested here by row and device, so that just
// the cell being bound shows a prompt in place of its binding.
bool capturing_assist(const LauncherModel *m, int row, bool pad)
{
    return m->capturing && m->assist_capture && m->capture_pad == pad && m->capture_index == row;
}

// Zero, negative and nameless scancodes all read as unbound; for a scancode without a name SDL
// gives an empty string rather than null.
const char *key_name(int key)
{
    if (key <= 0)
        return "(unbound)";
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
    return name != nullptr && name[0] != '\0' ? name : "(unbound)";
}

void draw_bindings(LauncherModel *m, const LauncherTheme &t)
{
    // The text arrays below have TELVAR_LAUNCHER_HOST_SHORTCUTS rows, so a larger count must be
    // cut before either loop runs.
    const int count = m->host_shortcut_count < TELVAR_LAUNCHER_HOST_SHORTCUTS ? m->host_shortcut_count
                                                                               : TELVAR_LAUNCHER_HOST_SHORTCUTS;
    if (count <= 0 || m->host_shortcut_labels == nullptr)
        return;
    // Changes the wording only; the rows, the capture and the reset call are the same in both
    // cases.
    const bool assist = m->assist_tools_offered != 0;
    text_coloured(t.accent_alt, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    text_coloured(t.text_dim, assist ? "Global controls; they only operate while Assist Tools is enabled."
                                : "Press a controller button or chord.");
    // The columns are as wide as the layout asks or as their texts need.
    const float kButtonW = 170.0f;
    float action_w = 150.0f, key_w = kButtonW, pad_w = kButtonW;
    char pad_texts[TELVAR_LAUNCHER_HOST_SHORTCUTS][kPadLabelBytes];
    const char *key_texts[TELVAR_LAUNCHER_HOST_SHORTCUTS];
    // First pass: the columns get fixed widths, so the texts must be known before the table is set
    // up. An action label 200 pixels wide raises action_w from 150 to 200; one of 90 leaves it at
    // 150.
    for (int row = 0; row < count; row++) {
        const char *name = m->host_shortcut_labels[row];
        action_w = std::max(action_w, ImGui::CalcTextSize(name != nullptr ? name : "").x);
        key_texts[row] = capturing_assist(m, row, false) ? "[ press a key... ]" : key_name(m->settings.shortcut_key[row]);
        // Pad labels are written into a buffer per row, because the second loop still needs the
        // text of every row.
        if (capturing_assist(m, row, true))
            SDL_strlcpy(pad_texts[row], "[ press a button... ]", sizeof pad_texts[row]);
        else
            settings_pad_label(m->settings.shortcut_pad[row], pad_texts[row]);
        key_w = std::max(key_w, button_width_for(key_texts[row], kButtonW));
        pad_w = std::max(pad_w, button_width_for(pad_texts[row], kButtonW));
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable("assist_binds", 3, flags)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, action_w);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, key_w + 10.0f);
        ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, pad_w + 10.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < count; row++) {
            // ImGui derives widget ids from the label, and several cells can read the same, such
            // as "(unbound)". The row number plus "key" or "pad" keeps their buttons apart.
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const char *name = m->host_shortcut_labels[row];
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(name != nullptr ? name : "");
            ImGui::TableNextColumn();
            ImGui::PushID("key");
            // The prompt appears with the next frame, since this frame's texts were fixed in the
            // first pass.
            if (sized_button(key_texts[row], ImVec2(kButtonW, 0.0f)))
                launcher_model_begin_assist_capture(m, row, false);
            ImGui::PopID();
            ImGui::TableNextColumn();
            ImGui::PushID("pad");
            if (sized_button(pad_texts[row], ImVec2(kButtonW, 0.0f)))
                launcher_model_begin_assist_capture(m, row, true);
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        launcher_model_reset_assist_bindings(m);
    if (m->capturing && m->assist_capture) {
        ImGui::SameLine();
        text_coloured(t.warn, "Listening... (Esc cancels)");
    }
}

}  // namespace

void draw_assist_tools(LauncherModel *model, const LauncherTheme &theme)
{
    if (model == nullptr)
        return;
    if (ImGui::BeginChild("assist_tools_page", ImVec2(0.0f, 0.0f),
                          ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked(launcher_i18n_text("ASSIST TOOLS / CHEATS"));
        // The checkbox needs a bool while the setting is a number, so a copy goes in, and 0 or 1
        // is written back only on a click.
        bool on = model->settings.assist_mode != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enable Assist Tools / Cheats"), &on))
            model->settings.assist_mode = on ? 1 : 0;
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        const char *note = model->assist_tools_note;
        text_wrapped_coloured(theme.text_dim, note != nullptr && note[0] != '\0'
                                                  ? note
                                                  : "This optional host mode enables game-specific convenience "
                                                    "features. The game window should disclose when it is active.");
        // A range without width, such as 4 to 4, offers no choice, so the whole section is left
        // out.
        if (model->ff_speed_max > model->ff_speed_min) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            text_coloured(theme.accent_alt, launcher_i18n_text("FAST-FORWARD SPEED"));
            text_coloured(theme.text_dim, "Target emulation speed while Fast-forward is held or latched.");
            ImGui::SetNextItemWidth(360.0f);
            int speed = model->settings.ff_speed;
            if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, model->ff_speed_min, model->ff_speed_max,
                                 "%dx"))
                model->settings.ff_speed = speed;
        }
        if (model->assist_bindings_offered) {
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            draw_bindings(model, theme);
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, unlike EndTable, which may only
    // follow a BeginTable that returned true.
    ImGui::EndChild();
}
