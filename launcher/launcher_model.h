/* launcher_model.h: the whole state of one launcher window.
** The model holds a copy of the settings record the player edits, a snapshot
** of factory defaults, the facts copied from the host's game-info record
** (the model keeps no pointer to that record), the chosen system profile,
** the current game image and disc set, dialogs, binding capture, job and
** BIOS state, and the texts the screens draw each frame.
**
** Conventions of every model operation (launcher_model_<verb>_<setting>):
**   (1) the model comes first, and a null model does nothing or answers 0,
**       -1 or the empty text;
**   (2) out-of-range indexes are ignored, and a setting the host does not
**       offer is left alone, so the screens call them unconditionally;
**   (3) outcomes the player sees go to status texts of the model;
**   (4) texts are fixed-size and always terminated; copies are cut at a
**       character boundary (paths keep at most 511 bytes, status texts 255).
** One instance per window, owned by the launcher entry point, zeroed when
** the model is built; only the UI thread touches it, except the job record
** of the job thread. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODEL_H
#define KORVANE_LAUNCHER_LAUNCHER_MODEL_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_records.h"
#include "launcher/launcher_settings.h"
#include "launcher/system_profiles.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_STATUS_BYTES 256
#define LAUNCHER_LABEL_BYTES 32 /* binding labels and hotkey texts: 31 bytes */
#define LAUNCHER_CAMERA_BINDS 12
#define LAUNCHER_HOTKEYS 17
/* Hotkeys whose [KeyMap] actions the PS1 host's shortcuts are: the game
** reads their keys from config.ini. */
#define LAUNCHER_HOTKEY_TURBO 4
#define LAUNCHER_HOTKEY_REWIND 14
#define LAUNCHER_HOTKEY_SAVE_STATE_MENU 15
#define LAUNCHER_HOTKEY_TURBO_TOGGLE 16

/* `view` */
enum {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST_TOOLS = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
};

/* `exit_code` */
enum {
    LAUNCHER_EXIT_RUNNING = 0,
    LAUNCHER_EXIT_PLAY = 1,
    LAUNCHER_EXIT_QUIT = 2,
    LAUNCHER_EXIT_RELAUNCH = 3,
};

typedef struct LauncherModel {
    /* 1. Copies of game-info fields, under the record's names. */
    const char *title;        /* "Unknown Game" when the host gives none */
    const char *region_label; /* "" when the host gives none */
    const char *console_name;
    const char *console_tag;
    int32_t widescreen_toggle_offered;
    int32_t msu1_offered;
    const char *aux_text;
    const char *msu1_patch_path;
    const char *save_path;
    bool has_save_path;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char *password_text_path;
    const char *password_aux_a;
    const char *password_record_path;
    const char *password_aux_b;
    /* The save that holds the password record: its size (2,048 when not
    ** positive) and the record's offset in it. The game-info record has no
    ** slot for them, so a host that offers the record sets them after the
    ** model is built. */
    int32_t password_save_bytes;
    int32_t password_record_offset;
    const char *reserved_text;
    int32_t zapper_offered;
    int32_t solar_offered;
    TelvarLauncherDiscVerifyFn disc_verify;
    TelvarLauncherMemcardInspectFn memcard_inspect;
    TelvarLauncherBiosVerifyFn bios_verify;
    /* Setup and job slots: the setup ones are copied only for a setup host. */
    int32_t setup_host;
    int32_t force_setup;
    int32_t setup_after_jobs;
    int32_t toolchain_step;
    int32_t setup_flag_a;
    const char *setup_text_a;
    const char *setup_text_b;
    const char *setup_text_c;
    TelvarLauncherPrepareDiscFn prepare_disc;
    TelvarLauncherJobFn prepare_disc_progress;
    TelvarLauncherJobFn rebuild;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    const char *prepare_text;
    const char *disc_ready_text;
    const char *rebuild_text;
    const char *rebuild_done_text;
    TelvarLauncherJobFn pgo_optimize;
    const char *pgo_text;
    const char *pgo_done_text;
    TelvarLauncherJobFn fmv_timing;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    TelvarLauncherToolchainPresentFn toolchain_present;
    TelvarLauncherEnsureToolchainFn ensure_toolchain;
    TelvarLauncherToolchainStatusFn toolchain_status;
    TelvarLauncherToolchainNoteFn toolchain_note;
    TelvarLauncherPersistPathsFn persist_paths;
    TelvarLauncherPersistDiscPathsFn persist_disc_paths;
    void *user_data;
    const char *boxart_path;
    int32_t tpak_count; /* 0..4 */
    TelvarLauncherTpakInspectFn tpak_inspect;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    /* The offered flags and the choices they come with. */
    int32_t pad_modes_offered;
    int32_t pad_mode_selectable;
    int32_t fixed_pad_mode; /* 0..2 */
    int32_t hide_controller_panel;
    uint32_t aspect_mask;
    int32_t window_size_offered;
    int32_t renderer_choice_offered;
    int32_t supersampling_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t interp_rate_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t reserved_flag;
    int32_t bios_selectable;
    int32_t deadzone_pct_offered;
    int32_t aspect_experimental;
    int32_t hide_binding_list;
    int32_t gyro_offered;
    int32_t sharp_scaling_offered;
    int32_t affine_filter_offered;
    int32_t perspective_offered;
    int32_t rewind_offered;
    int32_t vsync_mode_offered;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    int32_t identity_offered;
    const char *identity_text;
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t rom_patch_offered;
    const char *rom_patch_slot_a; /* note the screens show */
    const char *rom_patch_slot_b; /* folder of the patched-image cache */
    const char *rom_patch_slot_c; /* expected SHA-1 text of the patched image */
    bool netplay_enabled; /* the host's flag and a netplay table */
    const TelvarLauncherCNetplayCallbacks *netplay;
    const struct TelvarLauncherCModProvider *mod_provider;
    const char *const *view_mode_labels;
    int32_t view_mode_count;
    const char *aspect_caption;
    const char *aspect_tooltip;
    int32_t adaptive_view_offered;
    const char *const *display_layout_labels;
    int32_t display_layout_count;
    int32_t assist_tools_offered;
    const char *assist_tools_note;
    const char *credits_text;
    int32_t assist_bindings_offered;
    const char *const *host_shortcut_labels;
    int32_t host_shortcut_count; /* 0..8 */
    int32_t shortcut_key_default[TELVAR_LAUNCHER_HOST_SHORTCUTS];
    int32_t shortcut_pad_default[TELVAR_LAUNCHER_HOST_SHORTCUTS];
    int32_t max_players; /* 1..8, and at most the profile's */
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t *expected_sha256;
    uint64_t expected_sha256_count;
    const char *const *expected_sha1;
    uint64_t expected_sha1_count;
    const char *media_word; /* "ROM" when the host gives none */
    const char *const *language_labels;
    int32_t language_count;
    const char *config_ini_path;
    const char *keybinds_path;
    const char *const *host_notices;
    int32_t host_notice_count; /* all the host gave; the screens show the first TELVAR_LAUNCHER_HOST_NOTICES */

    /* 2. Memory cards, per slot. */
    uint16_t memcard_blocks[2]; /* bit i: card block i + 1 holds a save */
    bool memcard_fresh[2];      /* created by this launcher window */
    bool memcard_valid[2];      /* the inspector found a formatted card */
    bool memcard_inspected[2];  /* the inspector answered */

    /* 3. The system profile chosen at build. */
    const LauncherSystemProfile *profile;

    /* 4. The current game image. */
    bool image_set;
    char image_path[TELVAR_LAUNCHER_PATH_BYTES];
    char image_sha1[41]; /* lower-case hexadecimal */
    char image_name[128]; /* the file-name part, or "(none)" */
    char image_size_label[48]; /* "--" when the file could not be read */
    bool crc_ok;
    bool sha256_ok;
    bool sha1_ok;

    /* 5. The disc set. */
    const TelvarLauncherCDisc *discs;
    int32_t disc_count;    /* usable entries, at most 8 */
    int32_t disc_selected; /* -1 none */
    char disc_path[TELVAR_LAUNCHER_MAX_DISCS][TELVAR_LAUNCHER_PATH_BYTES]; /* the player's choices */
    char disc_label_buf[TELVAR_LAUNCHER_MAX_DISCS][32];

    /* 6. The host's disc verdict. */
    char disc_serial[16];
    char disc_region[8];
    int32_t disc_identified;
    int32_t disc_verdict; /* as TelvarLauncherCDiscVerify's */
    int32_t disc_tracks;
    int32_t disc_fingerprint_ok;
    char disc_fingerprint[65];
    char disc_message[160];

    /* 7. Settings. */
    TelvarLauncherCSettings settings;
    TelvarLauncherCSettings default_settings;
    bool has_defaults;

    /* 8. Navigation and dialogs. */
    int32_t view;          /* LAUNCHER_VIEW_* */
    int32_t exit_code;     /* LAUNCHER_EXIT_* */
    int32_t config_player; /* 0..7: the controller view's player */
    bool skip_confirm_open;
    bool restore_confirm_open;
    bool lobby_joined; /* cleared when leaving the Netplay view */
    /* BIOS status. */
    bool bios_ok;
    bool bios_warning;
    bool bios_needs_generation;
    char bios_status_text[LAUNCHER_STATUS_BYTES];
    /* First-run setup. */
    bool setup_open;
    int32_t setup_step; /* 0 toolchain, 1 media */
    bool toolchain_auto_download;
    bool toolchain_ready;
    bool toolchain_update_available;
    bool toolchain_update_skipped;
    char toolchain_current_version[TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES];
    char toolchain_latest_version[TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES];
    char toolchain_zip_path[TELVAR_LAUNCHER_PATH_BYTES];
    /* BIOS selection and its tentative switch. */
    bool bios_confirm_open;
    char bios_candidate_path[TELVAR_LAUNCHER_PATH_BYTES];
    bool bios_revert_pending;
    char bios_previous_path[TELVAR_LAUNCHER_PATH_BYTES];
    bool return_to_setup;
    bool bios_play_prompt_open;
    /* Play was refused for the BIOS the launch would use: while the host
    ** still refuses it, every view shows bios_status_text above its body. */
    bool play_refused;
    /* Jobs. */
    bool job_running;
    float job_spinner;  /* 0..1 */
    float job_progress; /* -1 indeterminate */
    char job_title[128];
    char job_text[LAUNCHER_STATUS_BYTES];
    char status_message[LAUNCHER_STATUS_BYTES];
    bool disc_prepared;
    char relaunch_path[TELVAR_LAUNCHER_PATH_BYTES];
    bool pgo_confirm_open;
    bool fmv_timing_confirm_open;

    /* 9. Lobby state of the netplay screens. */
    char nickname_edit[64];
    char lobby_url[256];
    char lobby_title[96];
    char host_port[16];
    char host_ip_text[64];
    char join_address[64]; /* the Join Direct prompt's host */
    char join_port[16];
    char join_label[96];
    int32_t input_delay; /* frames */
    int32_t input_prediction;
    bool manual_timing;
    int32_t host_max_players;
    /* The netplay screens' prompts, modals and lines (launcher_netplay.h). */
    char netplay_status[160];
    bool name_prompt_open;
    bool name_prompt_auto; /* opened by the Netplay view itself */
    char name_prompt_error[64]; /* holds the 49-character refusal whole */
    char host_modal_error[128];
    bool host_modal_reopen;
    char host_password[64];
    bool network_settings_open;
    bool network_settings_loaded; /* read once per launcher run */
    bool join_password_open;
    char join_password[64];
    bool join_direct_open;
    bool direct_lobby; /* in a LAN or direct-IP lobby */
    char direct_lobby_address[96];
    int32_t selected_lobby; /* -1 none */
    char preferred_ip[64];
    int32_t host_address_count;
    TelvarLauncherCNetplayAddress host_addresses[TELVAR_LAUNCHER_NETPLAY_ADDRESSES];
    bool lan_only;
    bool lobby_settings_open;
    bool lobby_mods_open;
    bool manual_input_delay;
    bool manual_input_prediction;
    bool rollback_on;
    int32_t lobby_max_players;
    char public_ip[64];
    bool public_ip_asked;
    char lobby_chat_input[256];
    int32_t lobby_chat_seen; /* sequence of the last chat line shown */
    bool lobby_chat_refocus;
    char server_chat_input[256];
    int32_t server_chat_seen;
    bool server_chat_refocus;

    /* 10. Binding capture. */
    bool capturing;
    int32_t capture_index;
    int32_t capture_alt; /* 1: the alternate key slot */
    bool capture_pad;
    bool map_all;
    bool map_all_pad;
    int32_t map_all_step; /* 0..23 */
    bool capture_accepts_mouse;
    bool camera_capture;
    int32_t camera_index; /* 0..11 */
    bool assist_capture;
    bool hotkey_capture;
    int32_t hotkey_index; /* 0..LAUNCHER_HOTKEYS - 1 */

    /* 11. Connected pads and binding labels. */
    uint32_t pad_instance_id[TELVAR_LAUNCHER_MAX_PLAYERS]; /* SDL joystick instance id */
    char pad_name[TELVAR_LAUNCHER_MAX_PLAYERS][64];
    char key_labels[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_INPUTS][LAUNCHER_LABEL_BYTES];
    char alt_key_labels[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_INPUTS][LAUNCHER_LABEL_BYTES];
    char pad_labels[TELVAR_LAUNCHER_MAX_PLAYERS][TELVAR_LAUNCHER_PAD_INPUTS][LAUNCHER_LABEL_BYTES];
    char camera_labels[LAUNCHER_CAMERA_BINDS][LAUNCHER_LABEL_BYTES];
    char hotkey_texts[LAUNCHER_HOTKEYS][LAUNCHER_LABEL_BYTES];

    /* 12. Other consoles' features. */
    uint8_t tpak_info[TELVAR_LAUNCHER_TPAK_SLOTS][TELVAR_LAUNCHER_TPAK_RECORD_BYTES];
    bool tpak_info_valid[TELVAR_LAUNCHER_TPAK_SLOTS];
    char password_text[128];
    bool light_gun_mouse;
    bool light_gun_crosshair;
    bool msu1_patch_offered;
    bool msu1_patch_done;
    char patched_image_path[TELVAR_LAUNCHER_PATH_BYTES];
    char patched_image_sha1[41];
    char patch_status_text[LAUNCHER_STATUS_BYTES];

    /* 13. The Mods screens. Indexes are the provider's; neither is kept in
    ** range here: the screens show a placeholder for a stale one. */
    int32_t mod_selected_package;
    int32_t mod_selected_feature;
    char mod_search[96];                   /* shared by both screens */
    char mod_status[LAUNCHER_STATUS_BYTES]; /* the last mod operation's result or error */
} LauncherModel;

/* Shows view 0..7; anything else is ignored. Leaving the Netplay view
** clears lobby_joined. */
void launcher_model_set_view(LauncherModel *model, int32_t view);
/* The controller view of a player, clamped to 0..7. */
void launcher_model_open_config(LauncherModel *model, int32_t player);


/* ---- Building and committing ---------------------------------------------
** Builds the whole model from the host's records (either may be null) and
** the image path (may be null): facts copied, settings normalised to values
** the setters produce, profile chosen, image set, cards inspected, BIOS and
** setup state prepared, binding labels reset. */
void launcher_model_init(LauncherModel *model, const TelvarLauncherCSettings *settings,
                         const TelvarLauncherCGameInfo *game_info, const char *image_path);
/* Copies the edited settings into out (null: nothing). A disabled card slot
** goes back as -1, the host's "no", so a model built on the committed record
** commits the same bytes. */
void launcher_model_commit(const LauncherModel *model, TelvarLauncherCSettings *out);

/* ---- The game image and the disc set ---------------------------------------
** Disc i's effective path is the player's choice for it, else the host's. */
void launcher_model_set_rom(LauncherModel *model, const char *path);
const char *launcher_model_rom_path(const LauncherModel *model);
/* A prepared patched image, else the image. */
const char *launcher_model_effective_rom_path(const LauncherModel *model);
/* Cartridges: every checksum the host expects matched (none expected: false). */
bool launcher_model_rom_verified(const LauncherModel *model);
int32_t launcher_model_disc_count(const LauncherModel *model);
int32_t launcher_model_disc_selected(const LauncherModel *model); /* -1 without discs */
int32_t launcher_model_disc_number(const LauncherModel *model, int32_t disc);
const char *launcher_model_disc_label(LauncherModel *model, int32_t disc);
const char *launcher_model_disc_path(const LauncherModel *model, int32_t disc);
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int32_t disc);
bool launcher_model_disc_ready(const LauncherModel *model, int32_t disc);
int32_t launcher_model_discs_ready_count(const LauncherModel *model);
void launcher_model_select_disc(LauncherModel *model, int32_t disc);
void launcher_model_set_disc_path(LauncherModel *model, int32_t disc, const char *path);
/* Fills the missing discs of a set from the first disc that opens, by
** rewriting "Disc N" / "CD N" (blank or none) in its file name; returns how
** many were found. */
int32_t launcher_model_autofill_sibling_discs(LauncherModel *model);

/* ---- BIOS status ----------------------------------------------------------- */
void launcher_model_refresh_bios_status(LauncherModel *model);

/* ---- Play gates -------------------------------------------------------------- */
bool launcher_model_can_launch(const LauncherModel *model);
/* Netplay needs a disc verified without warnings and its fingerprint. */
bool launcher_model_netplay_disc_ok(const LauncherModel *model);

/* ---- Choosing a BIOS --------------------------------------------------------
** Paths are made absolute when the file exists; empty means the open BIOS.
** Paths with a line break are refused (status_message). */
/* Sets the path unconditionally and ends a pending switch. */
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
/* Verifies through the host first. A rejected file changes nothing but
** bios_status_text; a retail BIOS the build has no code for opens the switch
** confirmation, or inside the wizard switches tentatively. */
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
/* Ignored while a job runs. A setup host starts code generation; any other
** host goes back to the previous BIOS at once. */
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
/* Play must show the "BIOS not ready" prompt first. */
bool launcher_model_bios_blocks_play(const LauncherModel *model);
/* Without a BIOS choice: everything else is ready, but the host refused the
** BIOS its launch would use (bios_status_text says why). Play then asks the
** host again and refuses while it still refuses. */
bool launcher_model_fixed_bios_blocks_play(const LauncherModel *model);
void launcher_model_bios_play_prompt(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);

/* ---- First-run setup (setup hosts only) ------------------------------------ */
bool launcher_model_setup_media_confirm_only(const LauncherModel *model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *model);
/* The reason generation cannot start yet, or null. */
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);
bool launcher_model_can_start_bios_regen(const LauncherModel *model);
void launcher_model_setup_start_bios_regen(LauncherModel *model);
bool launcher_model_can_finish_setup(const LauncherModel *model);
/* Writes the sidecars and closes the wizard when it may finish. */
void launcher_model_finish_setup(LauncherModel *model);
bool launcher_model_can_advance_toolchain(const LauncherModel *model);
void launcher_model_skip_toolchain_update(LauncherModel *model);
/* Uses a toolchain already present, else asks the host's ensure_toolchain
** to download or install one; the launcher downloads nothing itself. */
void launcher_model_start_ensure_toolchain(LauncherModel *model);

/* ---- Jobs ---------------------------------------------------------------------
** One job at a time on one thread, through the host's callbacks; starters
** refuse silently while a job runs or without the callback. */
/* Selects the image when it is not the current one, writes the sidecars and
** prepares it. */
void launcher_model_start_prepare_disc(LauncherModel *model, const char *image_path);
void launcher_model_start_rebuild(LauncherModel *model);
void launcher_model_request_pgo_optimize(LauncherModel *model);
void launcher_model_pgo_confirm_cancel(LauncherModel *model);
void launcher_model_pgo_confirm_accept(LauncherModel *model);
void launcher_model_request_fmv_timing_optimize(LauncherModel *model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *model);
/* Once per frame while a job runs: progress, then the result (follow-up
** job, relaunch request with exit_code 3, or the wizard again). Returns 0. */
int launcher_model_poll_prepare_disc(LauncherModel *model);
/* Before the model goes away: waits for a running job's callback to return
** and joins its thread; its result is dropped. */
void launcher_model_shutdown(LauncherModel *model);

/* ---- Game password (other consoles) -------------------------------------- */
void launcher_model_password_reload(LauncherModel *model);
/* Twelve digits 1..8, optionally grouped; anything else is refused and the
** files stay untouched. */
void launcher_model_password_commit(LauncherModel *model, const char *text);

/* ---- Other consoles' features -------------------------------------------
** Each does nothing unless the host offers the feature (the folder, device
** and battery-save setters excepted). Transfer paks are 0 .. tpak_count - 1. */
void launcher_model_set_tpak_rom(LauncherModel *model, int32_t pak, const char *path);
void launcher_model_set_tpak_save(LauncherModel *model, int32_t pak, const char *path);
void launcher_model_clear_tpak(LauncherModel *model, int32_t pak);
/* On, or automatic with a cartridge set. */
bool launcher_model_tpak_enabled(const LauncherModel *model, int32_t pak);
void launcher_model_toggle_tpak(LauncherModel *model, int32_t pak);
/* The battery save changes only after a backup ("<save>.bak", else the
** first free ".bak.1" .. ".bak.9") was written whole and read back; else
** nothing changes and status_message says so. */
void launcher_model_import_sram(LauncherModel *model, const char *chosen_path);
void launcher_model_clear_sram(LauncherModel *model);
void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *folder);
/* Writes "<name>.msu1<ext>" beside the image and selects it. */
void launcher_model_apply_msu1_patch(LauncherModel *model);
void launcher_model_skip_msu1_patch(LauncherModel *model);
void launcher_model_set_solar_zip(LauncherModel *model, const char *zip);          /* trimmed, 15 bytes */
void launcher_model_set_solar_country(LauncherModel *model, const char *country);  /* trimmed, 7 bytes */
void launcher_model_set_solar_source(LauncherModel *model, int32_t source);
void launcher_model_set_solar_manual_step(LauncherModel *model, int32_t step);     /* 0..8 */
void launcher_model_set_solar_full_sun(LauncherModel *model, int32_t full_sun);    /* 300..1,200 */
void launcher_model_toggle_integer_scale(LauncherModel *model);
void launcher_model_toggle_hdpack(LauncherModel *model);
void launcher_model_set_hdpack_dir(LauncherModel *model, const char *folder);
void launcher_model_set_audio_device(LauncherModel *model, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *model);
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);
void launcher_model_set_rom_patch(LauncherModel *model, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *model);
void launcher_model_toggle_rom_patch(LauncherModel *model);
/* On Play: 1 when Play may go on (a patch on is applied to the verified
** image into the checksum-named cache), 0 with the reason in
** patch_status_text. */
int launcher_model_prepare_rom_patch(LauncherModel *model);

/* ---- Memory cards and players ---------------------------------------------
** Slots are 0 and 1; other slots do nothing. */
void launcher_model_set_memcard_path(LauncherModel *model, int32_t slot, const char *path);
/* Writes a new empty card and, once it is on disk, uses it. A file that may
** hold saves is replaced only with replace_confirmed; without it the model
** asks for the confirmation in status_message and changes nothing. */
void launcher_model_new_memcard(LauncherModel *model, int32_t slot, const char *path, bool replace_confirmed);
void launcher_model_toggle_memcard(LauncherModel *model, int32_t slot);
/* Bit i: card block i + 1 holds a save; 0 when the host told nothing. */
uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, int32_t slot);
bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
int32_t launcher_model_visible_player_count(const LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
bool launcher_model_virtual_stylus_available(const LauncherModel *model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);

/* ---- Setting cyclers, toggles and labels ------------------------------------
** Each edits the model's settings copy and keeps it to values the model
** build keeps; a setting the host does not offer is left alone. Labels are
** constant texts or a static buffer of the operation, valid until its next
** call. */
void launcher_model_cycle_scale(LauncherModel *model); /* 1..6 */
const char *launcher_model_scale_label(const LauncherModel *model);
void launcher_model_toggle_filter(LauncherModel *model);
/* Nearest -> Linear -> Sharp fractional. */
void launcher_model_cycle_scaling_filter(LauncherModel *model);
const char *launcher_model_scaling_filter_label(const LauncherModel *model);
void launcher_model_toggle_affine_filter(LauncherModel *model);
void launcher_model_toggle_frame_blend(LauncherModel *model);
void launcher_model_toggle_widescreen(LauncherModel *model);
void launcher_model_toggle_adaptive_view(LauncherModel *model);
/* The host's view modes, else the aspect choices of aspect_mask, else
** Native / 16:9 fixed / Adaptive; Adaptive ends the cycle when offered. */
void launcher_model_cycle_view_mode(LauncherModel *model);
const char *launcher_model_view_mode_label(const LauncherModel *model);
void launcher_model_cycle_display_layout(LauncherModel *model);
const char *launcher_model_display_layout_label(const LauncherModel *model);
void launcher_model_ws_cells_delta(LauncherModel *model, int32_t delta);
const char *launcher_model_ws_cells_label(const LauncherModel *model);
/* Choice 0 (4:3) always; 1 (16:9) and 2 (21:9) by aspect_mask. */
bool launcher_model_aspect_offered(const LauncherModel *model, int32_t choice);
void launcher_model_cycle_aspect(LauncherModel *model);
const char *launcher_model_aspect_label(const LauncherModel *model);
void launcher_model_cycle_freq(LauncherModel *model);
const char *launcher_model_freq_label(const LauncherModel *model);
void launcher_model_volume_delta(LauncherModel *model, int32_t delta);
void launcher_model_cycle_window_size(LauncherModel *model);
const char *launcher_model_window_size_label(const LauncherModel *model);
void launcher_model_toggle_renderer(LauncherModel *model);
const char *launcher_model_renderer_label(const LauncherModel *model);
void launcher_model_cycle_supersampling(LauncherModel *model);
const char *launcher_model_supersampling_label(const LauncherModel *model);
void launcher_model_cycle_aa(LauncherModel *model);
const char *launcher_model_aa_label(const LauncherModel *model);
void launcher_model_toggle_texture_filter(LauncherModel *model);
const char *launcher_model_texture_filter_label(const LauncherModel *model);
void launcher_model_cycle_fmv_filter(LauncherModel *model);
const char *launcher_model_fmv_filter_label(const LauncherModel *model);
/* A non-empty preset also chooses the OpenGL renderer. */
void launcher_model_set_shader_path(LauncherModel *model, const char *path);
void launcher_model_clear_shader_path(LauncherModel *model);
void launcher_model_toggle_geometry_correction(LauncherModel *model);
/* Geometry correction is on but does nothing below 2x supersampling. */
bool launcher_model_geometry_correction_inert(const LauncherModel *model);
void launcher_model_toggle_perspective_texturing(LauncherModel *model);
void launcher_model_cycle_screen_kind(LauncherModel *model);
const char *launcher_model_screen_kind_label(const LauncherModel *model);
void launcher_model_toggle_frame_interp(LauncherModel *model);
void launcher_model_cycle_interp_fps(LauncherModel *model);
const char *launcher_model_interp_fps_label(const LauncherModel *model);
void launcher_model_toggle_spu_hq(LauncherModel *model);
void launcher_model_toggle_rewind_enabled(LauncherModel *model);
void launcher_model_cycle_rewind_depth(LauncherModel *model);
const char *launcher_model_rewind_depth_label(const LauncherModel *model);
/* 1 -> 4 -> 8 -> 12 -> 15 -> 1: the intervals the runtime keeps. */
void launcher_model_cycle_rewind_interval(LauncherModel *model);
const char *launcher_model_rewind_interval_label(const LauncherModel *model);
void launcher_model_cycle_vsync(LauncherModel *model);
const char *launcher_model_vsync_label(const LauncherModel *model);
void launcher_model_toggle_vsync(LauncherModel *model);
void launcher_model_toggle_skip_fmv(LauncherModel *model);
void launcher_model_toggle_turbo_loads(LauncherModel *model);
void launcher_model_cycle_fullscreen(LauncherModel *model); /* Off, Borderless, Exclusive */
const char *launcher_model_fullscreen_label(const LauncherModel *model);
void launcher_model_toggle_fullscreen(LauncherModel *model);
void launcher_model_cycle_language(LauncherModel *model);
const char *launcher_model_language_label(const LauncherModel *model);
/* Players 1 and 2 together, in steps of 5 up to 50, then 0. */
void launcher_model_cycle_deadzone_pct(LauncherModel *model);
const char *launcher_model_deadzone_pct_label(const LauncherModel *model);
/* Restore defaults asks first; it needs the host's defaults snapshot. */
bool launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
void launcher_model_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);

/* ---- Input sources, pad modes and options ------------------------------
** Players are numbered from 0 and clamped to 0..7 unless stated. Sources:
** 0 none, 1 keyboard, 2 gamepad. Without a profile mode list a keyboard
** player drives the D-Pad pad (mode 2) and a gamepad player the analog one
** (mode 1) whenever the host lets the player choose modes. */

/* Inputs the player can bind: 12 without a profile, else the profile's
** count for the pad mode of player 1 or 2 (later players use player 2's);
** at most 24. */
int32_t launcher_model_active_button_count(const LauncherModel *model, int32_t player);
/* pad_name null means "Gamepad"; the pad fields are cleared for other sources. */
void launcher_model_set_source(LauncherModel *model, int32_t player, int32_t source, uint32_t pad_instance_id,
                               const char *pad_name, const char *pad_guid);
void launcher_model_cycle_player_src(LauncherModel *model, int32_t player);
/* Players 0 and 1 only; any other player number changes nothing. */
void launcher_model_set_pad_mode(LauncherModel *model, int32_t player, int32_t mode);
/* Whether launcher_model_set_pad_mode takes a mode for this player: the host
** lets modes be chosen and the player is 0 or 1. */
bool launcher_model_pad_mode_editable(const LauncherModel *model, int32_t player);
void launcher_model_deadzone_delta(LauncherModel *model, int32_t player, int32_t delta);
const char *launcher_model_player_src_label(const LauncherModel *model, int32_t player);
void launcher_model_set_mouse_source(LauncherModel *model, bool on);
void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *model);
void launcher_model_toggle_mouse_invert_y(LauncherModel *model);
void launcher_model_set_mouse_bind(LauncherModel *model, int32_t button, int32_t action);
void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value);
/* Turning skip-launcher on asks first; turning it off does not. */
void launcher_model_request_skip_toggle(LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);
void launcher_model_reset_player_bindings(LauncherModel *model, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel *model);

/* ---- Binding capture -----------------------------------------------------
** An input capture (key, key slot, pad, or a host shortcut's) waits until
** the screens cancel it after storing the binding; map-all chains one input
** capture per step through the PS1 map-all order; hotkey and camera
** captures are separate and survive launcher_model_cancel_capture. Inputs
** are the configured player's (config_player). */
void launcher_model_begin_capture(LauncherModel *model, int32_t index);
/* slot 1: the alternate key of the input. */
void launcher_model_begin_capture_slot(LauncherModel *model, int32_t index, int32_t slot);
/* An index out of range turns a running capture into a pad capture. */
void launcher_model_begin_pad_capture(LauncherModel *model, int32_t index);
void launcher_model_begin_map_all(LauncherModel *model);
void launcher_model_map_all_advance(LauncherModel *model);
void launcher_model_begin_assist_capture(LauncherModel *model, int32_t index, bool pad);
/* The launcher hotkey whose [KeyMap] action host shortcut `index` is on this
** console (its key is config.ini's, captured as a hotkey); -1 when the
** shortcut's key lives in the settings record (`shortcut_key`). */
int32_t launcher_model_host_shortcut_hotkey(const LauncherModel *model, int32_t index);
/* Stored only while a key (pad) capture runs; the capture stays active. */
void launcher_model_set_captured_key(LauncherModel *model, int32_t key_code);
void launcher_model_set_captured_pad(LauncherModel *model, int32_t pad_code);
void launcher_model_cancel_capture(LauncherModel *model);
void launcher_model_begin_hk_capture(LauncherModel *model, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *model);
void launcher_model_begin_camera_capture(LauncherModel *model, int32_t bind);
void launcher_model_cancel_camera_capture(LauncherModel *model);

/* Names the screens show; "?" out of range. */
const char *launcher_button_name(int32_t index);
const char *launcher_hotkey_name(int32_t index);
const char *launcher_view_name(int32_t index);

#ifdef __cplusplus
}
#endif

#endif
