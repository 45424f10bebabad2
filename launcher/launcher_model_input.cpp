/* launcher_model_input.cpp: each player's input source, pad mode and dead
** zone, the mouse and gyro options, the skip-launcher confirmation and the
** binding resets.
** Owns: the rule that keeps a PS1 pad mode fit for its source (a keyboard
** drives the D-Pad pad, a gamepad the analog one).
** Leaves to others: the binding stores and labels (the binding model). */
#include "launcher/launcher_model_internal.h"

#include <string.h>

#include "launcher/model_files.h"

// Edits a LauncherModel in place, mostly its settings, and answers a few queries about it. The
// three ways to change a source (set, cycle, mouse) finish through apply_mode_rule, so the stored
// pad mode follows the new source unless the profile lists modes of its own. Out-of-range player
// numbers are pulled to the nearest valid player by lm_player before they index an array, while
// the pad mode setter refuses them. With a null model the setters do nothing and the queries
// return a fallback.
#define PAD_MODE_ANALOG 1
#define PAD_MODE_DPAD 2
#define SOURCE_KEYBOARD 1
#define SOURCE_GAMEPAD 2

namespace {

bool pad_mode_choosable(const LauncherModel *model)
{
    return model->pad_modes_offered && model->pad_mode_selectable;
}

// True when the profile brings its own mode list. That list then replaces the fixed analog/D-Pad
// pair, both for what may be chosen and for the button count.
bool profile_has_modes(const LauncherModel *model)
{
    return model->profile && model->profile->pad_modes && model->profile->pad_mode_count > 0;
}

void apply_mode_rule(LauncherModel *model, int32_t player)
{
    // A profile with its own list is left alone, because the two fixed numbers need not appear in
    // it.
    if (!pad_mode_choosable(model) || profile_has_modes(model))
        return;
    // Source 0 matches neither branch, so a player without input keeps the mode last stored.
    int32_t source = model->settings.input_source[player];
    if (source == SOURCE_KEYBOARD)
        model->settings.pad_mode[player] = PAD_MODE_DPAD;
    else if (source == SOURCE_GAMEPAD)
        model->settings.pad_mode[player] = PAD_MODE_ANALOG;
}

// Forgets the instance id, name and GUID together, so no label or saved GUID of the old pad
// remains once the source is something else.
void clear_pad(LauncherModel *model, int32_t player)
{
    model->pad_instance_id[player] = 0;
    model->pad_name[player][0] = '\0';
    model->settings.pad_guid[player][0] = '\0';
}

} // namespace

int32_t launcher_model_active_button_count(const LauncherModel *model, int32_t player)
{
    // Without a profile there is no count to read, so 12 is the fallback.
    if (!model || !model->profile)
        return 12;
    const LauncherSystemProfile *profile = model->profile;
    // The profile's general count stands when no listed mode matches the stored one.
    int32_t count = profile->button_count;
    if (profile_has_modes(model)) {
        /* Players past the second share player 2's mode. */
        int32_t mode = model->settings.pad_mode[lm_player(player) <= 1 ? lm_player(player) : 1];
        for (int32_t i = 0; i < profile->pad_mode_count; i++)
            if (profile->pad_modes[i].mode == mode) {
                count = profile->pad_modes[i].mode_button_count;
                break;
            }
    }
    // Bounds the profile's number by TELVAR_LAUNCHER_PAD_INPUTS, whatever the profile declares.
    return lm_clamp(count, 0, TELVAR_LAUNCHER_PAD_INPUTS);
}

void launcher_model_set_source(LauncherModel *model, int32_t player, int32_t source, uint32_t pad_instance_id,
                               const char *pad_name, const char *pad_guid)
{
    if (!model)
        return;
    player = lm_player(player);
    // The stored value is tested from here on, so a source of 7 becomes 2 and is handled as a
    // gamepad.
    model->settings.input_source[player] = lm_clamp(source, 0, 2);
    if (model->settings.input_source[player] == SOURCE_GAMEPAD) {
        model->pad_instance_id[player] = pad_instance_id;
        safe_copy(model->pad_name[player], sizeof model->pad_name[player], pad_name ? pad_name : "Gamepad");
        safe_copy(model->settings.pad_guid[player], sizeof model->settings.pad_guid[player], pad_guid);
    } else {
        clear_pad(model, player);
    }
    // Has to follow the source assignment, since the rule reads the source from the settings.
    apply_mode_rule(model, player);
}

void launcher_model_cycle_player_src(LauncherModel *model, int32_t player)
{
    if (!model)
        return;
    player = lm_player(player);
    int32_t source = lm_clamp(model->settings.input_source[player], 0, 2);
    // Steps none, keyboard, gamepad and back to none (0, 1, 2, 0). The pad's id, name and GUID
    // stay, so coming round to gamepad shows the same label again.
    model->settings.input_source[player] = (source + 1) % 3;
    apply_mode_rule(model, player);
}

/* Only players 1 and 2 choose a mode; the players behind a multitap follow
** player 2's, so any other player number changes nothing. */
bool launcher_model_pad_mode_editable(const LauncherModel *model, int32_t player)
{
    return model && pad_mode_choosable(model) && player >= 0 && player <= 1;
}

void launcher_model_set_pad_mode(LauncherModel *model, int32_t player, int32_t mode)
{
    if (!launcher_model_pad_mode_editable(model, player))
        return;
    // With a mode list, only a listed number is stored; an unknown one leaves the setting as it
    // was.
    if (profile_has_modes(model)) {
        for (int32_t i = 0; i < model->profile->pad_mode_count; i++)
            if (model->profile->pad_modes[i].mode == mode) {
                model->settings.pad_mode[player] = mode;
                return;
            }
        return;
    }
    if (model->settings.input_source[player] == SOURCE_KEYBOARD) {
        // A keyboard player accepts only the D-Pad mode, in line with apply_mode_rule; a request
        // for analog is ignored.
        if (mode == PAD_MODE_DPAD)
            model->settings.pad_mode[player] = mode;
        return;
    }
    // Other sources get the nearest of the two modes: 0 becomes 1 and 5 becomes 2.
    model->settings.pad_mode[player] = lm_clamp(mode, PAD_MODE_ANALOG, PAD_MODE_DPAD);
}

void launcher_model_deadzone_delta(LauncherModel *model, int32_t player, int32_t delta)
{
    if (!model)
        return;
    player = lm_player(player);
    // The result stays within 0 to 100, so 95 plus 10 gives 100.
    model->settings.pad_deadzone[player] = lm_clamp(model->settings.pad_deadzone[player] + delta, 0, 100);
}

// The text may point into the model's own name or GUID buffer, so it changes when the source or
// pad does. Callers must not free it.
const char *launcher_model_player_src_label(const LauncherModel *model, int32_t player)
{
    if (!model)
        return "";
    player = lm_player(player);
    int32_t source = model->settings.input_source[player];
    if (source <= 0)
        return "None";
    if (source == SOURCE_KEYBOARD)
        return player == 0 && model->mouse_offered && model->settings.mouse_enabled ? "Keyboard + Mouse"
                                                                                     : "Keyboard";
    // A real name wins. The placeholder "Gamepad", stored when no name was given, is passed over
    // so that the GUID can tell pads apart.
    const char *name = model->pad_name[player];
    if (name[0] && strcmp(name, "Gamepad") != 0)
        return name;
    if (model->settings.pad_guid[player][0])
        return model->settings.pad_guid[player];
    return "Gamepad";
}

// Puts player 1 on the keyboard whether the mouse goes on or off, because the mouse only
// accompanies a keyboard; a pad held by that player is dropped.
void launcher_model_set_mouse_source(LauncherModel *model, bool on)
{
    if (!model || !model->mouse_offered)
        return;
    model->settings.input_source[0] = SOURCE_KEYBOARD;
    clear_pad(model, 0);
    apply_mode_rule(model, 0);
    model->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value)
{
    if (model)
        model->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *model)
{
    if (model)
        model->settings.mouse_invert_x = !model->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *model)
{
    if (model)
        model->settings.mouse_invert_y = !model->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel *model, int32_t button, int32_t action)
{
    // Three buttons can be bound, 0 to 2; any negative action is stored as -1.
    if (model && button >= 0 && button < 3)
        model->settings.mouse_bind[button] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value)
{
    if (model && model->gyro_offered)
        model->settings.gyro_sensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

// Turning the skip off takes effect at once. Turning it on only opens the confirmation, and the
// setting stays 0 until launcher_model_skip_confirm.
void launcher_model_request_skip_toggle(LauncherModel *model)
{
    if (!model)
        return;
    if (model->settings.skip_launcher)
        model->settings.skip_launcher = 0;
    else
        model->skip_confirm_open = true;
}

void launcher_model_skip_confirm(LauncherModel *model)
{
    if (!model)
        return;
    model->settings.skip_launcher = 1;
    model->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel *model)
{
    if (model)
        model->skip_confirm_open = false;
}

void launcher_model_reset_player_bindings(LauncherModel *model, int32_t player)
{
    if (!model || !model->assist_bindings_offered || !model->has_defaults)
        return;
    player = lm_player(player);
    // The size is that of one player's row, so the other players' bindings are untouched.
    memcpy(model->settings.key_bind[player], model->default_settings.key_bind[player],
           sizeof model->settings.key_bind[player]);
    memcpy(model->settings.pad_bind[player], model->default_settings.pad_bind[player],
           sizeof model->settings.pad_bind[player]);
}

// Restores the shortcut bindings, which are shared rather than per player, from the model's own
// default tables instead of default_settings.
void launcher_model_reset_assist_bindings(LauncherModel *model)
{
    if (!model || !model->assist_bindings_offered)
        return;
    memcpy(model->settings.shortcut_key, model->shortcut_key_default, sizeof model->settings.shortcut_key);
    memcpy(model->settings.shortcut_pad, model->shortcut_pad_default, sizeof model->settings.shortcut_pad);
}
