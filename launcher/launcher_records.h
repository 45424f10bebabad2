/* launcher_records.h: the plain C records the launcher and its host exchange.
** The host fills one game-info record (which game and console, which settings
** and features are offered, which host callbacks the launcher may call); the
** launcher reads it once when its model is built and never writes it. Host
** callbacks fill the small verify and inspect records.
**
** Rules every record keeps:
**   (1) plain data, no constructors: the host clears a record with zeros
**       before filling it, and every field it does not name stays zero;
**   (2) text pointers point at NUL-terminated UTF-8 the host owns and keeps
**       alive until the launcher window has closed;
**   (3) flags are 32-bit integers, any non-zero value meaning yes;
**   (4) fixed-size texts are always terminated; the launcher clears a record
**       before it calls the host's callback.
** The field order is part of the interface: never reorder or insert. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_RECORDS_H
#define KORVANE_LAUNCHER_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVAR_LAUNCHER_PATH_BYTES 512 /* paths keep at most 511 characters */
#define TELVAR_LAUNCHER_MAX_PLAYERS 8
#define TELVAR_LAUNCHER_MAX_DISCS 8
#define TELVAR_LAUNCHER_HOST_SHORTCUTS 8
#define TELVAR_LAUNCHER_HOST_NOTICES 4
#define TELVAR_LAUNCHER_MEMCARD_BLOCKS 15
#define TELVAR_LAUNCHER_TPAK_SLOTS 4
#define TELVAR_LAUNCHER_TPAK_RECORD_BYTES 152 /* a TelvarLauncherCTpakCart */
#define TELVAR_LAUNCHER_NETPLAY_SLOTS 90
#define TELVAR_LAUNCHER_JOB_RESULT_BYTES 512
#define TELVAR_LAUNCHER_JOB_MESSAGE_BYTES 256
#define TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES 64

/* Declared by the mod framework's launcher header; the launcher only copies
** the pointer, and a null pointer hides the Mods view. */
struct TelvarLauncherCModProvider;
/* launcher/launcher_settings.h */
struct TelvarLauncherCSettings;

/* ---- Records the host's callbacks fill ---------------------------------- */

typedef struct TelvarLauncherCBiosVerify {
    int32_t ok;           /* the BIOS may be used */
    int32_t crc_mismatch; /* warning: not the validated retail dump */
    char message[160];    /* one line for the player */
    int32_t needs_rebuild; /* a retail image this build has no code for */
} TelvarLauncherCBiosVerify;

/* verdict: 0 none, 1 "Disc verified", 2 "Disc verified (warnings)",
** 3 "Disc verification failed". */
typedef struct TelvarLauncherCDiscVerify {
    char serial[16]; /* the disc's serial, else the expected one */
    char region[8];
    int32_t header_ok; /* the disc was identified */
    int32_t verdict;
    int32_t tracks;
    int32_t fingerprint_ok;
    char fingerprint[65];
    char netplay_message[160]; /* explanation */
} TelvarLauncherCDiscVerify;

/* 24 bytes, all of which the launcher clears before the call. */
typedef struct TelvarLauncherCMemcard {
    int32_t valid; /* a formatted 128 KiB card image */
    int32_t used_blocks;
    uint8_t block_in_use[TELVAR_LAUNCHER_MEMCARD_BLOCKS]; /* non-zero: the block's entry is in use */
} TelvarLauncherCMemcard;

/* One disc of a multi-disc set. */
typedef struct TelvarLauncherCDisc {
    int32_t number;    /* 0 or less: its position plus 1 */
    const char *label; /* null or empty: "Disc %d" */
    const char *path;  /* may be null */
} TelvarLauncherCDisc;

/* The cartridge in a transfer pak, as the host's tpak_inspect fills it:
** 152 bytes. */
typedef struct TelvarLauncherCTpakCart {
    char cart_title[96];     /* the cartridge's own title; empty: the file name is shown */
    char cart_trainer[24];   /* the save's player name */
    char cart_trainer_id[28];
    int32_t cart_kind;       /* 1..4: the red, blue, yellow or green cartridge picture */
} TelvarLauncherCTpakCart;

/* 90 pointer-sized slots. Slot 0 is the user pointer handed to every
** callback as its first argument; each other slot holds a callback the
** lobby screens cast to its own signature (null: not offered). */
typedef union TelvarLauncherCNetplaySlot {
    void *user;
    void (*call)(void);
} TelvarLauncherCNetplaySlot;

typedef struct TelvarLauncherCNetplayCallbacks {
    TelvarLauncherCNetplaySlot slot[TELVAR_LAUNCHER_NETPLAY_SLOTS];
} TelvarLauncherCNetplayCallbacks;

/* One lobby member, as the member_at callback (slot 19) fills it. */
typedef struct TelvarLauncherCNetplayMember {
    int32_t seat;    /* player seats 0..7; spectators from the spectator base */
    char name[64];   /* a non-empty name marks the seat occupied */
    int32_t has_mods; /* has every mod of the lobby plan */
    int32_t host;
    int32_t latency_ms; /* negative when not measured */
    int32_t is_self;
    int32_t bios_known; /* the three BIOS fields below are valid */
    int32_t has_scph1001;
    int32_t uses_openbios;
    int32_t spectator;
    int32_t memcard_capable;
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4]; /* two-letter code */
} TelvarLauncherCNetplayMember;

/* ---- Host callbacks ------------------------------------------------------
** Verify and inspect callbacks return 1 when they filled the record, 0
** otherwise; the launcher never passes a null record. Job callbacks return
** non-zero for success and write at most the sizes they are given. */

typedef int (*TelvarLauncherBiosVerifyFn)(const char *path, TelvarLauncherCBiosVerify *out);
typedef int (*TelvarLauncherDiscVerifyFn)(const char *path, TelvarLauncherCDiscVerify *out);
typedef int (*TelvarLauncherMemcardInspectFn)(const char *path, TelvarLauncherCMemcard *out);
/* save_path is null when empty; `record` is TELVAR_LAUNCHER_TPAK_RECORD_BYTES, zeroed. */
typedef int (*TelvarLauncherTpakInspectFn)(const char *rom_path, const char *save_path, void *record);

/* Progress of a running job: `job` is the context the launcher passed, text
** may be null, fraction -1 means indeterminate. */
typedef void (*TelvarLauncherProgressFn)(void *job, const char *text, float fraction);
typedef int (*TelvarLauncherPrepareDiscFn)(const char *image_path, char *result, size_t result_bytes,
                                           char *message, size_t message_bytes);
/* prepare_disc_progress, rebuild, pgo_optimize and fmv_timing. */
typedef int (*TelvarLauncherJobFn)(const char *image_path, char *result, size_t result_bytes, char *message,
                                   size_t message_bytes, TelvarLauncherProgressFn progress, void *job);
/* mode: 0 install from zip_path, 1 download and install, 2 download an
** update; zip_path is null when none was chosen. */
typedef int (*TelvarLauncherEnsureToolchainFn)(int32_t mode, const char *zip_path, char *message,
                                               size_t message_bytes, TelvarLauncherProgressFn progress, void *job);
typedef int (*TelvarLauncherToolchainPresentFn)(void);
/* Non-zero: an update is offered. Both buffers are
** TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES. */
typedef int (*TelvarLauncherToolchainStatusFn)(char *current_version, char *latest_version);
typedef const char *(*TelvarLauncherToolchainNoteFn)(void);
/* Absent texts are passed as "". */
typedef void (*TelvarLauncherPersistPathsFn)(void *user_data, const char *image_path, const char *bios_path);
typedef void (*TelvarLauncherPersistDiscPathsFn)(void *user_data, const char *const *disc_paths, int32_t count,
                                                 const char *bios_path);

/* ---- The game-info record ------------------------------------------------
** Flags ending in _offered show a setting and gate its setter. The comment
** after a field gives what the PS1 host puts in when that is not 0/null. */
typedef struct TelvarLauncherCGameInfo {
    const char *title;        /* null shows "Unknown Game" */
    const char *region_label; /* "(USA)", "(Europe)", "(Japan)" or "" */
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t *expected_sha256; /* expected_sha256_count digests of 32 bytes */
    uint64_t expected_sha256_count;
    const char *const *expected_sha1; /* 40-digit hexadecimal texts */
    uint64_t expected_sha1_count;
    int32_t widescreen_toggle_offered;
    int32_t max_players; /* 0 means 2, else clamped to 1..8 */
    int32_t msu1_offered;
    const char *aux_text;
    const char *msu1_patch_path;
    const char *save_path;
    const char *console_name; /* "PLAYSTATION": chooses the system profile */
    const char *console_tag;  /* "psx": chooses the screens' colours */
    const char *config_ini_path; /* config.ini beside the executable */
    const char *keybinds_path;   /* keybinds.ini beside the executable */
    int32_t pad_modes_offered;   /* 1 */
    int32_t pad_mode_selectable; /* 0 forces fixed_pad_mode on all players */
    int32_t fixed_pad_mode;      /* clamped to 0..2 */
    int32_t hide_controller_panel;
    uint32_t aspect_mask; /* bit 1 16:9, bit 2 21:9; 4:3 always */
    int32_t window_size_offered;     /* 1 */
    int32_t renderer_choice_offered; /* 1 */
    int32_t supersampling_offered;   /* 1 */
    int32_t antialiasing_offered;    /* 1 */
    int32_t texture_filter_offered;  /* 1 */
    int32_t screen_kind_offered;     /* 1 */
    int32_t interp_rate_offered;
    int32_t spu_hq_offered; /* 1 */
    int32_t skip_fmv_offered;
    int32_t reserved_flag;
    int32_t bios_selectable; /* 1 when the build can run more than one BIOS */
    int32_t deadzone_pct_offered; /* 1 */
    const char *media_word;       /* null means "ROM"; "Disc" */
    const char *const *language_labels;
    int32_t language_count;
    TelvarLauncherDiscVerifyFn disc_verify;         /* ae_disc_verify */
    TelvarLauncherMemcardInspectFn memcard_inspect; /* ae_memcard_inspect */
    const char *boxart_path; /* null or empty: "assets/img/boxart.tga" */
    const char *const *view_mode_labels;
    int32_t view_mode_count;
    int32_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels; /* "Software", "OpenGL (Recommended)", "Vulkan" */
    int32_t renderer_count;             /* 3 with Vulkan, else 2 */
    int32_t tpak_count;                 /* clamped to 0..4 */
    TelvarLauncherTpakInspectFn tpak_inspect;
    int32_t hide_binding_list;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char *password_text_path;
    const char *password_aux_a;
    const char *password_record_path;
    const char *password_aux_b;
    const char *reserved_text;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_enabled; /* needs `netplay` too */
    const TelvarLauncherCNetplayCallbacks *netplay;
    int32_t netplay_autojoin;
    const char *netplay_autojoin_label; /* up to 95 characters kept */
    int32_t force_setup;
    TelvarLauncherBiosVerifyFn bios_verify; /* ae_bios_verify */
    TelvarLauncherPrepareDiscFn prepare_disc;
    const char *setup_text_a;
    const char *setup_text_b;
    void *spare_slot;
    TelvarLauncherPersistPathsFn persist_paths;
    void *user_data; /* for the persistence callbacks */
    const struct TelvarLauncherCModProvider *mod_provider; /* the mod runtime's provider */
    int32_t gyro_offered;
    int32_t sharp_scaling_offered;
    int32_t affine_filter_offered;
    const char *const *display_layout_labels;
    int32_t display_layout_count;
    int32_t setup_flag_a;
    const char *setup_text_c;
    const char *prepare_text;
    const char *disc_ready_text;
    TelvarLauncherJobFn prepare_disc_progress;
    TelvarLauncherJobFn rebuild;
    int32_t rebuild_after_prepare;
    int32_t relaunch_after_build;
    const char *rebuild_text;
    const char *rebuild_done_text;
    TelvarLauncherJobFn pgo_optimize;
    const char *pgo_text;
    const char *pgo_done_text;
    TelvarLauncherJobFn fmv_timing;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    int32_t setup_after_jobs;
    int32_t toolchain_step;
    TelvarLauncherToolchainPresentFn toolchain_present;
    TelvarLauncherEnsureToolchainFn ensure_toolchain;
    int32_t perspective_offered; /* 1 */
    int32_t rewind_offered;      /* 1 */
    int32_t vsync_mode_offered;  /* 1 */
    int32_t setup_host;
    TelvarLauncherToolchainStatusFn toolchain_status;
    TelvarLauncherToolchainNoteFn toolchain_note;
    const char *aspect_caption; /* null or empty: "Aspect ratio" */
    const char *aspect_tooltip;
    const struct TelvarLauncherCSettings *default_settings; /* null: no restore-defaults, no binding reset */
    int32_t assist_tools_offered;
    const char *assist_tools_note;
    const char *credits_text; /* non-empty shows the Credits view */
    int32_t assist_bindings_offered; /* 1 */
    const char *const *host_shortcut_labels; /* "Rewind", "Save states", "Fast-forward", "Fast-forward toggle" */
    int32_t host_shortcut_count;             /* 4; clamped to 0..8 */
    int32_t identity_offered;
    const char *identity_text;
    int32_t shader_offered;
    int32_t fmv_filter_offered; /* 1 */
    const int32_t *shortcut_key_defaults; /* 8 key codes */
    const int32_t *shortcut_pad_defaults; /* 8 pad codes */
    int32_t ff_speed_min; /* below 1 means 2 */
    int32_t ff_speed_max; /* raised to ff_speed_min */
    int32_t rom_patch_offered;
    const char *rom_patch_slot_a; /* note the screens show */
    const char *rom_patch_slot_b; /* folder of the patched-image cache */
    const char *rom_patch_slot_c; /* expected SHA-1 text of the patched image, may be null */
    const TelvarLauncherCDisc *discs; /* the configured discs when more than one */
    int32_t disc_count;
    const char *icon_path;
    TelvarLauncherPersistDiscPathsFn persist_disc_paths;
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    /* What went wrong before the window opened that the player should know
    ** (a settings file set aside, mod packages refused); drawn in the
    ** warning colour above every view. The host also prints them. */
    const char *const *host_notices;
    int32_t host_notice_count; /* at most TELVAR_LAUNCHER_HOST_NOTICES are shown */
} TelvarLauncherCGameInfo;

#ifdef __cplusplus
}
#endif

#endif
