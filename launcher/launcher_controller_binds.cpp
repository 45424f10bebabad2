// launcher_controller_binds.cpp: the Controller view's binding tables.
// PS1: the gamepad table (a player on a gamepad the stores know) or the
// keyboard table with its alternate keys, both in the PS1 pad's layout of
// three columns of eight, the order map-all walks; Map All, Reset and Save
// Profile under them. Other consoles: one or two bindings per button, as
// many columns as fit, and the view's own Auto Map that starts one capture
// per frame.
// Every prompt here concerns binding captures only: a host shortcut's
// capture (capture with assist_capture) leaves these tables as they are.
// Owns: the saved notices' deadlines and the Auto Map position.
#include "launcher/launcher_controller_internal.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_capture.h"
#include "launcher/launcher_controller_view.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_pad_labels.h"
#include "launcher/launcher_settings_rows.h"
#include "launcher/launcher_widgets.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The PS1 pad's layout, column by column: d-pad and left stick; face
// buttons and right stick; shoulders, Start, Select, L3, R3. The model's
// map-all walks the same order.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                      20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
// The product has to stay 24, the length of kPsxGamepadBindOrder, because psx_table reads that
// array at column * kPsxRows + row for each cell.
const int kPsxColumns = 3, kPsxRows = 8;
const float kPsxBindW = 140.0f;
const double kSavedNoticeSeconds = 2.5;

// The sequence fields describe the tables' own Auto Map, used for the consoles other than PS1; the
// PS1 tables leave their sequence to the model's map_all. The sequence lives here and not in the
// model, so it advances only on frames in which automap is drawn for its player.
struct BindsState {
    double profile_saved_until;    // the gamepad table's notice, UI clock seconds
    double kb_profile_saved_until; // the keyboard table's
    // The next button to capture, not the one being captured: it is raised as soon as a capture
    // has been started, so it reads 1 while button 0 is waiting for input.
    int automap_i;                 // -1 idle
    int automap_player;            // -1 idle
};
BindsState s_binds = {0.0, 0.0, -1, -1};

const char *tr(const char *text) { return launcher_i18n_text(text); }

// A shortcut's capture uses the same capture_index to count shortcuts. Without the assist_capture
// test, capturing shortcut 3 would also light up the cell of input 3.
bool binding_capture(const LauncherModel *m) { return m->capturing && !m->assist_capture; }

bool pad_capture_of(const LauncherModel *m, int index)
{
    return binding_capture(m) && m->capture_pad && m->capture_index == index;
}

// Does not look at capture_alt. A cell with one button for both slots needs no more than this; a
// cell that draws the slots separately must compare capture_alt as well.
bool key_capture_of(const LauncherModel *m, int index)
{
    return binding_capture(m) && !m->capture_pad && m->capture_index == index;
}

const char *or_unbound(const char *label) { return label[0] != '\0' ? label : tr("(unbound)"); }

// A capture just started on a pad that still holds a button waits until
// the pad is at rest, so the held button is not taken.
void wait_if_held(const LauncherModel *m, int p)
{
    // Call this after the capture has been started, since it tests m->capturing and does nothing
    // when no pad capture came about. An id of 0 means no pad is remembered for the player, so
    // there is nothing to wait for.
    const uint32_t id = m->pad_instance_id[p];
    if (m->capturing && m->capture_pad && id != 0 && !launcher_input_gamepad_at_rest(id))
        launcher_capture_set_wait_release(true);
}

// The name, then the cursor at the label column (at least 6 pixels on).
void cell_name(const LauncherModel *m, const LauncherTheme &t, int index, float label_w)
{
    // With a label width of 100, a name 80 wide leaves the cursor at 86 and it is moved on to 100.
    // A name 110 wide leaves it at 116 and it stays there, so a long name pushes its button right
    // instead of lying under it.
    const float start = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    text_coloured(t.text_dim, tr(controller_input_name(m, index)));
    ImGui::SameLine(0.0f, 6.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, start + label_w), at.y));
}

// A binding button that shows its capture prompt in the accent.
bool bind_button(const LauncherTheme &t, const char *id, const char *shown, bool capturing, float width)
{
    // The flag is passed by value, so push and pop agree even when the model's capture state
    // changes between frames. Callers start the capture after this returns, which means the prompt
    // appears on the following frame.
    if (capturing)
        push_capture_colours(t);
    const bool clicked = text_button(id, shown, ImVec2(width, 0.0f));
    if (capturing)
        pop_capture_colours();
    return clicked;
}

// Measures the translated names, so the width follows the current language. A widest name of 60
// gives 80 and is raised to 90; one of 84 gives 104. It is computed once per table and shared by
// its cells, which keeps the buttons in line.
float psx_label_width(const LauncherModel *m)
{
    float widest = 0.0f;
    for (int i = 0; i < 24; i++)
        widest = std::max(widest, ImGui::CalcTextSize(tr(controller_input_name(m, i))).x);
    return std::max(90.0f, 20.0f + widest);
}

// The three fixed columns of the PS1 tables; `cell` draws input `index`.
template <typename Cell>
void psx_table(const char *id, float label_w, Cell cell)
{
    // When BeginTable returns false the table must not be ended, hence the return before any other
    // table call.
    if (!ImGui::BeginTable(id, kPsxColumns, ImGuiTableFlags_SizingFixedFit))
        return;
    for (int c = 0; c < kPsxColumns; c++)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + kPsxBindW + 16.0f);
    for (int r = 0; r < kPsxRows; r++) {
        ImGui::TableNextRow();
        for (int c = 0; c < kPsxColumns; c++) {
            ImGui::TableSetColumnIndex(c);
            // The order array runs down the columns while ImGui fills rows. Row 0 of column 1 is
            // position 1 * 8 + 0 = 8, which holds input 6; row 7 of column 2 is position 23, which
            // holds input 13.
            const int index = kPsxGamepadBindOrder[c * kPsxRows + r];
            // The cells use the same widget id, "bind", so the input index has to be on the ID
            // stack to keep the 24 buttons apart.
            ImGui::PushID(index);
            cell(index);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// Fills the last %s of the status lines, so it must be an empty string and not null when a single
// binding is captured.
const char *map_all_suffix(const LauncherModel *m) { return m->map_all ? tr(" \xE2\x80\x94 Map All") : ""; }

// The range test keeps an index outside the 24 PS1 inputs from being looked up by name; the status
// line then shows "?".
const char *capture_name(const LauncherModel *m)
{
    return m->capture_index >= 0 && m->capture_index <= 23 ? tr(controller_input_name(m, m->capture_index)) : "?";
}

// "Map All Bindings", "Reset to Defaults", and "Save Profile" at the
// content edge; returns true when Save Profile was pressed.
bool psx_table_buttons(LauncherModel *m, int p)
{
    // The button may have been pressed with the gamepad itself, whose button is then still down.
    // The wait must come after the start because wait_if_held looks at the running capture; for a
    // keyboard map-all its capture_pad test fails and no wait is set.
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_if_held(m, p);
    }
    same_line_if_room(button_width_for(tr("Reset to Defaults"), 0.0f));
    if (ImGui::Button(tr("Reset to Defaults")))
        launcher_binds_reset_player(m, p + 1);
    // The press is handed back to the caller because the gamepad and keyboard tables save through
    // different functions and keep separate notice deadlines.
    same_line_right(button_width_for(tr("Save Profile"), 120.0f));
    return sized_button(tr("Save Profile"), ImVec2(120.0f, 0.0f));
}

void saved_notice(const LauncherTheme &t, double until)
{
    // The deadline is compared anew every frame, so nothing has to clear it. A save at 10.0
    // seconds shows the notice until 12.5, and the initial 0.0 shows none.
    if (ImGui::GetTime() < until)
        controller_status(t.accent_alt, tr("Input Profile Saved!"));
}

void psx_gamepad_table(LauncherModel *m, const LauncherTheme &t, int p)
{
    char title[64];
    std::snprintf(title, sizeof title, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    text_coloured(t.accent_alt, title);
    ImGui::Spacing();
    const float label_w = psx_label_width(m);
    psx_table("psx_pad_binds", label_w, [&](int index) {
        cell_name(m, t, index, label_w);
        // Sampled before the button is drawn, so text and colours of one frame describe the same
        // state even if the click below starts a capture.
        const bool capturing = pad_capture_of(m, index);
        const char *shown = !capturing ? or_unbound(m->pad_labels[p][index])
                            : launcher_capture_waits_release() ? tr("[ release button... ]")
                                                               : tr("[ press a button... ]");
        // Choosing one input by hand ends a running map-all. The old wait is cleared before the
        // new capture begins, because wait_if_held can only set the flag: a wait left from an
        // earlier capture would otherwise hold up this one with the pad already at rest.
        if (bind_button(t, "bind", shown, capturing, kPsxBindW)) {
            m->map_all = false;
            launcher_capture_set_wait_release(false);
            launcher_model_begin_pad_capture(m, index);
            // The wait is considered only if the capture really started for this input.
            if (pad_capture_of(m, index))
                wait_if_held(m, p);
        }
    });
    if (psx_table_buttons(m, p)) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_binds.profile_saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
    }
    // Restricted to pad captures, so a key capture does not put a gamepad prompt under this table.
    // While the wait lasts, the line asks for the release and names no input, since nothing would
    // be taken yet.
    if (binding_capture(m) && m->capture_pad) {
        char status[160];
        if (launcher_capture_waits_release())
            std::snprintf(status, sizeof status, tr("Release Button (Esc cancels)%s"), map_all_suffix(m));
        else
            std::snprintf(status, sizeof status, tr("Map an input to %s (Esc cancels)%s"), capture_name(m),
                          map_all_suffix(m));
        controller_status(t.warn, status);
    }
    saved_notice(t, s_binds.profile_saved_until);
}

void psx_keyboard_table(LauncherModel *m, const LauncherTheme &t, int p)
{
    char title[64];
    std::snprintf(title, sizeof title, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_coloured(t.accent_alt, title);
    ImGui::SameLine(0.0f, 0.0f);
    text_coloured(t.text_dim, tr("  (right-click a bind for an alternate)"));
    const float label_w = psx_label_width(m);
    psx_table("psx_key_binds", label_w, [&](int index) {
        cell_name(m, t, index, label_w);
        const bool capturing = key_capture_of(m, index);
        // One button stands for both key slots, so capture_alt decides which prompt it shows: 1 is
        // the alternate, anything else the main key.
        const char *shown = !capturing ? or_unbound(m->key_labels[p][index])
                            : m->capture_alt == 1 ? tr("[ press an alt... ]")
                                                  : tr("[ press a key... ]");
        const bool left = bind_button(t, "bind", shown, capturing, kPsxBindW);
        // IsItemHovered speaks of the last item drawn, so this has to follow bind_button directly.
        // ImGui buttons react to the left button by default, which is why the right click is
        // detected by hand.
        const bool right = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
        const char *alt = m->alt_key_labels[p][index];
        // Both an empty label and the text "(unbound)" count as no alternate. The comparison uses
        // the untranslated text, not the tr() form that or_unbound returns.
        const bool has_alt = alt[0] != '\0' && std::strcmp(alt, "(unbound)") != 0;
        if (has_alt) {
            // A dot 6 pixels in from the button's top right corner marks an alternate without
            // widening the cell. Drawing to the draw list adds no item, so the tooltip after it
            // still belongs to the button.
            const ImVec2 corner(ImGui::GetItemRectMax().x - 6.0f, ImGui::GetItemRectMin().y + 6.0f);
            ImGui::GetWindowDrawList()->AddCircleFilled(corner, 2.5f, launcher_theme_colour(t.accent_alt));
            char tip[96];
            std::snprintf(tip, sizeof tip, tr("Alternate: %s\nRight-click to rebind it (key or mouse button)"), alt);
            item_tooltip(tip, TIP_DELAYED);
        } else {
            item_tooltip(tr("No alternate bound\nRight-click to set one (key or mouse button)"), TIP_DELAYED);
        }
        // If both clicks land in one frame the right one wins and slot 1, the alternate, is
        // captured. As in the gamepad table, picking a single input ends map-all.
        if (left || right) {
            m->map_all = false;
            launcher_model_begin_capture_slot(m, index, right ? 1 : 0);
        }
    });
    if (psx_table_buttons(m, p)) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_binds.kb_profile_saved_until = ImGui::GetTime() + kSavedNoticeSeconds;
    }
    if (binding_capture(m) && !m->capture_pad) {
        char status[160];
        std::snprintf(status, sizeof status, tr("Map %s to %s (Esc cancels)%s"),
                      m->capture_alt == 1 ? tr("an alternate key / mouse button") : tr("a key"), capture_name(m),
                      map_all_suffix(m));
        controller_status(t.warn, status);
    }
    saved_notice(t, s_binds.kb_profile_saved_until);
}

// ---- Other consoles ---------------------------------------------------------

// The consoles whose stores bind gamepad inputs as well as keys.
bool stores_bind_pads(const LauncherModel *m)
{
    // A missing profile or tag becomes an empty string, so strcmp gets no null pointer and none of
    // the three consoles matches.
    const char *tag = m->profile != nullptr && m->profile->tag != nullptr ? m->profile->tag : "";
    return std::strcmp(tag, "snes") == 0 || std::strcmp(tag, "n64") == 0 || std::strcmp(tag, "genesis") == 0;
}

// Built afresh each frame from the model and the width at hand, then read by both the cells and
// automap, so the two agree on whether pads or keys are being bound.
struct GenericLayout {
    bool host_binds; // the host keeps the bindings in the settings record
    bool pads;       // gamepad inputs are bound
    bool two;        // two keys per button
    int count;       // buttons shown
    float label_w, cell_w;
    int columns;
};

GenericLayout generic_layout(const LauncherModel *m, int p)
{
    GenericLayout l{};
    l.host_binds = m->assist_bindings_offered != 0;
    const bool input_heading = l.host_binds || stores_bind_pads(m);
    // A player on a gamepad still gets the key table when neither the host nor the console's store
    // binds pads.
    l.pads = input_heading && m->settings.input_source[p] == CONTROLLER_SOURCE_GAMEPAD;
    const int key_slots = m->profile != nullptr ? std::max(1, m->profile->key_slots) : 1;
    // Two keys are shown only when the keys come from the label stores; host bindings and pad
    // bindings have a single button per cell.
    l.two = !l.host_binds && !l.pads && key_slots >= 2;
    // The count bounds every per-input index used by the cells and by automap, so it is kept
    // within 0 and TELVAR_LAUNCHER_PAD_INPUTS.
    l.count = std::clamp(launcher_model_active_button_count(m, p), 0, TELVAR_LAUNCHER_PAD_INPUTS);
    float widest = 0.0f;
    for (int i = 0; i < l.count; i++)
        widest = std::max(widest, ImGui::CalcTextSize(tr(controller_input_name(m, i))).x);
    l.label_w = std::max(70.0f, 20.0f + widest);
    // With a label width of 90, a two-key cell takes 90 + 118 + 6 + 118 + 16 = 348 and a single
    // one 90 + 160 + 16 = 266. A region 900 wide then holds 2 or 3 columns. The clamp below keeps
    // at least one column, which BeginTable requires, however narrow the region is.
    l.cell_w = l.two ? l.label_w + 118.0f + 6.0f + 118.0f + 16.0f : l.label_w + 160.0f + 16.0f;
    l.columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / l.cell_w), 1, 4);
    return l;
}

void generic_cell(LauncherModel *m, const LauncherTheme &t, int p, int i, const GenericLayout &l)
{
    cell_name(m, t, i, l.label_w);
    if (l.two) {
        for (int slot = 0; slot < 2; slot++) {
            if (slot == 1)
                ImGui::SameLine(0.0f, 6.0f);
            // Both the input and the slot must match, or the main and alternate buttons of the
            // input would show the prompt together.
            const bool capturing = key_capture_of(m, i) && m->capture_alt == slot;
            const char *label = slot == 0 ? m->key_labels[p][i] : m->alt_key_labels[p][i];
            if (bind_button(t, slot == 0 ? "0" : "1", capturing ? tr("[ press a key... ]") : or_unbound(label),
                            capturing, 118.0f))
                launcher_model_begin_capture_slot(m, i, slot);
        }
        return;
    }
    if (l.pads) {
        char pad[kPadLabelBytes];
        // With host bindings the settings record is the source and its value is turned into text
        // here; otherwise the label has already been prepared in the model.
        if (l.host_binds)
            settings_pad_label(m->settings.pad_bind[p][i], pad);
        else
            std::snprintf(pad, sizeof pad, "%s", or_unbound(m->pad_labels[p][i]));
        const bool capturing = pad_capture_of(m, i);
        if (bind_button(t, "pad", capturing ? tr("[ press a button... ]") : pad, capturing, 160.0f))
            launcher_model_begin_pad_capture(m, i);
        return;
    }
    const char *key = m->key_labels[p][i];
    // For host bindings the model's key label is replaced by SDL's name of the stored scancode.
    // Zero, negative or too large codes give an empty name, which or_unbound turns into
    // "(unbound)".
    if (l.host_binds) {
        const int32_t code = m->settings.key_bind[p][i];
        const char *name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code))
                                                                : "";
        key = name != nullptr ? name : "";
    }
    const bool capturing = key_capture_of(m, i);
    if (bind_button(t, "key", capturing ? tr("[ press a key... ]") : or_unbound(key), capturing, 160.0f))
        launcher_model_begin_capture(m, i);
}

// Resets only the sequence; a capture already running in the model is left alone.
void stop_automap()
{
    s_binds.automap_i = -1;
    s_binds.automap_player = -1;
}

// One step a frame: the next button's capture starts once no capture runs
// and the player's gamepad (if any) has been let go.
void automap(LauncherModel *m, const LauncherTheme &t, int p, const GenericLayout &l)
{
    const bool gamepad = m->settings.input_source[p] == CONTROLLER_SOURCE_GAMEPAD;
    const uint32_t id = m->pad_instance_id[p];
    // A player without a remembered pad, or not on a gamepad, counts as at rest, so that a
    // keyboard sequence does not wait for a controller.
    const bool at_rest = id == 0 || !gamepad || launcher_input_gamepad_at_rest(id);
    // Hotkey and camera captures count too: starting a button's capture while one of them is
    // waiting would have two captures compete for the next input.
    const bool any_capture = m->capturing || m->hotkey_capture || m->camera_capture;
    // Taken once, before the buttons. The click on Auto Map All therefore only sets the position,
    // and the first capture starts on the next frame. The sequence belongs to one player: with
    // another player's view open it stands still, and starting it there takes it over from button
    // 0.
    const bool running = s_binds.automap_player == p && s_binds.automap_i >= 0;
    if (!running) {
        if (ImGui::Button(tr("Auto Map All"))) {
            s_binds.automap_i = 0;
            s_binds.automap_player = p;
        }
    } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        stop_automap();
    } else if (!any_capture && at_rest) {
        // With 12 buttons, the capture of button 11 raises automap_i to 12. The next frame that is
        // free of captures finds no button left and ends the sequence.
        if (s_binds.automap_i < l.count) {
            if (l.pads)
                launcher_model_begin_pad_capture(m, s_binds.automap_i);
            else
                launcher_model_begin_capture(m, s_binds.automap_i);
            s_binds.automap_i++;
        } else {
            stop_automap();
        }
    }
    // Read again because the branches above may just have started or ended the sequence.
    const bool still = s_binds.automap_player == p && s_binds.automap_i >= 0;
    if (running && ImGui::Button(tr("Cancel Auto Map")))
        stop_automap();
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
        // The two reset functions count players differently: the model's takes p from 0, the
        // binding store's takes p + 1.
        if (l.host_binds)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    // For a single capture started from a cell. While a sequence runs, its own progress line below
    // takes this place.
    if (!running && binding_capture(m)) {
        ImGui::SameLine();
        controller_status(t.warn, tr("Listening... (Esc cancels)"));
    }
    if (!still)
        return;
    // Between two steps a held button keeps the next capture from starting, so the line explains
    // the pause instead of naming a button.
    if (!at_rest && !m->capturing) {
        controller_status(t.warn, tr("Auto Map - release the controller to continue"));
        return;
    }
    // The running capture is one behind automap_i: at automap_i 3 the line reads "3/12" and names
    // button 2. On the frame of the starting click automap_i is 0 and step is -1, so the name
    // falls back to button 0.
    const int step = s_binds.automap_i - 1;
    char status[160];
    std::snprintf(status, sizeof status, tr("Auto Map %d/%d - press %s%s"), s_binds.automap_i, l.count,
                  tr(controller_input_name(m, step >= 0 && step < l.count ? step : 0)),
                  l.pads ? tr(" on the controller") : "");
    controller_status(t.accent, status);
}

void generic_tables(LauncherModel *m, const LauncherTheme &t, int p)
{
    launcher_binds_refresh(m);
    const GenericLayout l = generic_layout(m, p);
    const bool input_heading = l.host_binds || stores_bind_pads(m);
    char title[64];
    std::snprintf(title, sizeof title,
                  input_heading ? tr("INPUT BINDINGS - PLAYER %d") : tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_coloured(t.accent_alt, title);
    if (ImGui::BeginTable("binds", l.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < l.columns; c++)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, l.cell_w);
        for (int i = 0; i < l.count; i++) {
            // Cells fill row by row and wrap at l.columns, so the order on screen changes with the
            // width, unlike the fixed PS1 layout.
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            generic_cell(m, t, p, i, l);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    automap(m, t, p, l);
}

}  // namespace

// A PS1 player whose gamepad has no stored identity gets the keyboard table, because the gamepad
// table edits bindings that are kept by identity.
void draw_controller_bindings(LauncherModel *m, const LauncherTheme &t, int p)
{
    if (!controller_is_psx(m))
        generic_tables(m, t, p);
    else if (controller_on_identified_pad(m, p))
        psx_gamepad_table(m, t, p);
    else
        psx_keyboard_table(m, t, p);
}

// Forgets the notices and the sequence, but does not end a capture that is still running in the
// model.
void controller_bindings_reset() { s_binds = BindsState{0.0, 0.0, -1, -1}; }
