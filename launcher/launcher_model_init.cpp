/* launcher_model_init.cpp: builds the launcher model from what the host
** hands over, and hands the edited settings back.
** Owns: the twenty build steps, in order: host facts, settings and their
** normalisation (every value shown is one a setter can produce), profile,
** image, cards, dialogs, BIOS and setup state, binding labels.
** Leaves to others: each step's own rules (image, BIOS, password, cards
** and the binding model's labels live in their units).
** Building on a committed record commits the same bytes again: a disabled
** card slot goes back as the host's -1, which the build reads as off. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <string.h>

#include "launcher/model_files.h"

// Indexes into the host's netplay slot table. Each number belongs with one function type below,
// and the cast at its call must match the function the host stored there.
#define NETPLAY_SLOT_LOBBY_URL 1
#define NETPLAY_SLOT_NICKNAME 7
#define NETPLAY_SLOT_JOIN_AT_START 16
#define NETPLAY_SLOT_INPUT_DELAY 32
#define NETPLAY_SLOT_MANUAL_TIMING 39

namespace {

/* The netplay table's slots the build asks: each takes the table's user
** pointer (slot 0) first. */
typedef const char *(*NetplayTextFn)(void *user);
// The slots hold untyped function pointers; calling one through a type other than its own is
// undefined behaviour.
typedef int (*NetplayAskFn)(void *user);
typedef int (*NetplayJoinFn)(void *user, int32_t lobby);

// In the order of the input index used by key_labels. The 12 entries match the limit in
// init_binding_labels.
const char *const kP1Defaults[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

// Returns the slot's call as a generic function pointer, or null when the host gave no table or
// left the slot empty. The caller tests it and casts it before calling.
void (*netplay_slot(const LauncherModel *model, int slot))(void)
{
    return model->netplay ? model->netplay->slot[slot].call : nullptr;
}

// Reads the table without a null test, so call it only once netplay_slot has returned a function,
// which proves the table exists.
void *netplay_user(const LauncherModel *model)
{
    return model->netplay->slot[0].user;
}

// Copies pointers, not what they point to: the host's texts, lists and callbacks must stay valid
// as long as the model is used. It expects a zeroed model, since some fields are filled only under
// a condition.
void copy_game_info(LauncherModel *model, const TelvarLauncherCGameInfo *gi)
{
    model->title = gi->title ? gi->title : "Unknown Game";
    model->region_label = gi->region_label ? gi->region_label : "";
    model->console_name = gi->console_name;
    model->console_tag = gi->console_tag;
    model->widescreen_toggle_offered = gi->widescreen_toggle_offered;
    model->msu1_offered = gi->msu1_offered;
    model->aux_text = gi->aux_text;
    model->msu1_patch_path = gi->msu1_patch_path;
    model->save_path = gi->save_path;
    model->has_save_path = !lm_text_empty(gi->save_path);
    model->mouse_offered = gi->mouse_offered;
    model->integer_scale_offered = gi->integer_scale_offered;
    model->hdpack_offered = gi->hdpack_offered;
    model->password_text_path = gi->password_text_path;
    model->password_aux_a = gi->password_aux_a;
    model->password_record_path = gi->password_record_path;
    model->password_aux_b = gi->password_aux_b;
    model->reserved_text = gi->reserved_text;
    model->zapper_offered = gi->zapper_offered;
    model->solar_offered = gi->solar_offered;
    model->disc_verify = gi->disc_verify;
    model->memcard_inspect = gi->memcard_inspect;
    model->bios_verify = gi->bios_verify;
    // Without a setup host the whole group stays zero from the build's memset, even if the host
    // filled some of these fields.
    if (gi->setup_host) {
        model->setup_host = gi->setup_host;
        model->force_setup = gi->force_setup;
        model->setup_after_jobs = gi->setup_after_jobs;
        model->toolchain_step = gi->toolchain_step;
        model->setup_flag_a = gi->setup_flag_a;
        model->setup_text_a = gi->setup_text_a;
        model->setup_text_b = gi->setup_text_b;
        model->setup_text_c = gi->setup_text_c;
        model->prepare_disc = gi->prepare_disc;
        model->prepare_disc_progress = gi->prepare_disc_progress;
        model->rebuild = gi->rebuild;
        model->rebuild_after_prepare = gi->rebuild_after_prepare;
        model->relaunch_after_build = gi->relaunch_after_build;
        model->prepare_text = gi->prepare_text;
        model->disc_ready_text = gi->disc_ready_text;
        model->rebuild_text = gi->rebuild_text;
        model->rebuild_done_text = gi->rebuild_done_text;
        model->toolchain_present = gi->toolchain_present;
        model->ensure_toolchain = gi->ensure_toolchain;
        model->toolchain_status = gi->toolchain_status;
        model->toolchain_note = gi->toolchain_note;
    }
    model->pgo_optimize = gi->pgo_optimize;
    model->pgo_text = gi->pgo_text;
    model->pgo_done_text = gi->pgo_done_text;
    model->fmv_timing = gi->fmv_timing;
    model->fmv_timing_text = gi->fmv_timing_text;
    model->fmv_timing_done_text = gi->fmv_timing_done_text;
    model->persist_paths = gi->persist_paths;
    model->persist_disc_paths = gi->persist_disc_paths;
    model->user_data = gi->user_data;
    model->boxart_path = gi->boxart_path;
    // The bound is what lets tpak_in_range protect the per-pak arrays by comparing with the count
    // alone.
    model->tpak_count = lm_clamp(gi->tpak_count, 0, TELVAR_LAUNCHER_TPAK_SLOTS);
    model->tpak_inspect = gi->tpak_inspect;
    model->audio_devices = gi->audio_devices;
    model->audio_device_count = gi->audio_device_count;
    model->renderer_labels = gi->renderer_labels;
    model->renderer_count = gi->renderer_count;
    model->pad_modes_offered = gi->pad_modes_offered;
    model->pad_mode_selectable = gi->pad_mode_selectable;
    model->fixed_pad_mode = lm_clamp(gi->fixed_pad_mode, 0, 2);
    model->hide_controller_panel = gi->hide_controller_panel;
    model->aspect_mask = gi->aspect_mask;
    model->window_size_offered = gi->window_size_offered;
    model->renderer_choice_offered = gi->renderer_choice_offered;
    model->supersampling_offered = gi->supersampling_offered;
    model->antialiasing_offered = gi->antialiasing_offered;
    model->texture_filter_offered = gi->texture_filter_offered;
    model->screen_kind_offered = gi->screen_kind_offered;
    model->interp_rate_offered = gi->interp_rate_offered;
    model->spu_hq_offered = gi->spu_hq_offered;
    model->skip_fmv_offered = gi->skip_fmv_offered;
    model->reserved_flag = gi->reserved_flag;
    model->bios_selectable = gi->bios_selectable;
    model->deadzone_pct_offered = gi->deadzone_pct_offered;
    model->aspect_experimental = gi->aspect_experimental;
    model->hide_binding_list = gi->hide_binding_list;
    model->gyro_offered = gi->gyro_offered;
    model->sharp_scaling_offered = gi->sharp_scaling_offered;
    model->affine_filter_offered = gi->affine_filter_offered;
    model->perspective_offered = gi->perspective_offered;
    model->rewind_offered = gi->rewind_offered;
    model->vsync_mode_offered = gi->vsync_mode_offered;
    model->shader_offered = gi->shader_offered;
    model->fmv_filter_offered = gi->fmv_filter_offered;
    model->identity_offered = gi->identity_offered;
    model->identity_text = gi->identity_text;
    model->virtual_stylus_offered = gi->virtual_stylus_offered;
    model->frame_blend_offered = gi->frame_blend_offered;
    // A minimum below 1 means none was given and becomes 2. The maximum is then raised to the
    // minimum if it is lower, so 0 and 0 give 2 and 2, and 3 and 2 give 3 and 3. The clamp of
    // ff_speed needs this order.
    model->ff_speed_min = gi->ff_speed_min < 1 ? 2 : gi->ff_speed_min;
    model->ff_speed_max = gi->ff_speed_max < model->ff_speed_min ? model->ff_speed_min : gi->ff_speed_max;
    model->rom_patch_offered = gi->rom_patch_offered;
    model->rom_patch_slot_a = gi->rom_patch_slot_a;
    model->rom_patch_slot_b = gi->rom_patch_slot_b;
    model->rom_patch_slot_c = gi->rom_patch_slot_c;
    // Enabled implies that a table is there. The table is kept even when netplay is off, so
    // init_lobby can still ask it for the nickname.
    model->netplay_enabled = gi->netplay_enabled && gi->netplay;
    model->netplay = gi->netplay;
    model->mod_provider = gi->mod_provider;
    model->view_mode_labels = gi->view_mode_labels;
    model->view_mode_count = gi->view_mode_count;
    model->aspect_caption = gi->aspect_caption;
    model->aspect_tooltip = gi->aspect_tooltip;
    model->adaptive_view_offered = gi->adaptive_view_offered;
    model->display_layout_labels = gi->display_layout_labels;
    model->display_layout_count = gi->display_layout_count;
    model->assist_tools_offered = gi->assist_tools_offered;
    model->assist_tools_note = gi->assist_tools_note;
    model->credits_text = gi->credits_text;
    model->assist_bindings_offered = gi->assist_bindings_offered;
    model->host_shortcut_labels = gi->host_shortcut_labels;
    model->host_shortcut_count = lm_clamp(gi->host_shortcut_count, 0, TELVAR_LAUNCHER_HOST_SHORTCUTS);
    // 0 means the host gave no number and becomes 2; the build later lowers the result to what the
    // profile allows.
    model->max_players = gi->max_players == 0 ? 2 : lm_clamp(gi->max_players, 1, TELVAR_LAUNCHER_MAX_PLAYERS);
    model->expected_crc32 = gi->expected_crc32;
    model->has_expected_crc32 = gi->has_expected_crc32;
    model->expected_sha256 = gi->expected_sha256;
    model->expected_sha256_count = gi->expected_sha256_count;
    model->expected_sha1 = gi->expected_sha1;
    model->expected_sha1_count = gi->expected_sha1_count;
    model->media_word = gi->media_word ? gi->media_word : "ROM";
    model->language_labels = gi->language_labels;
    model->language_count = gi->language_count;
    model->config_ini_path = gi->config_ini_path;
    model->keybinds_path = gi->keybinds_path;
    // List and count are kept in step: without a positive count the list is null, and without a
    // list the count is 0.
    model->host_notices = gi->host_notice_count > 0 ? gi->host_notices : nullptr;
    model->host_notice_count = model->host_notices ? gi->host_notice_count : 0;

    /* The set is the leading discs that have a path. */
    int32_t usable = 0;
    // Stops at the first gap: with paths for discs 1, 2 and 4 but none for 3, the set has two
    // discs.
    while (gi->discs && usable < gi->disc_count && usable < TELVAR_LAUNCHER_MAX_DISCS &&
           !lm_text_empty(gi->discs[usable].path))
        usable++;
    model->discs = usable > 0 ? gi->discs : nullptr;
    model->disc_count = usable;
}

// sizeof must see the array itself; given a pointer it would write at the wrong place.
#define TERMINATE(text) ((text)[sizeof(text) - 1] = '\0')

/* The host's texts are read with strlen and strcmp: a text that fills its
** array loses its last byte rather than running past it. */
void terminate_texts(TelvarLauncherCSettings *s)
{
    TERMINATE(s->msu1_folder);
    TERMINATE(s->bios_path);
    TERMINATE(s->memcard_path[0]);
    TERMINATE(s->memcard_path[1]);
    TERMINATE(s->audio_device);
    for (int32_t pak = 0; pak < TELVAR_LAUNCHER_TPAK_SLOTS; pak++) {
        TERMINATE(s->tpak_rom_path[pak]);
        TERMINATE(s->tpak_save_path[pak]);
    }
    TERMINATE(s->hdpack_folder);
    TERMINATE(s->nickname);
    for (int32_t p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++)
        TERMINATE(s->pad_guid[p]);
    TERMINATE(s->solar_zip);
    TERMINATE(s->solar_country);
    TERMINATE(s->identity_text);
    TERMINATE(s->shader_path);
    // The patched path and its two checksums are not in this list, because the build empties them
    // soon after.
    TERMINATE(s->rom_patch_path);
}

bool in_set(int32_t value, const int32_t *set, int count)
{
    for (int i = 0; i < count; i++)
        if (set[i] == value)
            return true;
    return false;
}

// Fills the model's table of default shortcuts and, when the host supplies defaults, the player's
// unset ones. It reads host_shortcut_count, so copy_game_info must have run.
void apply_shortcut_defaults(LauncherModel *model, const TelvarLauncherCGameInfo *gi)
{
    TelvarLauncherCSettings *s = &model->settings;
    // Both tables are needed; with just one of them the settings are treated as if there were
    // none.
    if (gi && gi->shortcut_key_defaults && gi->shortcut_pad_defaults) {
        // The size is that of the model's array, so the host's table must be at least as long,
        // however few shortcuts it names.
        memcpy(model->shortcut_key_default, gi->shortcut_key_defaults, sizeof model->shortcut_key_default);
        memcpy(model->shortcut_pad_default, gi->shortcut_pad_defaults, sizeof model->shortcut_pad_default);
        for (int32_t i = 0; i < model->host_shortcut_count; i++) {
            // 0 means not set, so a stored 0 comes back as the default at each build. Keys and pad
            // buttons are judged separately.
            if (s->shortcut_key[i] == 0)
                s->shortcut_key[i] = model->shortcut_key_default[i];
            if (s->shortcut_pad[i] == 0)
                s->shortcut_pad[i] = model->shortcut_pad_default[i];
        }
        return;
    }
    // Without host tables the shortcuts as loaded serve as the defaults.
    memcpy(model->shortcut_key_default, s->shortcut_key, sizeof model->shortcut_key_default);
    memcpy(model->shortcut_pad_default, s->shortcut_pad, sizeof model->shortcut_pad_default);
}

void init_lobby(LauncherModel *model)
{
    TelvarLauncherCSettings *s = &model->settings;
    // A stored nickname wins; the host is asked only when there is none. This comes first because
    // the edit field and the lobby title are made from the result.
    if (!s->nickname[0] && netplay_slot(model, NETPLAY_SLOT_NICKNAME))
        safe_copy(s->nickname, sizeof s->nickname,
                  ((NetplayTextFn)netplay_slot(model, NETPLAY_SLOT_NICKNAME))(netplay_user(model)));
    safe_copy(model->nickname_edit, sizeof model->nickname_edit, s->nickname);
    if (netplay_slot(model, NETPLAY_SLOT_LOBBY_URL))
        safe_copy(model->lobby_url, sizeof model->lobby_url,
                  ((NetplayTextFn)netplay_slot(model, NETPLAY_SLOT_LOBBY_URL))(netplay_user(model)));
    // Without a nickname the title stays empty instead of reading "'s Lobby".
    if (s->nickname[0])
        snprintf(model->lobby_title, sizeof model->lobby_title, "%s's Lobby", s->nickname);
    safe_copy(model->host_port, sizeof model->host_port, "7777");
    safe_copy(model->host_ip_text, sizeof model->host_ip_text, "Detecting...");
    safe_copy(model->join_address, sizeof model->join_address, "127.0.0.1");
    safe_copy(model->join_port, sizeof model->join_port, "7777");
    // Starting values that join_at_start may replace, so this has to run before it.
    model->input_delay = 6;
    model->input_prediction = 10;
    model->manual_timing = true;
    // -1 means none selected; the 0 left by the memset would be a valid index.
    model->selected_lobby = -1;
}

// Needs model->profile, so it runs after the profile is chosen. The cases go from strict to loose:
// a mode fixed by the host, a mode from the profile's list, then a plain fallback.
void normalise_pad_modes(LauncherModel *model)
{
    TelvarLauncherCSettings *s = &model->settings;
    if (!model->pad_modes_offered)
        return;
    const LauncherSystemProfile *profile = model->profile;
    for (int32_t p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++) {
        if (!model->pad_mode_selectable) {
            s->pad_mode[p] = model->fixed_pad_mode;
        } else if (profile->pad_modes && profile->pad_mode_count > 0) {
            bool listed = false;
            for (int32_t i = 0; i < profile->pad_mode_count; i++)
                listed |= profile->pad_modes[i].mode == s->pad_mode[p];
            // A mode the profile does not list becomes the first one it does.
            if (!listed)
                s->pad_mode[p] = profile->pad_modes[0].mode;
        } else {
            if (s->pad_mode[p] == 0)
                s->pad_mode[p] = 1;
            // Comes after the fix for 0, so input source 1 ends with mode 2 whatever was stored.
            if (s->input_source[p] == 1)
                s->pad_mode[p] = 2;
        }
    }
}

// Returns the first label containing "OpenGL" in exactly that case, passing over null entries, or
// 0 when there is none.
int32_t first_opengl_label(const LauncherModel *model)
{
    for (int32_t i = 0; i < model->renderer_count; i++)
        if (model->renderer_labels[i] && strstr(model->renderer_labels[i], "OpenGL"))
            return i;
    return 0;
}

// Brings aspect_index to a value the cyclers can produce. With neither a list nor a mask the
// stored value is left alone.
void normalise_aspect(LauncherModel *model)
{
    TelvarLauncherCSettings *s = &model->settings;
    if (model->view_mode_labels && model->view_mode_count > 0) {
        s->aspect_index = lm_clamp(s->aspect_index, 0, model->view_mode_count - 1);
    } else if (model->aspect_mask) {
        int32_t stored = s->aspect_index;
        // Values above 2 count as 2, and anything below 1 as 0.
        int32_t index = stored < 1 ? 0 : lm_clamp(stored, 0, 2);
        if (index > 0 && !(model->aspect_mask & (1u << index)))
            index = (model->aspect_mask & 2u) && stored != 1 ? 1 : 0;
        s->aspect_index = index;
    }
}

// A block behind an offer leaves its value untouched when the host does not offer the feature, so
// launcher_model_commit hands the stored value back. display_layout differs: without a list it is
// reset to 0. The profile must be set, as it is read here without a null test.
void normalise_view_settings(LauncherModel *model)
{
    TelvarLauncherCSettings *s = &model->settings;
    const LauncherSystemProfile *profile = model->profile;
    normalise_aspect(model);
    if (model->display_layout_labels && model->display_layout_count > 0)
        s->display_layout = lm_clamp(s->display_layout, 0, model->display_layout_count - 1);
    else
        s->display_layout = 0;
    // The same four widths as in launcher_model_cycle_window_size; a new one has to be added in
    // both places.
    static const int32_t kWidths[] = {960, 1280, 1600, 1920};
    if (model->window_size_offered && !in_set(s->window_width, kWidths, 4))
        s->window_width = 960;
    if (model->supersampling_offered)
        s->supersampling = s->supersampling == 0 ? 1 : lm_clamp(s->supersampling, 1, 4);
    if (model->screen_kind_offered) {
        // A profile without its own list is taken to have four kinds, so the index runs from 0 to
        // 3.
        int32_t kinds = profile->screen_kinds && profile->screen_kind_count > 0 ? profile->screen_kind_count : 4;
        s->screen_kind = lm_clamp(s->screen_kind, 0, kinds - 1);
    }
    if (model->texture_filter_offered)
        s->texture_filter = s->texture_filter ? 1 : 0;
    // Anything outside 1 to 4 becomes 4, including the 0 of an empty record.
    if (model->fmv_filter_offered && (s->fmv_filter < 1 || s->fmv_filter > 4))
        s->fmv_filter = 4;
    if (model->renderer_choice_offered) {
        if (model->renderer_labels && model->renderer_count > 0) {
            // A stale index is replaced by the first OpenGL entry, not clamped, because the
            // nearest entry could be a quite different renderer.
            if (s->renderer < 0 || s->renderer >= model->renderer_count)
                s->renderer = first_opengl_label(model);
        } else {
            // Without labels the setting is a plain 0 or 1.
            s->renderer = s->renderer ? 1 : 0;
        }
    }
    if (model->interp_rate_offered && !lm_interp_rate_known(s->interp_rate))
        s->interp_rate = 0;
    if (model->vsync_mode_offered && (s->vsync_mode < 1 || s->vsync_mode > 3))
        s->vsync_mode = 1;
    if (model->language_labels && model->language_count > 0)
        s->language = lm_clamp(s->language, 0, model->language_count - 1);
    // Whole-number division drops the remainder, which gives steps of 5: 23 becomes 20, and 58
    // becomes 55 and is then clamped to 50.
    if (model->deadzone_pct_offered)
        for (int32_t p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++)
            s->pad_deadzone[p] = lm_clamp(s->pad_deadzone[p] / 5 * 5, 0, 50);
    if (model->mouse_offered) {
        // A sensitivity of 0 or less marks a record without mouse settings, as a zeroed one is.
        // The whole group then gets its defaults, and player one's input source is set to 1.
        if (s->mouse_sensitivity <= 0.0f) {
            s->input_source[0] = 1;
            s->mouse_enabled = 1;
            s->mouse_sensitivity = 0.06f;
            s->mouse_invert_x = 0;
            s->mouse_invert_y = 1;
            s->mouse_bind[0] = 0;
            s->mouse_bind[1] = 2;
            s->mouse_bind[2] = -1;
        } else {
            // Limited to 0.01 to 0.5. The lower end is above 0, so a committed record does not
            // fall into the defaults branch at the next build.
            s->mouse_sensitivity = s->mouse_sensitivity < 0.01f ? 0.01f : s->mouse_sensitivity > 0.5f ? 0.5f
                                                                                                     : s->mouse_sensitivity;
        }
    }
    if (model->gyro_offered) {
        float g = s->gyro_sensitivity;
        // Written as "not above 0" so that a NaN, which fails every comparison, also becomes 1.
        // Otherwise 0.1 is raised to 0.25 and 9 is lowered to 4.
        s->gyro_sensitivity = !(g > 0.0f) ? 1.0f : g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
    }
    if (profile->ws_cells_offered)
        s->ws_cells = s->ws_cells == 0 ? 8 : lm_clamp(s->ws_cells, 1, 16);
}

// Joins the lobby the host named, if any. It must run after init_lobby and after the view is set
// to the dashboard, since it overrides values both of them write.
void join_at_start(LauncherModel *model, const TelvarLauncherCGameInfo *gi)
{
    // A lobby number of 0 means there is nothing to join. netplay_enabled also guarantees that the
    // slot table exists.
    if (!gi || !gi->netplay_autojoin || !model->netplay_enabled)
        return;
    NetplayJoinFn join = (NetplayJoinFn)netplay_slot(model, NETPLAY_SLOT_JOIN_AT_START);
    // If the slot is empty or the join returns 0, the launcher stays on the dashboard with the
    // lobby's starting values.
    if (!join || !join(netplay_user(model), gi->netplay_autojoin))
        return;
    model->lobby_joined = true;
    model->view = LAUNCHER_VIEW_NETPLAY;
    safe_copy(model->join_label, sizeof model->join_label, gi->netplay_autojoin_label);
    // With the slot empty, manual_timing keeps the true that init_lobby gave it.
    if (netplay_slot(model, NETPLAY_SLOT_MANUAL_TIMING))
        model->manual_timing = ((NetplayAskFn)netplay_slot(model, NETPLAY_SLOT_MANUAL_TIMING))(netplay_user(model)) != 0;
    if (netplay_slot(model, NETPLAY_SLOT_INPUT_DELAY)) {
        int delay = ((NetplayAskFn)netplay_slot(model, NETPLAY_SLOT_INPUT_DELAY))(netplay_user(model));
        // An answer of 1 or less is replaced by 6, the same starting value as in init_lobby; 3
        // stays 3.
        model->input_delay = delay <= 1 ? 6 : delay;
    }
}

void init_binding_labels(LauncherModel *model)
{
    // Clamped to the size of the label arrays, so a profile with more buttons cannot write past
    // them.
    int32_t inputs = model->profile ? lm_clamp(model->profile->button_count, 0, TELVAR_LAUNCHER_PAD_INPUTS) : 12;
    for (int32_t p = 0; p < TELVAR_LAUNCHER_MAX_PLAYERS; p++)
        for (int32_t i = 0; i < inputs; i++) {
            // Only player one's first 12 inputs get a default key; other players, and inputs from
            // the thirteenth on, start as "(unbound)".
            const char *key = p == 0 && i < 12 ? kP1Defaults[i] : "(unbound)";
            safe_copy(model->key_labels[p][i], LAUNCHER_LABEL_BYTES, key);
            safe_copy(model->alt_key_labels[p][i], LAUNCHER_LABEL_BYTES, "(unbound)");
            safe_copy(model->pad_labels[p][i], LAUNCHER_LABEL_BYTES, "(unbound)");
        }
    for (int32_t h = 0; h < LAUNCHER_HOTKEYS; h++)
        model->hotkey_texts[h][0] = '\0';
}

} // namespace

// The order of the steps matters: host facts come first because later steps test the offers, the
// texts are terminated before anything reads them, and the profile is chosen before the steps that
// read it. Null settings leave a zeroed record and null game info gets a few fallbacks; only a
// null model stops the build.
void launcher_model_init(LauncherModel *model, const TelvarLauncherCSettings *settings,
                         const TelvarLauncherCGameInfo *game_info, const char *image_path)
{
    if (!model)
        return;
    /* 1, 2 */
    memset(model, 0, sizeof *model);
    if (game_info) {
        copy_game_info(model, game_info);
    } else {
        model->title = "Unknown Game";
        model->region_label = "";
        model->media_word = "ROM";
        model->max_players = 2;
        // Equal limits leave one possible fast-forward speed, 2, and keep the clamp in step 5
        // valid without game info.
        model->ff_speed_min = model->ff_speed_max = 2;
    }
    int32_t game_players = model->max_players;
    TelvarLauncherCSettings *s = &model->settings;
    /* 3 */
    if (settings)
        memcpy(s, settings, sizeof *s);
    // Has to come before the first use of a settings text, such as the test of rom_patch_path
    // below.
    terminate_texts(s);
    // disc_number counts from 1 and disc_selected from 0. With two discs, 0 and 1 select index 0,
    // and 3 is clamped to index 1; without discs it is -1. launcher_model_set_rom later corrects
    // the choice to match the image.
    model->disc_selected =
        model->disc_count > 0 ? (s->disc_number <= 0 ? 0 : lm_clamp(s->disc_number - 1, 0, model->disc_count - 1))
                              : -1;
    lm_normalise_rewind(s);
    /* 4 */
    if (model->rom_patch_offered) {
        // The patch stays on only with a path, because launcher_model_can_launch refuses an
        // enabled patch without one.
        s->rom_patch_enabled = s->rom_patch_enabled && s->rom_patch_path[0] ? 1 : 0;
    } else {
        s->rom_patch_enabled = 0;
        s->rom_patch_path[0] = '\0';
    }
    // The patched image's path and checksums are not carried over from the stored record.
    s->patched_path[0] = '\0';
    s->patched_sha1[0] = '\0';
    s->patched_crc32[0] = '\0';
    /* 5 */
    s->ff_speed = s->ff_speed < 1 ? model->ff_speed_min : lm_clamp(s->ff_speed, model->ff_speed_min, model->ff_speed_max);
    /* 6 */
    apply_shortcut_defaults(model, game_info);
    /* 7 */
    if (model->sharp_scaling_offered) {
        // The linear filter wins when a record has both set, so at most one of the two is on
        // afterwards.
        s->linear_filter = s->linear_filter ? 1 : 0;
        s->sharp_scaling = s->linear_filter ? 0 : (s->sharp_scaling ? 1 : 0);
    }
    if (model->frame_blend_offered)
        s->frame_blend = s->frame_blend ? 1 : 0;
    /* 8, 9 */
    memset(&s->netplay_config, 0, sizeof s->netplay_config);
    init_lobby(model);
    // A one-player game still gets 2 here; other counts stay as they are.
    model->host_max_players = game_players == 1 ? 2 : lm_clamp(game_players, 1, TELVAR_LAUNCHER_MAX_PLAYERS);
    /* 10 */
    if (game_info && game_info->default_settings) {
        memcpy(&model->default_settings, game_info->default_settings, sizeof model->default_settings);
        // Tells real defaults from the zeroed record that is there when the host gave none.
        model->has_defaults = true;
    }
    /* 11 */
    s->adaptive_view = model->adaptive_view_offered && s->adaptive_view ? 1 : 0;
    // A record's 0 means on here, so only a negative value reads as off. A slot switched off is 0
    // in the model, -1 after launcher_model_commit and 0 again at the next build.
    for (int32_t slot = 0; slot < 2; slot++)
        s->memcard_enabled[slot] = s->memcard_enabled[slot] >= 0 ? 1 : 0;
    /* 12 */
    model->profile = launcher_profile_for_game(game_info);
    // Lowers the count to the profile's limit: a game for 4 on a profile for 2 ends with 2.
    model->max_players = lm_clamp(model->max_players, 1, model->profile->max_players);
    /* 13, 14, 15 */
    normalise_pad_modes(model);
    for (int32_t pak = 0; pak < model->tpak_count; pak++)
        lm_inspect_tpak(model, pak);
    normalise_view_settings(model);
    /* 16, 17 */
    launcher_model_set_rom(model, image_path);
    launcher_model_password_reload(model);
    // A card is inspected only if it has a path and the host supplied the callback, whether or not
    // its slot is enabled.
    for (int32_t slot = 0; slot < 2; slot++)
        if (s->memcard_path[slot][0] && model->memcard_inspect)
            lm_inspect_memcard(model, slot);
    /* 18, 19 */
    model->view = LAUNCHER_VIEW_DASHBOARD;
    model->exit_code = LAUNCHER_EXIT_RUNNING;
    model->config_player = 0;
    lm_bios_setup_init(model);
    // Placed after the view is set above, since a successful join switches it to the netplay view.
    join_at_start(model, game_info);
    lm_setup_wizard_decide(model);
    /* 20 */
    init_binding_labels(model);
}

// Leaves the model as it is and changes only the copy, so it can be called more than once while
// the launcher runs.
void launcher_model_commit(const LauncherModel *model, TelvarLauncherCSettings *out)
{
    if (!model || !out)
        return;
    memcpy(out, &model->settings, sizeof *out);
    // The model's 0 for a disabled slot would read as on at the next build, so it leaves as -1.
    for (int32_t slot = 0; slot < 2; slot++)
        if (out->memcard_enabled[slot] <= 0)
            out->memcard_enabled[slot] = -1;
}
