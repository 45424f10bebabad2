/* launcher_model_capture.cpp: the binding capture state machine and the
** name tables of the controller screens.
** Owns: which input, key slot, host shortcut, hotkey or camera bind waits
** for a key or pad input, and the PS1 map-all walk.
** Leaves to others: saving a binding into its store and refreshing labels
** (the binding model), reading the input (the screens, the script driver).
**
**   idle --begin_capture / _slot / _pad_capture / _assist_capture--> input capture
**   input capture --set_captured_key / _pad--> (stays; the screens cancel)
**   map-all: begin_map_all captures step 0; each advance captures the next
**            input of kPsxGamepadBindOrder; the advance after step 23 ends it
**   hotkey / camera capture: separate flags; starting one ends an input
**            capture, cancel_capture leaves them running */
#include "launcher/launcher_model_internal.h"

#define COUNT_OF(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

namespace {

const char *const kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char *const kHotkeyNames[] = {
    "Fullscreen",  "Reset",        "Pause",           "Pause (dimmed)",   "Fast-forward",      "Window bigger",
    "Window smaller", "Volume up", "Volume down",     "FPS readout",      "Toggle renderer",   "Solar level up",
    "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Fast-forward toggle",
};
static_assert(COUNT_OF(kHotkeyNames) == LAUNCHER_HOTKEYS, "one name per launcher hotkey");
const char *const kViewNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                  "Mods",      "Assist Tools", "Credits", "Lobby"};

/* PS1 input indexes: the d-pad, the left stick, the face buttons, the right
** stick, the shoulders, Start, Select, L3, R3. */
const int32_t kPsxGamepadBindOrder[] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                        20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
static_assert(COUNT_OF(kPsxGamepadBindOrder) == TELVAR_LAUNCHER_PAD_INPUTS, "one step per input");

int32_t config_player(const LauncherModel *model)
{
    return lm_player(model->config_player);
}

bool index_bindable(const LauncherModel *model, int32_t index)
{
    return index >= 0 && index < launcher_model_active_button_count(model, config_player(model));
}

void start_input_capture(LauncherModel *model, int32_t index, bool pad)
{
    model->capturing = true;
    model->capture_index = index;
    model->capture_alt = 0;
    model->capture_accepts_mouse = true;
    model->capture_pad = pad;
    model->camera_capture = false;
    model->assist_capture = false;
    model->hotkey_capture = false;
}

bool player_uses_guid_pad(const LauncherModel *model)
{
    int32_t player = config_player(model);
    return model->settings.input_source[player] == 2 && model->settings.pad_guid[player][0] != '\0';
}

/* One map-all step: the input at `step`, as a pad input for a player on a
** gamepad with a GUID. An input the player cannot bind waits for nothing, so
** a key pressed during that step binds nothing. */
void capture_map_all_step(LauncherModel *model)
{
    int32_t input = kPsxGamepadBindOrder[model->map_all_step];
    model->map_all_pad = player_uses_guid_pad(model);
    if (index_bindable(model, input))
        start_input_capture(model, input, model->map_all_pad);
    else
        model->capturing = false;
}

} // namespace

void launcher_model_begin_capture(LauncherModel *model, int32_t index)
{
    if (model && index_bindable(model, index))
        start_input_capture(model, index, false);
}

void launcher_model_begin_capture_slot(LauncherModel *model, int32_t index, int32_t slot)
{
    if (!model || !index_bindable(model, index))
        return;
    start_input_capture(model, index, false);
    model->capture_alt = slot == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel *model, int32_t index)
{
    if (!model)
        return;
    if (index_bindable(model, index))
        start_input_capture(model, index, true);
    else if (model->capturing)
        model->capture_pad = true;
}

void launcher_model_begin_map_all(LauncherModel *model)
{
    if (!model || !lm_profile_is_psx(model))
        return;
    model->map_all = true;
    model->map_all_pad = false;
    model->map_all_step = 0;
    capture_map_all_step(model);
}

void launcher_model_map_all_advance(LauncherModel *model)
{
    if (!model || !model->map_all)
        return;
    model->map_all_step++;
    if (model->map_all_step < 0 || model->map_all_step >= COUNT_OF(kPsxGamepadBindOrder)) {
        model->map_all = false;
        model->map_all_pad = false;
        model->capturing = false;
        model->capture_pad = false;
        model->map_all_step = 0;
        return;
    }
    capture_map_all_step(model);
}

void launcher_model_begin_assist_capture(LauncherModel *model, int32_t index, bool pad)
{
    if (!model || !model->assist_bindings_offered || index < 0 || index >= model->host_shortcut_count)
        return;
    model->capturing = true;
    model->assist_capture = true;
    model->capture_pad = pad;
    model->capture_index = index;
    model->capture_alt = 0;
}

int32_t launcher_model_host_shortcut_hotkey(const LauncherModel *model, int32_t index)
{
    if (!model || !model->profile || index < 0 || index >= model->host_shortcut_count ||
        index >= model->profile->host_shortcut_hotkey_count)
        return -1;
    return model->profile->host_shortcut_hotkeys[index];
}

/* Shared by the key and pad answers: `pad` says which capture may take it. */
static void store_captured(LauncherModel *model, int32_t code, bool pad)
{
    if (!model || !model->capturing || model->capture_pad != pad)
        return;
    int32_t index = model->capture_index;
    if (model->assist_capture) {
        if (index >= 0 && index < model->host_shortcut_count && index < TELVAR_LAUNCHER_HOST_SHORTCUTS)
            (pad ? model->settings.shortcut_pad : model->settings.shortcut_key)[index] = code;
        return;
    }
    if (index_bindable(model, index))
        (pad ? model->settings.pad_bind : model->settings.key_bind)[config_player(model)][index] = code;
}

void launcher_model_set_captured_key(LauncherModel *model, int32_t key_code)
{
    store_captured(model, key_code, false);
}

void launcher_model_set_captured_pad(LauncherModel *model, int32_t pad_code)
{
    store_captured(model, pad_code, true);
}

void launcher_model_cancel_capture(LauncherModel *model)
{
    if (!model)
        return;
    model->capturing = false;
    model->assist_capture = false;
    model->capture_pad = false;
    model->map_all = false;
    model->map_all_pad = false;
    model->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *model, int32_t hotkey)
{
    if (!model || hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS)
        return;
    model->capturing = false;
    model->camera_capture = false;
    model->hotkey_capture = true;
    model->hotkey_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *model)
{
    if (model)
        model->hotkey_capture = false;
}

void launcher_model_begin_camera_capture(LauncherModel *model, int32_t bind)
{
    if (!model || bind < 0 || bind >= LAUNCHER_CAMERA_BINDS)
        return;
    model->capturing = false;
    model->capture_pad = false;
    model->hotkey_capture = false;
    model->camera_capture = true;
    model->camera_index = bind;
}

void launcher_model_cancel_camera_capture(LauncherModel *model)
{
    if (model)
        model->camera_capture = false;
}

const char *launcher_button_name(int32_t index)
{
    return index >= 0 && index < COUNT_OF(kButtonNames) ? kButtonNames[index] : "?";
}

const char *launcher_hotkey_name(int32_t index)
{
    return index >= 0 && index < COUNT_OF(kHotkeyNames) ? kHotkeyNames[index] : "?";
}

const char *launcher_view_name(int32_t index)
{
    return index >= 0 && index < COUNT_OF(kViewNames) ? kViewNames[index] : "?";
}
