// launcher_player_panels.cpp: the player cards of the Dashboard and the
// input-source list they share with the Controller view.
// Owns: how the gamepad list is gathered (remembered profiles, the player's
// own pad, the connected pads) and which entries another player holds.
// Leaves to others: the sources, modes and profiles themselves (the model
// and the binding stores), the connected pads (the frame loop's poll).
// Mode buttons are drawn only for players whose mode the model lets be
// edited, so no button ever stands for another player's mode. Pad names
// are drawn as text.
#include "launcher/launcher_player_panels.h"

#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_pictures.h"
#include "launcher/launcher_widgets.h"
#include "launcher/model_files.h"
#include "launcher/snes_gamepad_map.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws one card per visible player and lets the player pick an input source, a pad mode or the
// configuration screen. panel_controller_draw lays out the grid and draw_player_panel fills each
// card, whose combo calls draw_source_selectables. That list is rebuilt from
// launcher_source_entries on each draw, and a choice goes through the model's setters, followed
// for some consoles by a binding profile and a refresh. Pads are matched by GUID throughout, while
// the instance id is carried along with the chosen entry.
const int SOURCE_NONE = 0, SOURCE_KEYBOARD = 1, SOURCE_GAMEPAD = 2;
const int kMaxModes = 8;
// Offered when the profile brings no mode list of its own. Mode 2 is also the value card_picture
// tests for the digital picture.
const LauncherPadMode kBuiltinModes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

bool tag_is(const LauncherModel *m, const char *tag)
{
    return m->profile != nullptr && m->profile->tag != nullptr && std::strcmp(m->profile->tag, tag) == 0;
}

bool is_psx(const LauncherModel *m) { return tag_is(m, "psx"); }

bool has_mode_list(const LauncherModel *m)
{
    return m->profile != nullptr && m->profile->pad_modes != nullptr && m->profile->pad_mode_count > 0;
}

// A pad without a name of its own is shown as "Controller".
void entry_name(char *out, size_t cap, const char *name)
{
    safe_copy(out, cap, name == nullptr || name[0] == '\0' || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name);
}

const LauncherPadInfo *connected_pad(const LauncherPadInfo *pads, int count, const char *guid)
{
    // An empty GUID matches no pad, and of several pads with the same GUID the first is returned.
    for (int i = 0; i < count; i++)
        if (guid[0] != '\0' && std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

// Appends to the caller's array and keeps GUIDs unique. The first add of a GUID wins, so the order
// in which the add functions run decides both the display order and which source supplies the
// name.
struct EntryList {
    LauncherSourceEntry *out;
    int capacity;
    int count;

    bool has(const char *guid) const
    {
        for (int i = 0; i < count; i++)
            if (std::strcmp(out[i].guid, guid) == 0)
                return true;
        return false;
    }
    LauncherSourceEntry *add(const char *guid)
    {
        // Null tells the caller to skip: the GUID is empty, already listed, or the array is full.
        if (guid[0] == '\0' || count >= capacity || has(guid))
            return nullptr;
        LauncherSourceEntry *e = &out[count++];
        *e = LauncherSourceEntry{};
        safe_copy(e->guid, sizeof e->guid, guid);
        return e;
    }
};

// Lists the remembered profiles whether or not their pads are plugged in. An unplugged one keeps
// connected false and a zero instance id from the cleared entry.
void add_known_profiles(EntryList &list, const LauncherPadInfo *pads, int pad_count)
{
    const int known = launcher_binds_psx_known_count();
    for (int i = 0; i < known; i++) {
        char guid[TELVAR_LAUNCHER_PAD_GUID_BYTES] = "", name[64] = "";
        if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name))
            continue;
        LauncherSourceEntry *e = list.add(guid);
        if (e == nullptr)
            continue;
        const LauncherPadInfo *pad = connected_pad(pads, pad_count, guid);
        if (pad != nullptr) {
            e->instance_id = pad->id;
            e->connected = true;
            // The pad's own name wins unless the player named the profile.
            const bool pad_named = pad->name[0] != '\0' && std::strcmp(pad->name, "Gamepad") != 0;
            if (pad_named && !launcher_binds_psx_name_is_custom(guid))
                safe_copy(name, sizeof name, pad->name);
        }
        entry_name(e->name, sizeof e->name, name);
    }
}

// Gives the player's selected pad a row even when it is unplugged and has no remembered profile.
// If add_known_profiles already listed it, add returns null and that row stays.
void add_own_pad(EntryList &list, const LauncherModel *m, int player, const LauncherPadInfo *pads, int pad_count)
{
    const char *guid = m->settings.pad_guid[player];
    if (m->settings.input_source[player] != SOURCE_GAMEPAD || guid[0] == '\0')
        return;
    LauncherSourceEntry *e = list.add(guid);
    if (e == nullptr)
        return;
    const LauncherPadInfo *pad = connected_pad(pads, pad_count, guid);
    e->connected = pad != nullptr;
    // An unplugged pad falls back to the instance id stored in the model.
    e->instance_id = pad != nullptr ? pad->id : m->pad_instance_id[player];
    entry_name(e->name, sizeof e->name, m->pad_name[player]);
}

// Another visible player already holds the pad.
bool held_by_other(const LauncherModel *m, int player, const char *guid)
{
    // Only visible players count, so a pad left assigned to a hidden player can still be chosen.
    const int visible = std::clamp(launcher_model_visible_player_count(m), 1, TELVAR_LAUNCHER_MAX_PLAYERS);
    for (int p = 0; p < visible; p++)
        if (p != player && m->settings.input_source[p] == SOURCE_GAMEPAD &&
            std::strcmp(m->settings.pad_guid[p], guid) == 0)
            return true;
    return false;
}

void refresh_psx(LauncherModel *m)
{
    if (is_psx(m))
        launcher_binds_refresh(m);
}

// Assigns the pad first, then applies the console's own follow-up. psx and snes also apply a pad
// profile, n64 only refreshes the bindings, and other tags need nothing more.
void choose_pad(LauncherModel *m, int player, const LauncherSourceEntry &e)
{
    launcher_model_set_source(m, player, SOURCE_GAMEPAD, e.instance_id, e.name, e.guid);
    if (is_psx(m)) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (tag_is(m, "n64")) {
        launcher_binds_refresh(m);
    } else if (tag_is(m, "snes")) {
        // This call is given a player number from 1, so index 0 is passed as 1.
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    }
}

// The player's netplay seat for player 1's title, from 1: the ready launch
// record's seat, else the member carrying the player's name, else 1.
int netplay_seat(const LauncherModel *m)
{
    // Read without a null check: the caller must have tested m->netplay. Each slot is cast to the
    // signature it is called with, so a cast must change together with the callback it stands for.
    const TelvarLauncherCNetplayCallbacks *np = m->netplay;
    void *user = np->slot[0].user;
    auto take_launch = reinterpret_cast<int (*)(void *, PsxNetplayConfig *)>(np->slot[27].call);
    if (take_launch != nullptr) {
        PsxNetplayConfig launch;
        std::memset(&launch, 0, sizeof launch);
        // Slots count from 0, so launch slot 2 gives seat 3. A record that is disabled or has a
        // negative slot falls through to the member search.
        if (take_launch(user, &launch) != 0 && launch.enabled != 0 && launch.slot >= 0)
            return launch.slot + 1;
    }
    auto member_count = reinterpret_cast<int (*)(void *)>(np->slot[18].call);
    auto member_at = reinterpret_cast<int (*)(void *, int, TelvarLauncherCNetplayMember *)>(np->slot[19].call);
    auto default_name = reinterpret_cast<const char *(*)(void *)>(np->slot[7].call);
    const char *name = m->settings.nickname;
    // An empty nickname is replaced by the host's default name, if it offers one.
    if (name[0] == '\0')
        name = default_name != nullptr ? default_name(user) : nullptr;
    if (member_count == nullptr || member_at == nullptr || name == nullptr)
        return 1;
    const int count = member_count(user);
    for (int i = 0; i < count; i++) {
        TelvarLauncherCNetplayMember member;
        std::memset(&member, 0, sizeof member);
        if (member_at(user, i, &member) == 0)
            continue;
        // Ends the name by force, so the comparison cannot run past the array.
        member.name[sizeof member.name - 1] = '\0';
        // A member without a seat takes its list position: index 1 with seat -1 gives 2. The first
        // member with a matching name wins.
        if (std::strcmp(member.name, name) == 0)
            return (member.seat >= 0 ? member.seat : i) + 1;
    }
    return 1;
}

// Returns a reference into g_pictures, so it shows whatever is loaded there at the time of
// drawing.
const LauncherTexture &card_picture(const LauncherModel *m, int player)
{
    // Without an analog picture the profile has one pad picture for all modes.
    if (m->profile == nullptr || m->profile->pad_image_analog == nullptr)
        return g_pictures.pad;
    // With the built-in modes a keyboard acts as the D-Pad pad, so the stored mode is ignored
    // here, in line with the lock in mode_buttons.
    if (m->settings.input_source[player] == SOURCE_KEYBOARD && !has_mode_list(m))
        return g_pictures.pad_digital;
    return m->settings.pad_mode[player] == 2 ? g_pictures.pad_digital : g_pictures.pad_analog;
}

void mode_buttons(LauncherModel *m, const LauncherTheme &t, int player, float width)
{
    const LauncherPadMode *modes = kBuiltinModes;
    int count = 2;
    const bool builtin = !has_mode_list(m);
    if (!builtin) {
        modes = m->profile->pad_modes;
        // Modes past the eighth get no button.
        count = std::min(m->profile->pad_mode_count, kMaxModes);
    }
    // The gaps come off before dividing: 3 modes in a width of 308 give (308 - 8) / 3 = 100 each.
    const float w = (width - (count - 1) * 4.0f) / count;
    const bool keyboard = m->settings.input_source[player] == SOURCE_KEYBOARD;
    for (int i = 0; i < count; i++) {
        if (i > 0)
            ImGui::SameLine(0.0f, 4.0f);
        const bool current = m->settings.pad_mode[player] == modes[i].mode;
        // A keyboard drives only the D-Pad pad.
        const bool locked = builtin && keyboard && modes[i].mode == 1;
        const ImVec4 &rest = current ? t.accent : t.control;
        ImGui::PushStyleColor(ImGuiCol_Button, rest);
        // The current and the locked button keep their resting colour when hovered or pressed, so
        // they do not seem to react.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, current || locked ? rest : t.control_hover);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, current || locked ? rest : t.accent);
        ImGui::PushStyleColor(ImGuiCol_Text, locked ? t.text_dim : current ? t.on_accent : t.text);
        // The index keeps the ids apart when two modes have the same label.
        ImGui::PushID(i);
        if (locked)
            ImGui::BeginDisabled();
        const bool clicked = sized_button(launcher_i18n_text(modes[i].label), ImVec2(w, 28.0f));
        if (locked)
            ImGui::EndDisabled();
        ImGui::PopID();
        // Matches the four pushes above. A colour added there must be counted here too.
        ImGui::PopStyleColor(4);
        if (clicked && !locked)
            launcher_model_set_pad_mode(m, player, modes[i].mode);
    }
}

void status(const LauncherModel *m, const LauncherTheme &t, int player, float half)
{
    const bool assigned = m->settings.input_source[player] != SOURCE_NONE;
    const char *text = launcher_i18n_text(assigned ? "connected" : "not assigned");
    const ImVec4 &colour = assigned ? t.ok : t.text_dim;
    const float text_w = ImGui::CalcTextSize(text).x, line_h = ImGui::GetTextLineHeight();
    // A dot of 10, a gap of 10 and the text. In a half of 140 with a text 60 wide the total is 80,
    // so the group starts 30 in.
    const float total = 10.0f + 10.0f + text_w;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The 16 is half the height of the 32 high Configure button beside it, which centres the dot
    // and text on that button. A text too wide for the half starts at its left edge.
    const float x = at.x + std::max(0.0f, (half - total) * 0.5f), mid = at.y + 16.0f;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 centre(x + 5.0f, mid);
    if (assigned)
        draw->AddCircleFilled(centre, 5.0f, ImGui::GetColorU32(colour));
    else
        draw->AddCircle(centre, 5.0f, ImGui::GetColorU32(colour), 0, 1.5f);
    ImGui::SetCursorScreenPos(ImVec2(x + 20.0f, mid - line_h * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

int launcher_source_entries(const LauncherModel *model, int player, const LauncherPadInfo *pads, int pad_count,
                            LauncherSourceEntry *out, int capacity)
{
    EntryList list{out, capacity, 0};
    // The index is clamped before add_own_pad uses it on the model's per-player arrays.
    player = std::clamp(player, 0, TELVAR_LAUNCHER_MAX_PLAYERS - 1);
    // Only psx lists unplugged pads. These two run before the connected pads so that remembered
    // names and the player's own row take precedence; other consoles list just what is connected.
    if (is_psx(model)) {
        add_known_profiles(list, pads, pad_count);
        add_own_pad(list, model, player, pads, pad_count);
    }
    for (int i = 0; i < pad_count; i++) {
        // Pads listed above are refused here, and two connected pads with equal GUIDs share one
        // row.
        LauncherSourceEntry *e = list.add(pads[i].guid);
        if (e == nullptr)
            continue;
        e->instance_id = pads[i].id;
        e->connected = true;
        entry_name(e->name, sizeof e->name, pads[i].name);
    }
    return list.count;
}

void draw_source_selectables(LauncherModel *model, int player)
{
    LauncherModel *m = model;
    // Copied once, so the highlight follows the source held at the start of the draw and a click
    // shows on the next one.
    const int source = m->settings.input_source[player];
    if (ImGui::Selectable(launcher_i18n_text("None"), source == SOURCE_NONE)) {
        launcher_model_set_source(m, player, SOURCE_NONE, 0, nullptr, nullptr);
        refresh_psx(m);
    }
    const bool keyboard = source == SOURCE_KEYBOARD;
    // Only player 1 can have the mouse, and then the keyboard entry splits in two by
    // mouse_enabled. Everyone else gets the single entry below.
    if (player == 0 && m->mouse_offered) {
        if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), keyboard && m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, true);
        if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard && !m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, false);
    } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), keyboard)) {
        launcher_model_set_source(m, player, SOURCE_KEYBOARD, 0, nullptr, nullptr);
        refresh_psx(m);
    }

    LauncherSourceEntry entries[LAUNCHER_SOURCE_ENTRIES];
    const int count =
        launcher_source_entries(m, player, g_launcher_pads, g_launcher_pad_count, entries, LAUNCHER_SOURCE_ENTRIES);
    if (count == 0)
        ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    for (int i = 0; i < count; i++) {
        const LauncherSourceEntry &e = entries[i];
        char shown[96];
        if (e.connected)
            safe_copy(shown, sizeof shown, e.name);
        else
            std::snprintf(shown, sizeof shown, "%s %s", e.name, launcher_i18n_text("(disconnected)"));
        // The GUID alone is not enough: it must also be the active source, since a stored GUID may
        // remain while the keyboard is in use.
        const bool selected = source == SOURCE_GAMEPAD && std::strcmp(m->settings.pad_guid[player], e.guid) == 0;
        // A pad another visible player holds stays listed but greyed out, so one pad is not given
        // to two players.
        const bool held = held_by_other(m, player, e.guid);
        if (text_selectable(e.guid, shown, selected, held ? ImGuiSelectableFlags_Disabled : 0) && !held) {
            const LauncherSourceEntry chosen = e;
            choose_pad(m, player, chosen);
        }
    }
}

void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float width)
{
    LauncherModel *m = model;
    const LauncherTheme &t = theme;
    char title[64];
    // Only the first card shows the netplay seat, so seat 3 reads as player 3 there while the
    // other cards keep their local numbers. The null test is the one netplay_seat relies on.
    if (player == 0 && m->netplay_enabled && m->netplay != nullptr)
        std::snprintf(title, sizeof title, "%s %d / %s", launcher_i18n_text("PLAYER"), netplay_seat(m),
                      launcher_i18n_text("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), player + 1);
    char child[16];
    std::snprintf(child, sizeof child, "player%d", player);
    if (ImGui::BeginChild(child, ImVec2(width, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        ImGui::PushID(player);
        eyebrow_tracked(title);
        const float inner = ImGui::GetContentRegionAvail().x;
        image_fit_centered(card_picture(m, player), 120.0f, 78.0f, inner);
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        if (launcher_model_pad_mode_editable(m, player)) {
            mode_buttons(m, t, player, inner);
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
        }
        ImGui::SetNextItemWidth(inner);
        if (begin_text_combo("##src", launcher_model_player_src_label(m, player))) {
            draw_source_selectables(m, player);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // Two halves and the gap between them fill the inner width exactly.
        const float half = (inner - t.space_s) * 0.5f;
        if (sized_button(launcher_i18n_text("Configure"), ImVec2(half, 32.0f)))
            launcher_model_open_config(m, player);
        ImGui::SameLine(0.0f, t.space_s);
        status(m, t, player, half);
        ImGui::PopID();
    }
    // ImGui wants EndChild after each BeginChild, even one that returned false, unlike EndCombo,
    // which is called only for an open combo.
    ImGui::EndChild();
}

void panel_controller_draw(LauncherModel *model, const LauncherTheme &theme)
{
    if (model->hide_controller_panel)
        return;
    const int n = std::clamp(launcher_model_visible_player_count(model), 1, TELVAR_LAUNCHER_MAX_PLAYERS);
    const float g = theme.space_m, avail = ImGui::GetContentRegionAvail().x;
    // c cards of 300 with c - 1 gaps fit when c is at most (avail + g) / (300 + g). With avail 940
    // and g 12 that is 952 / 312, so 3 columns. The clamp keeps at least one and no more than
    // there are players.
    const int c = std::clamp(static_cast<int>((g + avail) / (300.0f + g)), 1, n);
    // The columns stretch to use up the remainder: (940 - 24) / 3 gives cards about 305 wide.
    float card_w = (avail - (c - 1) * g) / c;
    if (card_w < 1.0f)
        card_w = avail;
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            // With 3 columns, cards 1 and 2 stay on the line of card 0, and card 3 starts a new
            // row below a gap.
            if (i % c != 0)
                ImGui::SameLine(0.0f, g);
            else
                ImGui::Dummy(ImVec2(0.0f, g));
        }
        char id[16];
        std::snprintf(id, sizeof id, "pc%d", i);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const bool open = ImGui::BeginChild(id, ImVec2(card_w, 0.0f), ImGuiChildFlags_AutoResizeY);
        // Popped right after BeginChild so that only this outer wrapper is transparent and the
        // bordered card inside keeps the theme's background.
        ImGui::PopStyleColor();
        if (open)
            draw_player_panel(model, theme, i, card_w);
        ImGui::EndChild();
    }
}
