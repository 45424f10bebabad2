// launcher_controller_view.cpp: the Controller view's column of sections,
// each a bordered region as wide as the view and as tall as its content:
//   cfg_src            source, gamepad profile buttons, rename modal, dead zone
//   cfg_tpak           the player's transfer pak (consoles that have them)
//   cfg_mouse          keyboard players where the host offers the mouse
//   cfg_motion         player 1 where the host wants the gyro
//   cfg_camera         player 1 while an enabled mod takes camera input
//   cfg_binds          the binding tables (launcher_controller_binds.cpp)
//   cfg_zapper         the light gun
//   cfg_assist_binds   the host's shortcut bindings
// Owns: the rename buffers of the two profile stores. Pad, device and
// feature names are drawn as text.
#include "launcher/launcher_controller_view.h"

#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_controller_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pad_labels.h"
#include "launcher/launcher_player_panels.h"
#include "launcher/launcher_settings_rows.h"
#include "launcher/launcher_tpak_panel.h"
#include "launcher/launcher_widgets.h"
#include "launcher/snes_gamepad_map.h"
#include "mods/launcher_mod_provider.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h> // the custom drop-down preview

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by the same number as camera_labels and camera_index, so the order is part of the
// contract. When LAUNCHER_CAMERA_BINDS grows, both this table and kPadDefaults need a new entry: a
// missing one would be a null pointer.
const char *const kActionLabels[LAUNCHER_CAMERA_BINDS] = {
    "Look up",  "Look down", "Look left",       "Look right",      "Roll left",  "Roll right",
    "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger",  "Reset view", "Toggle Voxel 3D",
};
// Text for the third column only. No binding is read for it, so a changed gamepad default has to
// be changed here by hand.
const char *const kPadDefaults[LAUNCHER_CAMERA_BINDS] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-",
    "-",              "-",                "-",                "-",
};
// The position in this array is the index into settings.mouse_bind.
const char *const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// Full scale of the gyro output: the clamp limit and the meter's end. The readout's format string
// repeats 1536 as text, so the two have to change together.
const float kGyroFull = 1536.0f;

// One rename modal's state: the buffer keeps its text until the modal is
// opened again, which copies the current name in.
struct RenameEdit {
    // Holds 63 bytes and the terminator; copy_name cuts a longer name to fit.
    char buf[64];
    // Set by a Rename button and read by rename_modal every frame. ImGui clears it through the
    // pointer when the modal's close button is used.
    bool open;
};
RenameEdit s_rename;      // PS1 gamepad profiles
RenameEdit s_snes_rename; // the "snes" console's controller profiles

const char *tr(const char *text) { return launcher_i18n_text(text); }

// The result indexes the per-player arrays of the settings and the model, so -1 becomes 0 and 9
// becomes 7.
int clamp_player(int p) { return p < 0 ? 0 : p > 7 ? 7 : p; }

// A null name becomes an empty string, and a name that is too long is cut but still terminated.
void copy_name(char *dst, size_t cap, const char *src) { std::snprintf(dst, cap, "%s", src != nullptr ? src : ""); }

// The modal of one profile store; `rename` stores the name for player p + 1.
void rename_modal(LauncherModel *m, int p, RenameEdit &edit, const char *title, const char *prompt,
                  const char *field, void (*rename)(LauncherModel *, int, const char *))
{
    // Called every frame; the cost is one test while the dialog is closed. The buttons merely set
    // edit.open and the popup is opened here.
    if (!edit.open)
        return;
    // OpenPopup must run under the same ID stack as BeginPopupModal for both to mean the same
    // popup. The test keeps it from being opened again on each frame it is shown.
    if (!ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only after a true result, so a false one leaves at once.
    if (!ImGui::BeginPopupModal(title, &edit.open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(320.0f);
    // With this flag InputText returns true on Enter and not on every edit; the buffer itself
    // follows the typing.
    const bool entered = ImGui::InputText(field, edit.buf, sizeof edit.buf, ImGuiInputTextFlags_EnterReturnsTrue);
    if (sized_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        edit.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Taken once, after the text field, so that BeginDisabled and the check below judge the same
    // text.
    const bool empty = edit.buf[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool ok = sized_button(tr("OK"), ImVec2(120.0f, 0.0f));
    ImGui::EndDisabled();
    // Enter does not go through the disabled OK button, so the empty name has to be refused here
    // again; the dialog then stays open. Testing edit.open lets a Cancel of the same frame win
    // over Enter.
    if ((entered || ok) && !empty && edit.open) {
        rename(m, p + 1, edit.buf);
        edit.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Expects the caller to have disabled the buttons when the player has no identified pad, since it
// makes no check of its own. Rename copies the current name before setting the flag, so the dialog
// opens with it. The stores count players from 1, hence p + 1.
void snes_profile_buttons(LauncherModel *m, int p)
{
    if (ImGui::Button(tr("Save Profile")))
        launcher_binds_save_snes_gamepad(m, p + 1);
    item_tooltip(tr("Store this controller's mapping, name and deadzone so it comes back next time it is selected"),
                 TIP_DELAYED);
    same_line_if_room(button_width_for(tr("Rename"), 0.0f));
    if (ImGui::Button(tr("Rename"))) {
        copy_name(s_snes_rename.buf, sizeof s_snes_rename.buf, m->pad_name[p]);
        s_snes_rename.open = true;
    }
    same_line_right(button_width_for(tr("Delete Profile"), 130.0f));
    if (sized_button(tr("Delete Profile"), ImVec2(130.0f, 0.0f)))
        launcher_binds_delete_snes_gamepad(m, p + 1);
    item_tooltip(tr("Forget this controller's saved profile. The mapping in use is not changed."), TIP_DELAYED);
}

// Has no Save button, because the PS1 binding table draws its own next to Map All.
void psx_profile_buttons(LauncherModel *m, int p)
{
    if (ImGui::Button(tr("Rename Gamepad"))) {
        copy_name(s_rename.buf, sizeof s_rename.buf, m->pad_name[p]);
        s_rename.open = true;
    }
    same_line_right(button_width_for(tr("Delete Gamepad"), 130.0f));
    if (sized_button(tr("Delete Gamepad"), ImVec2(130.0f, 0.0f)))
        launcher_binds_delete_psx_gamepad(m, p + 1);
}

void source_section(LauncherModel *m, const LauncherTheme &t, int p)
{
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    text_coloured(t.accent_alt, title);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr("Input source"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    // The combo gets an empty preview and the label is drawn over it after the combo, outside the
    // if, so it shows whether the list is open or closed.
    if (ImGui::BeginCombo("##csrc", "", ImGuiComboFlags_CustomPreview)) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    combo_preview_text(launcher_model_player_src_label(m, p));

    const char *tag = m->profile != nullptr && m->profile->tag != nullptr ? m->profile->tag : "";
    const bool snes = std::strcmp(tag, "snes") == 0;
    if (snes || controller_is_psx(m)) {
        ImGui::SameLine();
        // Save, rename and delete work on a profile found by the pad's identity, so without one
        // they stay visible but cannot be pressed.
        ImGui::BeginDisabled(!controller_on_identified_pad(m, p));
        if (snes)
            snes_profile_buttons(m, p);
        else
            psx_profile_buttons(m, p);
        ImGui::EndDisabled();
    }
    // Both dialogs are drawn outside the disabled block and whatever the console, so an open one
    // stays usable if the pad loses its identity in the meantime. They act on the player shown
    // now, not on the one shown when the button was pressed.
    rename_modal(m, p, s_rename, tr("Rename Gamepad"), tr("Display name for this gamepad:"), "##rename_pad",
                 launcher_binds_rename_psx_gamepad);
    rename_modal(m, p, s_snes_rename, tr("Rename Controller"), tr("Display name for this controller:"),
                 "##snes_rename_pad", launcher_binds_rename_snes_gamepad);

    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr("Deadzone"));
    ImGui::SameLine();
    // The stepper reports a change through this variable and does not write the setting; zero
    // means no step was made this frame.
    int delta = 0;
    stepper("dz", m->settings.pad_deadzone[p], "%", &delta);
    if (delta != 0)
        launcher_model_deadzone_delta(m, p, delta);
}

// Takes no player: the mouse settings exist once, so each keyboard player's view edits the same
// values.
void mouse_section(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(tr("MOUSE"));
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr("Sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    float sensitivity = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(m, sensitivity);
    // The checkboxes flip these local copies. The model is told to toggle instead of being handed
    // the new value, so each call must follow a real click.
    bool invert_x = m->settings.mouse_invert_x != 0, invert_y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(tr("Invert X"), &invert_x))
        launcher_model_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox(tr("Invert Y"), &invert_y))
        launcher_model_toggle_mouse_invert_y(m);
    const LauncherSystemProfile *profile = m->profile;
    // Zero without a profile, which also keeps the lookups below from touching a null profile: the
    // range test fails and the loop does not run.
    const int buttons = profile != nullptr ? profile->button_count : 0;
    for (int row = 0; row < 3; row++) {
        ImGui::PushID(row);
        ImGui::AlignTextToFramePadding();
        text_coloured(t.text_dim, tr(kMouseRows[row]));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200.0f);
        // A position in profile->pad_buttons, not the index field of its entries that
        // controller_input_name searches for. A negative value means unbound; a value past the end
        // of the current console's list is shown as None too.
        const int bound = m->settings.mouse_bind[row];
        const char *preview = bound >= 0 && bound < buttons ? tr(profile->pad_buttons[bound].name) : tr("None");
        if (ImGui::BeginCombo("##mbtn", "", ImGuiComboFlags_CustomPreview)) {
            if (text_selectable("none", tr("None"), bound < 0))
                launcher_model_set_mouse_bind(m, row, -1);
            for (int b = 0; b < buttons; b++) {
                // The entries share the id "button", so the position has to be on the ID stack to
                // tell them apart.
                ImGui::PushID(b);
                if (text_selectable("button", tr(profile->pad_buttons[b].name), bound == b))
                    launcher_model_set_mouse_bind(m, row, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        combo_preview_text(preview);
        ImGui::PopID();
    }
}

// Player 1's pad for the motion readout: the remembered instance (or the
// identity's pad when it is gone), else the first pad of that identity.
const LauncherPadInfo *motion_pad(const LauncherModel *m)
{
    // The gyro belongs to player 1, hence the fixed slot 0. Null covers both a player who is not
    // on a gamepad and a poll that found no pads.
    if (m->settings.input_source[0] != CONTROLLER_SOURCE_GAMEPAD || g_launcher_pad_count <= 0)
        return nullptr;
    const char *identity = m->settings.pad_guid[0];
    const uint32_t remembered = m->pad_instance_id[0];
    // Caps the loop at LAUNCHER_INPUT_MAX_PADS, whatever count was reported.
    const int count = std::min(g_launcher_pad_count, static_cast<int>(LAUNCHER_INPUT_MAX_PADS));
    for (int i = 0; i < count; i++) {
        const LauncherPadInfo &pad = g_launcher_pads[i];
        // An empty identity matches nothing; otherwise any pad with an empty guid would pass for
        // the player's own. The test for a remembered id of 0 serves the same end.
        const bool same_identity = identity[0] != '\0' && std::strcmp(pad.guid, identity) == 0;
        if ((remembered != 0 && pad.id == remembered) || same_identity)
            return &pad;
    }
    return nullptr;
}

// Expects fraction between -1 and 1; a larger value would draw the needle outside the frame.
void gyro_meter(const LauncherTheme &t, float fraction, bool has_gyro)
{
    const float w = std::min(360.0f, ImGui::GetContentRegionAvail().x), h = 26.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Reserves the meter's room in the layout. The drawing below goes straight to the draw list
    // and moves no cursor, so without this item the readout would be placed over the meter.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    const ImVec2 b(a.x + w, a.y + h);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(a, b, launcher_theme_colour(t.control), t.radius_s);
    draw->AddRect(a, b, launcher_theme_colour(t.border), t.radius_s, 0, 1.0f);
    const float centre = a.x + w * 0.5f;
    // Five ticks a fifth of the width apart, the middle one stronger. At a width of 360 they stand
    // 72 pixels apart, with the outer ones 144 from the centre and the frame's edge at 180.
    for (int k = -2; k <= 2; k++) {
        const float x = centre + k * w * 0.2f;
        draw->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f),
                      launcher_theme_colour(k == 0 ? t.text_dim : t.border), k == 0 ? 2.0f : 1.0f);
    }
    // A fraction of 0.5 on a width of 360 ends 90 pixels right of the centre, a negative one to
    // its left. The bar sorts its two ends because the rectangle's first corner must be the left
    // one; at zero no bar is drawn, but the needle is.
    const float end = centre + w * fraction * 0.5f;
    if (fraction != 0.0f)
        draw->AddRectFilled(ImVec2(std::min(centre, end), a.y + 9.0f), ImVec2(std::max(centre, end), b.y - 9.0f),
                            launcher_theme_colour(t.accent), 3.0f);
    draw->AddLine(ImVec2(end, a.y + 3.0f), ImVec2(end, b.y - 3.0f), launcher_theme_colour(has_gyro ? t.ok : t.warn),
                  3.0f);
}

void motion_section(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(tr("MOTION"));
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr("Gyro sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    float sensitivity = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, sensitivity);
    const LauncherPadInfo *pad = motion_pad(m);
    const bool has_gyro = pad != nullptr && pad->gyro_valid;
    const float sensor = has_gyro ? pad->gyro_z : 0.0f;
    // The sign turns over, so a positive sensor value moves the needle left. A reading of 2 rad/s
    // at sensitivity 1.5 gives 2 * -128 * 1.5 = -384, a quarter of full scale; at sensitivity 1
    // the clamp is reached at 12 rad/s. Without a gyro the sensor value is 0 and the needle rests
    // in the middle.
    const float output = std::clamp(sensor * -128.0f * m->settings.gyro_sensitivity, -kGyroFull, kGyroFull);
    // Three cases: a pad with a gyro is named, a pad without one is reported as such, and no pad
    // at all gets its own message.
    if (has_gyro)
        ImGui::TextUnformatted(pad->name);
    else
        ImGui::TextUnformatted(pad != nullptr ? tr("Selected controller has no gyro sensor")
                                              : tr("No gyro controller detected"));
    gyro_meter(t, output / kGyroFull, has_gyro);
    char readout[96];
    std::snprintf(readout, sizeof readout, tr("Output %+.0f / 1536   Sensor %+.2f rad/s"), output, sensor);
    ImGui::TextUnformatted(readout);
    text_wrapped_coloured(t.text_dim, tr("A compatible controller motion sensor is used automatically. Mouse drag "
                                         "remains available as a fallback."));
}

// The first enabled feature that takes camera input, if the provider has
// the feature slots.
bool camera_feature_enabled(const LauncherModel *m)
{
    const TelvarLauncherCModProvider *provider = m->mod_provider;
    // The provider and both feature slots are optional; if one is missing the camera section does
    // not appear.
    if (provider == nullptr || provider->feature_count == nullptr || provider->feature_get == nullptr)
        return false;
    const int32_t count = provider->feature_count(provider->user);
    for (int32_t i = 0; i < count; i++) {
        TelvarLauncherCModFeature f;
        // Cleared before each call, so a field that feature_get leaves unset reads as zero and
        // cannot carry over from the previous feature.
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->user, i, &f) && f.enabled && f.has_camera_controls)
            return true;
    }
    return false;
}

void camera_section(LauncherModel *m, const LauncherTheme &t)
{
    // Runs before the table because the cells below print camera_labels.
    launcher_binds_refresh_camera(m);
    eyebrow_tracked(tr("3D CAMERA"));
    text_wrapped_coloured(t.text_dim, tr("Active while the enabled Voxel mod is running. Right-stick look is the "
                                         "gamepad default; keyboard actions use the numpad."));
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("camera_binds", 3, flags)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int k = 0; k < LAUNCHER_CAMERA_BINDS; k++) {
            ImGui::TableNextRow();
            ImGui::PushID(k);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kActionLabels[k]));
            ImGui::TableSetColumnIndex(1);
            // Kept in a local because the click below can start this very capture. Testing the
            // model again at the pop would then remove colours that were not pushed.
            const bool capturing = m->camera_capture && m->camera_index == k;
            if (capturing)
                push_capture_colours(t);
            // A width of -FLT_MIN is ImGui's way of stretching an item to the right edge of the
            // column.
            if (text_button("bind", capturing ? tr("[ press a key... ]") : m->camera_labels[k], ImVec2(-FLT_MIN, 0.0f)))
                launcher_model_begin_camera_capture(m, k);
            if (capturing)
                pop_capture_colours();
            ImGui::TableSetColumnIndex(2);
            ImGui::AlignTextToFramePadding();
            text_coloured(t.text_dim, tr(kPadDefaults[k]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Reset Camera Bindings")))
        launcher_binds_reset_camera(m);
    if (m->camera_capture)
        controller_status(t.warn, tr("Listening... (Esc cancels)"));
}

void zapper_section(LauncherModel *m, const LauncherTheme &t)
{
    text_coloured(t.accent, tr("ZAPPER (LIGHT GUN)"));
    ImGui::Spacing();
    text_coloured(t.text_dim, tr("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The checkboxes work on copies. The model does the toggling, and the next frame draws
    // whatever state it then holds.
    bool mouse = m->light_gun_mouse, crosshair = m->light_gun_crosshair;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse))
        launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
}

const char *scancode_text(int32_t code)
{
    // The range test comes before the cast, so zero, negative and too large codes do not reach
    // SDL. A code for which SDL has no name is shown as unbound as well.
    const char *name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return name != nullptr && name[0] != '\0' ? name : tr("(unbound)");
}

void assist_section(LauncherModel *m, const LauncherTheme &t)
{
    text_coloured(t.accent_alt, m->assist_tools_offered ? tr("ASSIST SHORTCUTS") : tr("HOST SHORTCUTS"));
    ImGui::SameLine();
    text_coloured(t.text_dim,
                  m->assist_tools_offered ? tr("(global; requires Assist Tools)") : tr("(keyboard and controller)"));
    // Caps the rows at TELVAR_LAUNCHER_HOST_SHORTCUTS even when the host announces more; the loop
    // after the table uses the same count.
    const int count = std::min(m->host_shortcut_count, TELVAR_LAUNCHER_HOST_SHORTCUTS);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("controller_assist_binds", 3, flags)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < count; j++) {
            ImGui::TableNextRow();
            ImGui::PushID(j);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->host_shortcut_labels[j] != nullptr ? m->host_shortcut_labels[j] : "");
            // The assist_capture test separates this from a button binding's capture, which uses
            // the same capture_index: input 2 being captured must not light up shortcut 2.
            const bool this_action = m->capturing && m->assist_capture && m->capture_index == j;
            ImGui::TableSetColumnIndex(1);
            // A shortcut the game keys from config.ini shows that binding and
            // captures it as the Settings hotkeys do.
            const int hotkey = launcher_model_host_shortcut_hotkey(m, j);
            // Such a row follows the hotkey capture and its hotkey index, the others follow the
            // shortcut capture of the key kind. Like the flag for the pad column, it is fixed
            // before the button so that push and pop match.
            const bool key_capture =
                hotkey >= 0 ? m->hotkey_capture && m->hotkey_index == hotkey : this_action && !m->capture_pad;
            // A negative hotkey means the key is stored as a scancode in settings.shortcut_key;
            // otherwise the text comes from hotkey_texts, where an empty one means unbound.
            const char *key_text = hotkey < 0                          ? scancode_text(m->settings.shortcut_key[j])
                                   : m->hotkey_texts[hotkey][0] != '\0' ? m->hotkey_texts[hotkey]
                                                                        : tr("(unbound)");
            if (key_capture)
                push_capture_colours(t);
            if (text_button("key", key_capture ? tr("[ key... ]") : key_text, ImVec2(-FLT_MIN, 0.0f))) {
                // The click has to start the same kind of capture that key_capture looks for, or
                // the prompt would not show up in this cell.
                if (hotkey >= 0)
                    launcher_model_begin_hk_capture(m, hotkey);
                else
                    launcher_model_begin_assist_capture(m, j, false);
            }
            if (key_capture)
                pop_capture_colours();
            ImGui::TableSetColumnIndex(2);
            const bool pad_capture = this_action && m->capture_pad;
            char pad[kPadLabelBytes];
            // The pad column reads shortcut_pad for every row, including those whose key is a
            // hotkey.
            settings_pad_label(m->settings.shortcut_pad[j], pad);
            if (pad_capture)
                push_capture_colours(t);
            if (text_button("pad", pad_capture ? tr("[ button... ]") : pad, ImVec2(-FLT_MIN, 0.0f)))
                launcher_model_begin_assist_capture(m, j, true);
            if (pad_capture)
                pop_capture_colours();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // A hotkey capture counts only if its hotkey belongs to one of the rows here, because a
    // capture of some other hotkey uses the same flag. The loop stands apart from the table, so
    // the prompt does not depend on the table having been drawn.
    bool shortcut_hotkey_capture = false;
    for (int j = 0; j < count; j++)
        shortcut_hotkey_capture |= m->hotkey_capture && m->hotkey_index == launcher_model_host_shortcut_hotkey(m, j);
    if ((m->capturing && m->assist_capture) || shortcut_hotkey_capture)
        controller_status(t.warn, tr("Listening... (Esc cancels)"));
}

}  // namespace

bool controller_is_psx(const LauncherModel *m)
{
    // Without a profile or a tag the answer is no, and the generic binding tables are used.
    return m->profile != nullptr && m->profile->tag != nullptr && std::strcmp(m->profile->tag, "psx") == 0;
}

bool controller_on_identified_pad(const LauncherModel *m, int p)
{
    // Both parts are needed: a stored guid says nothing while the player's source is not a
    // gamepad, and a gamepad without a guid has no identity to look up a profile by.
    return m->settings.input_source[p] == CONTROLLER_SOURCE_GAMEPAD && m->settings.pad_guid[p][0] != '\0';
}

const char *controller_input_name(const LauncherModel *m, int index)
{
    const LauncherSystemProfile *profile = m->profile;
    // Without a button table the built-in names are used.
    if (profile == nullptr || profile->pad_buttons == nullptr)
        return launcher_button_name(index);
    // Searches the entries by their index field, because an entry's position in the profile need
    // not equal the input's number. Should two entries carry the same index, the first one wins.
    for (int i = 0; i < profile->button_count; i++)
        if (profile->pad_buttons[i].index == index)
            return profile->pad_buttons[i].name;
    return "?";
}

void controller_status(const ImVec4 &colour, const char *text)
{
    ImGui::AlignTextToFramePadding();
    text_coloured(colour, text);
}

void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme)
{
    draw_controller_config_view(model, theme);
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t)
{
    // Clamped once and used by every section, so they all show the same player.
    const int p = clamp_player(m->config_player);
    // Has to come before the source section, whose label and Rename dialog use the pad's name. It
    // is tried again on each frame for as long as the name stays empty.
    if (controller_is_psx(m) && controller_on_identified_pad(m, p) && m->pad_name[p][0] == '\0')
        launcher_binds_hydrate_psx_pad_names(m);
    settings_panel("cfg_src", [&] { source_section(m, t, p); });
    // Players from tpak_count on have no transfer pak tile: with a count of 4, players 0 to 3 get
    // one.
    if (p < m->tpak_count)
        settings_panel("cfg_tpak", [&] { draw_tpak_tile(m, t, p); });
    if (m->mouse_offered && m->settings.input_source[p] == CONTROLLER_SOURCE_KEYBOARD)
        settings_panel("cfg_mouse", [&] { mouse_section(m, t); });
    if (m->gyro_offered && p == 0)
        settings_panel("cfg_motion", [&] { motion_section(m, t); });
    // The player is tested first, so the mod provider is asked for its features only in player 1's
    // view.
    if (p == 0 && camera_feature_enabled(m))
        settings_panel("cfg_camera", [&] { camera_section(m, t); });
    if (!m->hide_binding_list)
        settings_panel("cfg_binds", [&] { draw_controller_bindings(m, t, p); });
    if (m->zapper_offered)
        settings_panel("cfg_zapper", [&] { zapper_section(m, t); });
    // The label array is checked here because assist_section indexes it without a test of its own;
    // single labels may still be null.
    if (m->host_shortcut_count > 0 && m->host_shortcut_labels != nullptr)
        settings_panel("cfg_assist_binds", [&] { assist_section(m, t); });
}

void launcher_controller_view_reset()
{
    // Closes both rename dialogs by clearing their open flags and drops any text typed but not
    // stored; the binding tables' state is reset along with them.
    s_rename = RenameEdit{};
    s_snes_rename = RenameEdit{};
    controller_bindings_reset();
}
