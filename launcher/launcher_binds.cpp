/* launcher_binds.cpp: the binding model: loading the console kind's stores,
** the labels per player and input, and the bind and reset requests routed
** to the right store. Leaves to others: the stores and their files, PS1 pad
** assignment (launcher_binds_psx_pads.cpp). */
#include "launcher/launcher_binds.h"

#include "launcher/model_files.h"
#include "launcher/bind_files.h"
#include "launcher/console_binds.h"
#include "launcher/console_pad_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "launcher/snes_gamepad_map.h"

#include <SDL3/SDL.h>

#include <cstring>

namespace {

// Translates between the launcher's view of a binding (player from 1, input from 0) and the store
// that serves the console, which kind_of picks from the profile's tag. launcher_binds_load comes
// first: it sets the paths, opens the stores and fills the model's label arrays. After that, a
// bind or reset request is checked, passed to the store and followed by new labels, so the model
// shows the change without another load. Requests made on a model hold a BindsWriteReport, which
// turns a failed file write into the status message.
const char kUnbound[] = "(unbound)";
const char kPsxKeyboardPlayersOnly[] = "Keyboard bindings exist for players 1 to 5 only.";

/* Launcher input order to the generic store's rows (a, b, x, y, l, r,
** start, select, up, down, left, right, ...). */
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The same mapping without the store's x and y rows (2 and 3), so the two tables part after input
// 5: input 6 is row 4 (l) here but row 2 (x) in the SNES table.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

enum Kind { KIND_PSX, KIND_N64, KIND_NES, KIND_GENESIS, KIND_GB, KIND_SNES, KIND_GBA, KIND_GENERIC };

// Tags are compared exactly, in lower case. "gbc" shares the gb store, and a missing or unknown
// tag falls to the generic keyboard store.
Kind kind_of(const LauncherModel *model)
{
    const char *tag = binds_tag(model);
    if (!std::strcmp(tag, "psx"))
        return KIND_PSX;
    if (!std::strcmp(tag, "n64"))
        return KIND_N64;
    if (!std::strcmp(tag, "nes"))
        return KIND_NES;
    if (!std::strcmp(tag, "genesis"))
        return KIND_GENESIS;
    if (!std::strcmp(tag, "gb") || !std::strcmp(tag, "gbc"))
        return KIND_GB;
    if (!std::strcmp(tag, "snes"))
        return KIND_SNES;
    if (!std::strcmp(tag, "gba"))
        return KIND_GBA;
    return KIND_GENERIC;
}

// The configured path wins over the console's own default name. Callers must pass the same
// fallback for the same console everywhere, or load and save would use different files when no
// path is set.
const char *keybinds_file(const char *fallback)
{
    const char *set = launcher_binds_keybinds_path();
    return set && *set ? set : fallback;
}

std::string n64_pad_path()
{
    char buf[TELVAR_LAUNCHER_PATH_BYTES];
    tui_n64_pad_binds_path(keybinds_file("input.cfg"), buf, sizeof buf);
    return buf;
}

// `dst` must have room for LAUNCHER_LABEL_BYTES, since the size is not passed in.
void set_label(char *dst, const char *text)
{
    safe_copy(dst, LAUNCHER_LABEL_BYTES, text);
}

// Codes 513 to 517 are mouse buttons, so 514 reads "Mouse2"; lower positive codes are SDL
// scancodes. Zero, negative, out-of-range and nameless codes all read as unbound.
void key_label(char *dst, int32_t code)
{
    static const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    const char *text = kUnbound;
    if (code >= 513 && code <= 517) {
        text = kMouseNames[code - 513];
    } else if (code > 0 && code < SDL_SCANCODE_COUNT) {
        const char *name = SDL_GetScancodeName((SDL_Scancode)code);
        if (name && *name)
            text = name;
    }
    set_label(dst, text);
}

// Type 1 is a button and type 2 an axis, whose sign is added to the name: the left stick's x axis
// with direction -1 reads "leftx-". A direction of 0 counts as plus, and other types read as
// unbound.
void genesis_pad_label(char *dst, int type, int code, int direction)
{
    const char *name = nullptr;
    char buf[LAUNCHER_LABEL_BYTES];
    if (type == 1) {
        name = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
        set_label(dst, name && *name ? name : kUnbound);
    } else if (type == 2) {
        name = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
        SDL_snprintf(buf, sizeof buf, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
        set_label(dst, buf);
    } else {
        set_label(dst, kUnbound);
    }
}

int players_of(Kind kind)
{
    switch (kind) {
    case KIND_PSX:
    case KIND_N64: return TELVAR_LAUNCHER_MAX_PLAYERS;
    case KIND_GB: return 1;
    default: return 2;
    }
}

int inputs_of(Kind kind)
{
    switch (kind) {
    case KIND_PSX: return PSX_BINDS_INPUTS;
    case KIND_N64: return N64_BINDS_INPUTS;
    case KIND_NES:
    case KIND_GB: return 8;
    case KIND_GBA: return 10;
    default: return 12;
    }
}

// Guards the row tables and label arrays, which are indexed without a further check. For GBA,
// player 2 with input 9 passes, while input 10 or player 3 fails.
bool valid(const LauncherModel *model, int player, int input)
{
    Kind kind = kind_of(model);
    return player >= 1 && player <= players_of(kind) && input >= 0 && input < inputs_of(kind);
}

// Clears every input slot, not just those the console has, so nothing from an earlier fill
// remains.
void clear_player_labels(LauncherModel *model, int p)
{
    for (int i = 0; i < TELVAR_LAUNCHER_PAD_INPUTS; i++) {
        set_label(model->key_labels[p][i], kUnbound);
        set_label(model->alt_key_labels[p][i], kUnbound);
        set_label(model->pad_labels[p][i], kUnbound);
    }
}

void reload_psx(LauncherModel *model, int p)
{
    const char *kb = binds_psx_keybinds_path();
    const std::string pads = binds_psx_pad_path();
    for (int i = 0; i < PSX_BINDS_INPUTS; i++) {
        // The keyboard store has fewer players than the launcher. Later players keep the unbound
        // key labels set before, but still get the labels of their pad.
        if (p < PSX_BINDS_PLAYERS) {
            key_label(model->key_labels[p][i], tui_psx_binds_get_slot(kb, p, i, 0));
            key_label(model->alt_key_labels[p][i], tui_psx_binds_get_slot(kb, p, i, 1));
        }
        tui_psx_pad_binds_label(pads.c_str(), model->settings.pad_guid[p], i, model->pad_labels[p][i],
                                LAUNCHER_LABEL_BYTES);
    }
}

// The key labels come from device 0 whatever the player, so all players show the same keyboard
// bindings; only the pad labels differ, by the player's pad GUID.
void reload_n64(LauncherModel *model, int p)
{
    const char *cfg = keybinds_file("input.cfg");
    const std::string pads = n64_pad_path();
    for (int i = 0; i < N64_BINDS_INPUTS; i++) {
        int kind = 0, code = -1;
        tui_n64_binds_get(cfg, 0, i, 0, &kind, &code);
        tui_n64_binds_label(kind, code, model->key_labels[p][i], LAUNCHER_LABEL_BYTES);
        tui_n64_pad_binds_source(pads.c_str(), model->settings.pad_guid[p], i, model->pad_labels[p][i],
                                 LAUNCHER_LABEL_BYTES);
    }
}

// The generic store counts players from 1, hence p + 1, while the label arrays count from 0.
void reload_generic(LauncherModel *model, Kind kind, int p)
{
    const int *rows = kind == KIND_GBA ? kGbaKbIndex : kKbIndexSnes;
    for (int i = 0; i < inputs_of(kind); i++)
        key_label(model->key_labels[p][i], telvarui_keybinds_get_button(p + 1, rows[i]));
}

// Indexes the row table directly, so the caller must have run valid first. The generic store keeps
// a change in memory only, which is why the save follows at once. The label shows the new code
// even if that save fails.
void set_generic_key(LauncherModel *model, Kind kind, int p, int input, int32_t code)
{
    const int *rows = kind == KIND_GBA ? kGbaKbIndex : kKbIndexSnes;
    telvarui_keybinds_set_button(p + 1, rows[input], code);
    telvarui_keybinds_save();
    key_label(model->key_labels[p][input], code);
}

}  // namespace

// Gives an empty string instead of null for a missing model, profile or tag, so kind_of can
// compare without checks.
const char *binds_tag(const LauncherModel *model)
{
    return model && model->profile && model->profile->tag ? model->profile->tag : "";
}

bool binds_is_psx(const LauncherModel *model)
{
    return model && kind_of(model) == KIND_PSX;
}

const char *binds_psx_keybinds_path(void)
{
    return keybinds_file("keybinds.ini");
}

std::string binds_psx_pad_path(void)
{
    char buf[TELVAR_LAUNCHER_PATH_BYTES];
    tui_pad_binds_sibling_path(binds_psx_keybinds_path(), "input.ini", buf, sizeof buf);
    return buf;
}

// Copies the pads with name and GUID passed through bind_text_clean, leaving a byte for the
// terminator. Entry i of the result is still pads[i], so indexes stay usable; a null array gives
// an empty list, and entries past LAUNCHER_INPUT_MAX_PADS are dropped.
std::vector<LauncherPadInfo> binds_clean_pads(const LauncherPadInfo *pads, int pad_count)
{
    std::vector<LauncherPadInfo> out;
    for (int i = 0; pads && i < pad_count && i < LAUNCHER_INPUT_MAX_PADS; i++) {
        LauncherPadInfo pad = pads[i];
        safe_copy(pad.name, sizeof pad.name, bind_text_clean(pads[i].name, sizeof pad.name - 1).c_str());
        safe_copy(pad.guid, sizeof pad.guid, bind_text_clean(pads[i].guid, sizeof pad.guid - 1).c_str());
        out.push_back(pad);
    }
    return out;
}

bool binds_is_placeholder_name(const char *name)
{
    return !name || !*name || !std::strcmp(name, "Gamepad");
}

// Notes the failure count at the start. As the destructor does the comparing, every return path of
// the function that holds the report is covered.
BindsWriteReport::BindsWriteReport(LauncherModel *model) : model_(model), failures_before_(bind_file_failures()) {}

// Leaves the status message alone when no write failed. Reports can nest, as when
// launcher_binds_set_button hands over to launcher_binds_set_button_slot; the outer one then
// copies the same text once more.
BindsWriteReport::~BindsWriteReport()
{
    if (model_ && bind_file_failures() != failures_before_)
        safe_copy(model_->status_message, sizeof model_->status_message, bind_file_last_failure());
}

// Names a pad by its GUID: none gives "Controller", up to seven characters are shown whole, and
// longer ones are cut to the last eight after an ellipsis. "030000005e04" ends in "00005e04".
void psx_fallback_pad_label(const char *guid, char *dst, int capacity)
{
    if (!dst || capacity <= 0)
        return;
    char buf[64];
    size_t len = guid ? std::strlen(guid) : 0;
    if (len == 0)
        SDL_snprintf(buf, sizeof buf, "Controller");
    else if (len <= 7)
        SDL_snprintf(buf, sizeof buf, "Controller %s", guid);
    else
        SDL_snprintf(buf, sizeof buf, "Controller \u2026%s", guid + len - 8);
    safe_copy(dst, (size_t)capacity, buf);
}

void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path)
{
    if (!model)
        return;
    BindsWriteReport report(model);
    // Must come before the stores are opened, because each path below is worked out from the ones
    // set here.
    launcher_binds_set_paths(config_path, keybinds_path);
    switch (kind_of(model)) {
    case KIND_PSX:
        tui_psx_binds_init(binds_psx_keybinds_path());
        tui_psx_pad_binds_init(binds_psx_pad_path().c_str());
        break;
    case KIND_N64:
        tui_n64_binds_init(keybinds_file("input.cfg"));
        tui_n64_pad_binds_init(n64_pad_path().c_str());
        break;
    case KIND_NES: {
        tui_nes_binds_init(keybinds_file("keybinds.ini"));
        // Both start as on, so they hold that value if the getter leaves them untouched.
        int mouse = 1, crosshair = 1;
        tui_nes_zapper_get(keybinds_file("keybinds.ini"), &mouse, &crosshair);
        model->light_gun_mouse = mouse != 0;
        model->light_gun_crosshair = crosshair != 0;
        break;
    }
    case KIND_GENESIS: tui_genesis_binds_init(keybinds_file("settings.ini")); break;
    case KIND_GB: tui_gb_binds_init(keybinds_file("runtime_prefs.ini")); break;
    // SNES, GBA and unknown consoles share this store. With a null path it uses keybinds.ini in
    // the working directory, whatever keybinds path was configured.
    default: telvarui_keybinds_init(nullptr); break;
    }
    launcher_binds_refresh(model);
    if (kind_of(model) == KIND_NES)
        launcher_binds_refresh_camera(model);
    // Needs the pad store opened above, since the names are looked up there by GUID.
    if (kind_of(model) == KIND_PSX)
        launcher_binds_hydrate_psx_pad_names(model);
    launcher_binds_load_hotkeys(model);
}

// Clears first and only then leaves for a player the console does not have, so player 2 of a Game
// Boy ends up with unbound labels rather than old ones. The store calls take the player from 0.
void reload_player_display(LauncherModel *model, int player)
{
    if (!model || player < 1 || player > TELVAR_LAUNCHER_MAX_PLAYERS)
        return;
    const int p = player - 1;
    Kind kind = kind_of(model);
    clear_player_labels(model, p);
    if (player > players_of(kind))
        return;
    switch (kind) {
    case KIND_PSX: reload_psx(model, p); break;
    case KIND_N64: reload_n64(model, p); break;
    case KIND_GENESIS: {
        const char *ini = keybinds_file("settings.ini");
        for (int i = 0; i < GENESIS_BINDS_BUTTONS; i++) {
            key_label(model->key_labels[p][i], tui_genesis_binds_get_key(ini, p, i));
            int type = 0, code = 0, direction = 0;
            tui_genesis_binds_get_pad(ini, p, i, &type, &code, &direction);
            genesis_pad_label(model->pad_labels[p][i], type, code, direction);
        }
        break;
    }
    case KIND_GB:
        for (int i = 0; i < GB_BINDS_ACTIONS; i++)
            key_label(model->key_labels[p][i], tui_gb_binds_get(keybinds_file("runtime_prefs.ini"), i));
        break;
    case KIND_NES:
        for (int i = 0; i < NES_BINDS_BUTTONS; i++)
            key_label(model->key_labels[p][i], tui_nes_binds_get(keybinds_file("keybinds.ini"), p, i));
        break;
    default:
        reload_generic(model, kind, p);
        // The generic store knows keys only; the SNES pad labels come from their own map and must
        // be filled after the clearing above.
        if (kind == KIND_SNES)
            snes_gamepad_fill_labels(model, p);
        break;
    }
}

// Runs over every launcher player, not just those the console supports, so labels of unused
// players are cleared too.
void launcher_binds_refresh(LauncherModel *model)
{
    for (int player = 1; player <= TELVAR_LAUNCHER_MAX_PLAYERS; player++)
        reload_player_display(model, player);
}

// Cases that return have updated the labels in the function they call; those that break rely on
// the shared key_label at the end. For N64 the code goes to slot 0 as kind 1, a keyboard key.
void launcher_binds_set_button(LauncherModel *model, int player, int input, int32_t code)
{
    if (!model || !valid(model, player, input))
        return;
    BindsWriteReport report(model);
    const int p = player - 1;
    switch (kind_of(model)) {
    case KIND_N64: launcher_binds_set_field(model, player, input, 0, 1, code); return;
    case KIND_PSX: launcher_binds_set_button_slot(model, player, input, 0, code); return;
    case KIND_NES: tui_nes_binds_set(keybinds_file("keybinds.ini"), p, input, code); break;
    case KIND_GENESIS: tui_genesis_binds_set_key(keybinds_file("settings.ini"), p, input, code); break;
    case KIND_GB: tui_gb_binds_set(keybinds_file("runtime_prefs.ini"), input, code); break;
    default: set_generic_key(model, kind_of(model), p, input, code); return;
    }
    key_label(model->key_labels[p][input], code);
}

// Slot 0 is the main key and slot 1 the alternate. A player beyond the keyboard store's range gets
// a status message, and nothing is written.
void launcher_binds_set_button_slot(LauncherModel *model, int player, int input, int slot, int32_t code)
{
    if (!binds_is_psx(model) || !valid(model, player, input) || slot < 0 || slot > 1)
        return;
    BindsWriteReport report(model);
    if (player > PSX_BINDS_PLAYERS) {
        safe_copy(model->status_message, sizeof model->status_message, kPsxKeyboardPlayersOnly);
        return;
    }
    const int p = player - 1;
    const char *kb = binds_psx_keybinds_path();
    tui_psx_binds_set_slot(kb, p, input, slot, code);
    // All inputs are read back from the store, not just the changed one, so a change the store
    // makes to another input shows as well.
    for (int i = 0; i < PSX_BINDS_INPUTS; i++) {
        key_label(model->key_labels[p][i], tui_psx_binds_get_slot(kb, p, i, 0));
        key_label(model->alt_key_labels[p][i], tui_psx_binds_get_slot(kb, p, i, 1));
    }
}

void launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code)
{
    if (!model || kind_of(model) != KIND_N64 || !valid(model, player, field))
        return;
    BindsWriteReport report(model);
    // Kind 1, a key, belongs to device 0 whatever the player uses. Other kinds go to device 1 if
    // the player's source is a gamepad, else to device 0.
    int device = kind == 1 ? 0 : model->settings.input_source[player - 1] == BINDS_SOURCE_GAMEPAD ? 1 : 0;
    tui_n64_binds_set(keybinds_file("input.cfg"), device, field, slot, kind, code);
    // Refreshes all players, because the device 0 bindings are shown for each of them.
    launcher_binds_refresh(model);
}

// PS1 and N64 pad bindings are stored by pad GUID rather than by player, so without a GUID nothing
// is stored; the others are stored by player.
void launcher_binds_set_pad_button(LauncherModel *model, int player, int input, int type, int code, int direction)
{
    if (!model || !valid(model, player, input))
        return;
    BindsWriteReport report(model);
    const int p = player - 1;
    const char *guid = model->settings.pad_guid[p];
    switch (kind_of(model)) {
    case KIND_PSX: {
        if (!*guid)
            return;
        const std::string pads = binds_psx_pad_path();
        tui_psx_pad_binds_set(pads.c_str(), guid, input, type, code, direction);
        tui_psx_pad_binds_remember(pads.c_str(), guid, model->pad_name[p], -1);
        tui_psx_pad_binds_label(pads.c_str(), guid, input, model->pad_labels[p][input], LAUNCHER_LABEL_BYTES);
        break;
    }
    case KIND_N64: {
        if (!*guid)
            return;
        const std::string pads = n64_pad_path();
        tui_n64_pad_binds_set(pads.c_str(), guid, input, type, code, direction);
        tui_n64_pad_binds_remember(pads.c_str(), guid, model->pad_name[p], -1);
        // Translates to the kinds of input.cfg: a button becomes 2, an axis 3 for plus and 4 for
        // minus, anything else 0. Type 2 with direction -1 gives kind 4 with the axis as code,
        // while kind 0 is stored with code -1.
        int kind = type == 1 ? 2 : type == 2 ? (direction < 0 ? 4 : 3) : 0;
        // N64 keeps a pad binding in two places, per GUID in the pad file and for device 1 in
        // input.cfg, so both are written together.
        tui_n64_binds_set(keybinds_file("input.cfg"), 1, input, 0, kind, kind ? code : -1);
        tui_n64_pad_binds_source(pads.c_str(), guid, input, model->pad_labels[p][input], LAUNCHER_LABEL_BYTES);
        break;
    }
    case KIND_SNES: snes_gamepad_set_button(model, p, input, type, code, direction); break;
    case KIND_GENESIS:
        tui_genesis_binds_set_pad(keybinds_file("settings.ini"), p, input, type, code, direction);
        genesis_pad_label(model->pad_labels[p][input], type, code, direction);
        break;
    default: break;
    }
}

void launcher_binds_reset_player(LauncherModel *model, int player)
{
    // Input 0 exists on every console, so this checks the player number alone.
    if (!model || !valid(model, player, 0))
        return;
    BindsWriteReport report(model);
    const int p = player - 1;
    const char *guid = model->settings.pad_guid[p];
    Kind kind = kind_of(model);
    switch (kind) {
    case KIND_N64:
        // Resets only the device the player uses. For a gamepad that means both the bindings under
        // its GUID and device 1 of input.cfg, matching the two writes made when a pad button is
        // set.
        if (model->settings.input_source[p] == BINDS_SOURCE_GAMEPAD && *guid) {
            tui_n64_pad_binds_reset(n64_pad_path().c_str(), guid);
            tui_n64_binds_reset_device(keybinds_file("input.cfg"), 1);
        } else {
            tui_n64_binds_reset_device(keybinds_file("input.cfg"), 0);
        }
        launcher_binds_refresh(model);
        return;
    case KIND_PSX:
        // The GUID decides, not the input source: with one set, the pad's bindings are reset and
        // the keyboard's stay as they are.
        if (*guid) {
            tui_psx_pad_binds_reset(binds_psx_pad_path().c_str(), guid);
        } else if (player > PSX_BINDS_PLAYERS) {
            safe_copy(model->status_message, sizeof model->status_message, kPsxKeyboardPlayersOnly);
            return;
        } else {
            tui_psx_binds_reset(binds_psx_keybinds_path(), p);
        }
        break;
    case KIND_NES: tui_nes_binds_reset(keybinds_file("keybinds.ini"), p); break;
    case KIND_GENESIS: tui_genesis_binds_reset(keybinds_file("settings.ini"), p); break;
    case KIND_GB: tui_gb_binds_reset(keybinds_file("runtime_prefs.ini")); break;
    default:
        // The reset changes memory only, so the save must follow it. SNES pad buttons live in
        // their own map and are reset separately.
        telvarui_keybinds_reset_player(p + 1);
        telvarui_keybinds_save();
        if (kind == KIND_SNES)
            snes_gamepad_reset_player(p);
        break;
    }
    reload_player_display(model, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel *model, int player)
{
    if (!binds_is_psx(model) || player < 1 || player > TELVAR_LAUNCHER_MAX_PLAYERS)
        return;
    BindsWriteReport report(model);
    tui_psx_binds_save(binds_psx_keybinds_path());
    reload_player_display(model, player);
}

// Fills in names only for gamepad players that have a GUID and still carry a placeholder, so a
// real name is never overwritten.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model)
{
    if (!binds_is_psx(model))
        return;
    const std::string pads = binds_psx_pad_path();
    for (int p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++) {
        const char *guid = model->settings.pad_guid[p];
        if (model->settings.input_source[p] != BINDS_SOURCE_GAMEPAD || !*guid ||
            !binds_is_placeholder_name(model->pad_name[p]))
            continue;
        tui_psx_pad_binds_name(pads.c_str(), guid, model->pad_name[p], sizeof model->pad_name[p]);
        // Still a placeholder after the lookup means the store gave no usable name, so one is made
        // from the GUID.
        if (binds_is_placeholder_name(model->pad_name[p]))
            psx_fallback_pad_label(guid, model->pad_name[p], sizeof model->pad_name[p]);
    }
}

// Camera bindings belong to the console rather than to a player, so they have their own index and
// label array.
void launcher_binds_set_camera(LauncherModel *model, int index, int32_t code)
{
    if (!model || kind_of(model) != KIND_NES || index < 0 || index >= NES_CAMERA_BINDS)
        return;
    BindsWriteReport report(model);
    tui_nes_camera_bind_set(keybinds_file("keybinds.ini"), index, code);
    key_label(model->camera_labels[index], code);
}

void launcher_binds_reset_camera(LauncherModel *model)
{
    if (!model || kind_of(model) != KIND_NES)
        return;
    BindsWriteReport report(model);
    tui_nes_camera_bind_reset(keybinds_file("keybinds.ini"));
    launcher_binds_refresh_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel *model)
{
    if (!model || kind_of(model) != KIND_NES)
        return;
    for (int c = 0; c < NES_CAMERA_BINDS; c++)
        key_label(model->camera_labels[c], tui_nes_camera_bind_get(keybinds_file("keybinds.ini"), c));
}

// Takes no model, so it neither checks the console kind nor sets a status message; the caller must
// make sure that the keybinds file in use is the NES one.
void launcher_binds_set_zapper(int mouse, int crosshair)
{
    tui_nes_zapper_set(keybinds_file("keybinds.ini"), mouse, crosshair);
}
