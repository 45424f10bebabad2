// launcher_settings_panels.cpp: the Settings view's panels beside the
// video one: audio, input, system (the BIOS), the solar sensor of another
// console, and the hotkeys table whose capture the frame loop completes.
// Owns: the solar panel's two edit buffers, kept for the launcher run (the
// postal code and the country can be edited at the same time).
#include "launcher/launcher_settings_view.h"

#include "launcher/launcher_file_picker.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_settings_rows.h"
#include "launcher/launcher_widgets.h"

#include <imgui.h>
#include <imgui_internal.h> // the custom drop-down preview

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Sizes in pixels. The button widths are passed both to button_width_for, when space is reserved
// at the right edge, and to sized_button, when the button is drawn; change the two together or the
// row no longer lines up.
const float kRowButtonH = 30.0f;
const float kBiosButtonH = 34.0f;
const float kSolarButtonW = 96.0f, kSolarButtonH = 28.0f, kEditButtonW = 78.0f;
const float kSliderW = 200.0f;
const float kHotkeyColumnPx = 280.0f, kHotkeyButtonW = 130.0f;
// One bit per hotkey index: 0x7FF has bits 0 to 10 set. It is used when the model has no profile
// to supply a mask.
const uint32_t kAllBasicHotkeys = 0x7FFu; // 0 .. 10
// Bits 11 to 13, added to whichever mask is in use when the model offers the solar sensor.
const uint32_t kSolarHotkeys = (1u << 11) | (1u << 12) | (1u << 13);

const char kMultitapTip[] = "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                            "controller ports. Netplay lobbies with 3 or more players always use multitap.";
const char kMultitapAnalogTip[] = "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles "
                                  "expect digital taps). Saved to game.toml / settings. Netplay hosts can enforce "
                                  "this for the lobby.";
const char kPgoText[] = "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                        "rollback netplay \xE2\x80\x94 each peer may optimize independently.";
const char kPgoTip[] = "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                       "generated C (no setup wizard).";

// The solar panel's edits; see the file comment.
struct SolarEdits {
    bool zip_editing;
    char zip_buf[16];
    bool cc_editing;
    char cc_buf[8];
};
// The panel is redrawn from nothing each frame, so the typed text and the open or closed state of
// both rows must live outside the draw functions. The rows reach it through the pointers in
// SolarField.
SolarEdits s_solar;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Gives an empty string when the profile or its tag is null, so callers can hand the result
// straight to strcmp.
const char *profile_tag(const LauncherModel *m)
{
    return m->profile != nullptr && m->profile->tag != nullptr ? m->profile->tag : "";
}

// The dummy item has no width but still counts as an item, so the style's item spacing comes on
// top of px.
void spacer(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

// Copies with truncation and always terminates: a buffer of 8 bytes keeps at most 7 characters. A
// null source gives an empty text.
void copy_cut(char *dst, size_t cap, const char *src)
{
    std::snprintf(dst, cap, "%s", src != nullptr ? src : "");
}

void audio_devices_row(LauncherModel *m, const LauncherTheme &t, float label_w)
{
    row_head(tr("Output device"), label_w, t);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    const char *current = m->settings.audio_device;
    // The preview is left empty here and drawn by combo_preview_text after the combo, which the
    // custom preview flag makes possible. EndCombo may run only when BeginCombo returned true.
    if (ImGui::BeginCombo("##audiodev", "", ImGuiComboFlags_CustomPreview)) {
        if (text_selectable("default", tr("(system default)"), current[0] == '\0'))
            launcher_model_set_audio_device(m, nullptr);
        for (int i = 0; i < m->audio_device_count; i++) {
            // The host's list may hold null or empty names; these get no entry, while the others
            // keep their own index as ID.
            const char *name = m->audio_devices[i];
            if (name == nullptr || name[0] == '\0')
                continue;
            // Every device entry uses the same "device" ID, so the loop index has to tell them
            // apart.
            ImGui::PushID(i);
            if (text_selectable("device", name, std::strcmp(name, current) == 0))
                launcher_model_set_audio_device(m, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    combo_preview_text(launcher_model_audio_device_label(m));
}

void msu1_row(LauncherModel *m, const LauncherTheme &t)
{
    // The checkbox edits a local copy; the stored setting changes only through the model's toggle.
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on))
        launcher_model_toggle_msu1(m);
    const char *hint = m->aux_text;
    if (hint != nullptr && hint[0] != '\0') {
        ImGui::SameLine(0.0f, 6.0f);
        text_coloured(t.accent, "(?)");
        item_tooltip(hint, 0, 360.0f);
    }
    ImGui::SameLine(0.0f, 14.0f);
    const char *dir = m->settings.msu1_folder;
    char shown[TELVAR_LAUNCHER_PATH_BYTES];
    // The folder text gets what is left after the Browse button and one gap, but never less than
    // 50 pixels. With 400 pixels free and a gap of 8 that is 400 - 78 - 8 = 314.
    elide_left(dir[0] != '\0' ? dir : tr("(not set)"),
               std::max(50.0f, ImGui::GetContentRegionAvail().x - kEditButtonW - t.space_s), shown, sizeof shown);
    text_coloured(t.text_dim, shown);
    same_line_right(button_width_for(tr("Browse"), kEditButtonW));
    if (sized_button(tr("Browse"), ImVec2(kEditButtonW, kRowButtonH))) {
        char chosen[TELVAR_LAUNCHER_PATH_BYTES];
        // Only a result of 1 counts as a choice; on any other result the folder stays as it was
        // and chosen is not read.
        if (launcher_pick_folder(tr("Select MSU-1 music folder"), chosen, sizeof chosen) == 1)
            launcher_model_set_msu1_dir(m, chosen);
    }
}

// A checkbox over a model flag whose toggle is called when the player's
// new value differs from the model's.
void model_checkbox(LauncherModel *m, const char *label, bool value, void (*toggle)(LauncherModel *))
{
    bool on = value;
    if (ImGui::Checkbox(label, &on) && on != value)
        toggle(m);
}

// Draws the current BIOS with a Browse button, then a second line with one button to drop the
// selection. What that line holds depends on the console: psx always shows it, the others only
// while a path is set.
void bios_row(LauncherModel *m, const LauncherTheme &t, bool psx, bool gba)
{
    const float start_x = ImGui::GetCursorScreenPos().x;
    const char *label = tr("BIOS");
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, label);
    ImGui::SameLine(0.0f, t.space_m);
    const char *bios = m->settings.bios_path;
    const bool set = bios[0] != '\0';
    // A chosen path wins. Without one, gba says that a BIOS is required, and every other profile
    // shows OpenBIOS.
    const char *text = set ? bios : gba ? tr("Retail GBA BIOS required") : "OpenBIOS";
    char shown[TELVAR_LAUNCHER_PATH_BYTES];
    elide_left(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t.space_s), shown, sizeof shown);
    text_coloured(set ? t.text : t.text_dim, shown);
    same_line_right(button_width_for(tr("Browse"), 96.0f));
    if (sized_button(tr("Browse"), ImVec2(96.0f, kBiosButtonH))) {
        static const char *const kPatterns[] = {"*.bin", "*.rom"};
        // This only files a request with the model; no path comes back here, so the row goes on
        // drawing the present selection for the rest of the frame.
        request_file_picker(m, BuiltinPickerKind::BiosFile,
                            tr(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), kPatterns, 2,
                            tr("BIOS image (.bin .rom)"), false);
    }
    // Outside psx there is nothing to clear while no path is set. On psx the button stays in place
    // and is greyed out instead.
    if (!psx && !set)
        return;
    // Starts the second line under the path text rather than under the label: the label's width
    // plus space_m repeats the offset used on the first line. Only x changes; y stays where the
    // layout put it.
    ImGui::SetCursorScreenPos(ImVec2(start_x + ImGui::CalcTextSize(label).x + t.space_m, ImGui::GetCursorScreenPos().y));
    if (psx) {
        ImGui::BeginDisabled(!set);
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, kBiosButtonH)))
            launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        item_tooltip(set ? tr("Switch to bundled OpenBIOS (no rebuild).") : tr("OpenBIOS is already selected."),
                     TIP_WHEN_DISABLED);
        return;
    }
    if (ImGui::Button(tr("Clear"), ImVec2(0.0f, kBiosButtonH)))
        launcher_model_request_bios_path(m, "");
    item_tooltip(gba ? tr("Remove this selection. A retail GBA BIOS is required before the game can launch.")
                     : tr("Stop using this BIOS and go back to the one included with this build."),
                 TIP_DELAYED);
}

// FMV training needs a readable image and no other job; a host without the
// job callback never shows it.
void pgo_block(LauncherModel *m, const LauncherTheme &t)
{
    spacer(14.0f);
    ImGui::PushTextWrapPos(0.0f);
    text_coloured(t.text_dim, tr(kPgoText));
    ImGui::PopTextWrapPos();
    spacer(8.0f);
    // Any one of three signs means there is no usable image: none set, an empty path, or a size
    // label still reading "--".
    const bool no_image =
        !m->image_set || m->image_path[0] == '\0' || std::strcmp(m->image_size_label, "--") == 0;
    const bool blocked = m->job_running || no_image;
    ImGui::BeginDisabled(blocked);
    if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, kBiosButtonH)))
        launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // A running job is named first, so with both obstacles present the player reads about the job
    // and not about the missing image.
    if (blocked)
        item_tooltip(m->job_running ? tr("A build job is already running.") : tr("Select a disc image first."),
                     TIP_WHEN_DISABLED);
    else
        item_tooltip(tr(kPgoTip), 0);
}

// One editable text of the solar panel: the stored text with an Edit
// button, or, while editing, a field with Save and Cancel.
struct SolarField {
    const char *label;
    const char *field_id;
    char *buf;
    size_t buf_bytes;
    bool *editing;
    float min_field_w;
    const char *save_label, *cancel_label, *edit_label;
    const char *stored;
    const char *empty_text;
    void (*store)(LauncherModel *, const char *);
};

// Draws one of two forms, chosen by *editing. Edit copies the stored text into the buffer and
// opens the field; Enter or Save passes the buffer to store and closes it; Cancel closes it
// without storing. A change of form shows on the next frame.
void solar_text_row(LauncherModel *m, const LauncherTheme &t, const SolarField &f)
{
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, f.label);
    ImGui::SameLine();
    if (*f.editing) {
        // Room for Save, Cancel and the gap before each: with a gap of 8 this is 2 * 78 + 2 * 8 =
        // 172 pixels. The field takes the rest, but no less than min_field_w.
        const float buttons = 2.0f * kEditButtonW + 2.0f * t.space_s;
        ImGui::SetNextItemWidth(std::max(f.min_field_w, ImGui::GetContentRegionAvail().x - buttons));
        const bool entered =
            ImGui::InputText(f.field_id, f.buf, f.buf_bytes, ImGuiInputTextFlags_EnterReturnsTrue);
        // In the frame where Enter is pressed the text is stored at once and Save is left out, so
        // store runs at most once per frame.
        if (entered) {
            f.store(m, f.buf);
            *f.editing = false;
        } else {
            ImGui::SameLine(0.0f, t.space_s);
            if (sized_button(f.save_label, ImVec2(kEditButtonW, kSolarButtonH))) {
                f.store(m, f.buf);
                *f.editing = false;
            }
        }
        ImGui::SameLine(0.0f, t.space_s);
        // The abandoned text stays in the buffer, which does no harm because Edit overwrites it
        // before the field opens again.
        if (sized_button(f.cancel_label, ImVec2(kEditButtonW, kSolarButtonH)))
            *f.editing = false;
        return;
    }
    if (f.stored[0] != '\0')
        text_coloured(t.text, f.stored);
    else
        text_coloured(t.text_dim, f.empty_text);
    same_line_right(button_width_for(f.edit_label, kEditButtonW));
    if (sized_button(f.edit_label, ImVec2(kEditButtonW, kSolarButtonH))) {
        copy_cut(f.buf, f.buf_bytes, f.stored);
        *f.editing = true;
    }
}

// Writes straight to the caller's variable and reports nothing. Callers pass a local copy and
// compare it afterwards to decide whether the model must be told.
void solar_slider_row(const LauncherTheme &t, const char *label, const char *id, int *value, int lo, int hi,
                      const char *format)
{
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, label);
    same_line_right(kSliderW);
    ImGui::SetNextItemWidth(kSliderW);
    ImGui::SliderInt(id, value, lo, hi, format);
}

uint32_t shown_hotkeys(const LauncherModel *m)
{
    // A profile's own mask replaces the default entirely; the solar bits are then added to either.
    // The default with the solar sensor gives 0x7FF | 0x3800 = 0x3FFF, hotkeys 0 to 13.
    uint32_t mask = m->profile != nullptr ? m->profile->hotkey_mask : kAllBasicHotkeys;
    if (m->solar_offered)
        mask |= kSolarHotkeys;
    return mask;
}

void hotkey_cell(LauncherModel *m, const LauncherTheme &t, int index, float label_w)
{
    // All cells name their button "bind", so the index on the ID stack keeps them apart.
    ImGui::PushID(index);
    const float start_x = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr(launcher_hotkey_name(index)));
    ImGui::SameLine();
    // Places the button at a fixed distance from the cell's left edge, so buttons in one column
    // line up whatever the length of the names.
    ImGui::SetCursorScreenPos(ImVec2(start_x + label_w, ImGui::GetCursorScreenPos().y));
    // Taken once, before the button. A click below can start a capture in the model, and testing
    // the model again at the end could pop colours that were never pushed.
    const bool capturing = m->hotkey_capture && m->hotkey_index == index;
    const char *shown = m->hotkey_texts[index][0] != '\0' ? m->hotkey_texts[index] : tr("(unbound)");
    if (capturing) {
        push_capture_colours(t);
        shown = tr("[ press... ]");
    }
    if (text_button("bind", shown, ImVec2(kHotkeyButtonW, 0.0f)))
        launcher_model_begin_hk_capture(m, index);
    if (capturing)
        pop_capture_colours();
    ImGui::PopID();
}

}  // namespace

void panel_audio_draw(LauncherModel *m, const LauncherTheme &t)
{
    // The controls are skipped when the panel reports nothing to draw, but EndChild must run
    // either way, as Dear ImGui demands for child windows.
    if (begin_settings_panel("audio", launcher_audio_panel_rich(m)))
        draw_audio_controls(m, t);
    ImGui::EndChild();
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(tr("AUDIO"));
    float widest = ImGui::CalcTextSize("Sample rate").x;
    if (m->spu_hq_offered)
        widest = std::max(widest, ImGui::CalcTextSize("High-quality SPU").x);
    // One label width for the rows of this panel, with 18 pixels between the widest label and its
    // control. The SPU label counts only when its row is offered.
    const float label_w = 18.0f + widest;
    // The NES and NDS profiles run at a rate of their own.
    const bool fixed_rate = m->profile != nullptr && m->profile->volume_offered;
    if (!fixed_rate) {
        row_head(tr("Sample rate"), label_w, t);
        if (text_button("sample_rate", launcher_model_freq_label(m), ImVec2(120.0f, kRowButtonH)))
            launcher_model_cycle_freq(m);
    }
    row_head(tr("Volume"), label_w, t);
    // The stepper reports a change through delta and leaves the volume alone; zero means no step
    // this frame, and the model applies any other value.
    int delta = 0;
    stepper("vol", m->settings.volume, "%", &delta);
    if (delta != 0)
        launcher_model_volume_delta(m, delta);
    if (m->audio_device_count > 0 && m->audio_devices != nullptr)
        audio_devices_row(m, t, label_w);
    if (m->spu_hq_offered) {
        row_head(tr("High-quality SPU"), label_w, t);
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on))
            launcher_model_toggle_spu_hq(m);
    }
    if (m->msu1_offered)
        msu1_row(m, t);
    // The language row belongs to this panel and appears as soon as the host supplies a single
    // language.
    if (m->language_count >= 1) {
        spacer(6.0f);
        eyebrow_tracked(tr("LOCALIZATION"));
        row_head(tr("Language"), 0.0f, t);
        if (text_button("language", launcher_model_language_label(m), ImVec2(140.0f, kRowButtonH)))
            launcher_model_cycle_language(m);
    }
}

void panel_input_draw(LauncherModel *m, const LauncherTheme &t)
{
    settings_panel("input", [&] {
        eyebrow_tracked(tr("INPUT"));
        bool previous = false;
        // Puts a gap before each item except the first. Every item below is optional, so none of
        // them can know beforehand whether it comes first.
        auto next_item = [&] {
            if (previous)
                spacer(t.space_s);
            previous = true;
        };
        if (launcher_model_multitap_available(m)) {
            next_item();
            model_checkbox(m, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap);
            item_tooltip(tr(kMultitapTip), TIP_DELAYED, 320.0f);
        }
        if (launcher_model_multitap_analog_available(m)) {
            next_item();
            model_checkbox(m, tr("Multitap analog (hack)"), launcher_model_multitap_analog_enabled(m),
                           launcher_model_toggle_multitap_analog);
            item_tooltip(tr(kMultitapAnalogTip), TIP_DELAYED, 320.0f);
        }
        if (launcher_model_virtual_stylus_available(m)) {
            next_item();
            model_checkbox(m, tr("Virtual Stylus"), launcher_model_virtual_stylus_enabled(m),
                           launcher_model_toggle_virtual_stylus);
        }
    });
}

void panel_system_draw(LauncherModel *m, const LauncherTheme &t)
{
    settings_panel("system", [&] { draw_system_controls(m, t); });
}

void draw_system_controls(LauncherModel *m, const LauncherTheme &t)
{
    // The larger padding covers the heading, the BIOS row and the training block. The matching pop
    // at the end must be reached on every path, so do not return early from this function.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    eyebrow_tracked(tr("SYSTEM"));
    const bool psx = std::strcmp(profile_tag(m), "psx") == 0;
    const bool gba = std::strcmp(profile_tag(m), "gba") == 0;
    bios_row(m, t, psx, gba);
    // Training is offered only for psx and only when the host supplied the callback.
    if (psx && m->pgo_optimize != nullptr)
        pgo_block(m, t);
    ImGui::PopStyleVar();
}

void panel_solar_draw(LauncherModel *m, const LauncherTheme &t)
{
    settings_panel("solar", [&] { draw_solar_controls(m, t); });
}

void draw_solar_controls(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(tr("SOLAR SENSOR"));
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr("Light source"));
    // Zero is the live source and any other value is shown as fixed. Read once before the buttons,
    // so a click does not change the labels or the lower half of the panel until the next frame.
    const bool live = m->settings.solar_source == 0;
    const char *live_label = live ? "Live \xE2\x9C\x93" : "Live";
    const char *fixed_label = live ? "Fixed" : "Fixed \xE2\x9C\x93";
    // The total width of both buttons and the gap between them, so that the pair as a whole ends
    // at the right edge.
    same_line_right(button_width_for(live_label, kSolarButtonW) + t.space_s +
                    button_width_for(fixed_label, kSolarButtonW));
    if (sized_button(live_label, ImVec2(kSolarButtonW, kSolarButtonH)))
        launcher_model_set_solar_source(m, 0);
    item_tooltip(tr("Read the current sunlight where you are."), TIP_DELAYED);
    ImGui::SameLine(0.0f, t.space_s);
    if (sized_button(fixed_label, ImVec2(kSolarButtonW, kSolarButtonH)))
        launcher_model_set_solar_source(m, 1);
    item_tooltip(tr("Hold a chosen level. Makes no network request."), TIP_DELAYED);

    // A fixed source needs only its level. The place and full sun rows serve the live reading and
    // are not drawn, though an edit left open there stays in s_solar and reappears when the source
    // goes back to live.
    if (!live) {
        spacer(4.0f);
        int level = m->settings.solar_manual_step;
        solar_slider_row(t, tr("Level"), "##solarlevel", &level, 0, 8, "%d / 8");
        if (level != m->settings.solar_manual_step)
            launcher_model_set_solar_manual_step(m, level);
        return;
    }
    spacer(4.0f);
    solar_text_row(m, t,
                   {tr("Postal code"), "##solarzip", s_solar.zip_buf, sizeof s_solar.zip_buf, &s_solar.zip_editing,
                    80.0f, tr("Save"), tr("Cancel"), tr("Edit"), m->settings.solar_zip,
                    tr("(not set \xE2\x80\x94 sensor stays dark)"), launcher_model_set_solar_zip});
    spacer(4.0f);
    // The "##cc" endings are not displayed by Dear ImGui but enter the button IDs. Both rows can
    // be in editing at once, and without the endings their Save and Cancel buttons would clash.
    solar_text_row(m, t,
                   {tr("Country"), "##solarcc", s_solar.cc_buf, sizeof s_solar.cc_buf, &s_solar.cc_editing, 60.0f,
                    tr("Save##cc"), tr("Cancel##cc"), tr("Edit##cc"), m->settings.solar_country, "us",
                    launcher_model_set_solar_country});
    spacer(4.0f);
    const int stored = m->settings.solar_full_sun;
    // A stored value of zero or less means none was chosen, and the slider then stands at 900
    // without saving it.
    int full_sun = stored <= 0 ? 900 : stored;
    solar_slider_row(t, tr("Full sun"), "##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2");
    item_tooltip(tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."), TIP_DELAYED);
    // Compares with the value the slider started from, not with the raw setting. With 0 stored, an
    // untouched slider gives 900 against 900 and nothing is written; against the raw 0 it would
    // write 900 on every frame. Dragging to 1000 stores 1000.
    if (full_sun != (stored <= 0 ? 900 : stored))
        launcher_model_set_solar_full_sun(m, full_sun);
}

// Counts whole columns of 280 pixels and keeps the result within 1 to 3: a width of 200 gives 0
// and becomes 1, 700 gives 2, and 1200 gives 4 and becomes 3.
int launcher_hotkeys_columns(float content_width)
{
    const int n = static_cast<int>(content_width / kHotkeyColumnPx);
    return n < 1 ? 1 : n > 3 ? 3 : n;
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme &t)
{
    settings_panel("hotkeys", [&] {
        eyebrow_tracked(tr("HOTKEYS"));
        const uint32_t shown = shown_hotkeys(m);
        float widest = 0.0f;
        // A first pass over the shown hotkeys finds the widest translated name. It must finish
        // before any cell is drawn, since all cells share one label width; hidden names do not
        // widen it.
        for (int i = 0; i < LAUNCHER_HOTKEYS; i++)
            if (shown & (1u << i))
                widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
        const float label_w = 16.0f + widest;
        // Leaves only the lambda, so settings_panel still gets control back. EndTable must not be
        // called when BeginTable returned false.
        if (!ImGui::BeginTable("hk", launcher_hotkeys_columns(ImGui::GetContentRegionAvail().x)))
            return;
        for (int i = 0; i < LAUNCHER_HOTKEYS; i++) {
            // Hidden hotkeys are skipped before a column is taken, so the table has no empty cells
            // between the shown ones.
            if ((shown & (1u << i)) == 0)
                continue;
            ImGui::TableNextColumn();
            hotkey_cell(m, t, i, label_w);
        }
        ImGui::EndTable();
    });
}

// Closes both solar edits and drops their unsaved text. Stored settings are not touched.
void launcher_settings_panels_reset() { s_solar = SolarEdits{}; }
