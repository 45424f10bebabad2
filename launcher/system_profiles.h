/* system_profiles.h: what differs between the console kinds the launcher
** serves: inputs, pad pictures and modes, player caps, panels, screen kinds,
** file patterns, artwork, and whether game images are discs the host's
** verifier checks. Eleven static, read-only profiles; the model keeps a
** pointer to the one chosen by the host's console name when it is built. */
#ifndef KORVANE_LAUNCHER_SYSTEM_PROFILES_H
#define KORVANE_LAUNCHER_SYSTEM_PROFILES_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct LauncherSystemProfile;

typedef struct LauncherPadButton {
    const char *name;
    int32_t index; /* the input's index in the binding stores */
} LauncherPadButton;

typedef struct LauncherPadMode {
    int32_t mode;
    const char *label;
    int32_t mode_button_count; /* inputs bindable in this mode */
} LauncherPadMode;

/* Fallbacks for a host without a card inspector or a disc verifier; no
** profile sets them. */
typedef bool (*LauncherMemcardProbeFn)(struct LauncherModel *model, int32_t slot);
typedef bool (*LauncherDiscVerifierFn)(struct LauncherModel *model, TelvarLauncherCDiscVerify *verdict,
                                       const struct LauncherSystemProfile *profile);

/* Lists are arrays of texts; the three panel lists end with a null entry. */
typedef struct LauncherSystemProfile {
    const char *tag; /* "psx" enables multitap, map-all and two key slots */
    const char *display_name;
    const LauncherPadButton *pad_buttons; /* display order */
    int32_t button_count;
    const char *pad_image;
    const char *pad_image_analog;
    const char *pad_image_digital;
    int32_t max_players;
    int32_t key_slots; /* keyboard keys per input */
    const LauncherPadMode *pad_modes;
    int32_t pad_mode_count;
    int32_t save_slots; /* shown on the dashboard */
    LauncherMemcardProbeFn memcard_probe;
    int32_t ws_cells_offered;
    int32_t verifies_discs; /* images are checked by the disc verifier, not by checksums */
    LauncherDiscVerifierFn disc_verifier;
    uint32_t hotkey_mask; /* bit i: launcher hotkey i is shown */
    /* Per host shortcut, the launcher hotkey whose [KeyMap] action the game
    ** reads its key from (-1: none); null: the settings record holds them. */
    const int32_t *host_shortcut_hotkeys;
    int32_t host_shortcut_hotkey_count;
    const char *const *dashboard_panels;
    const char *const *settings_panels;
    const char *const *controller_panels;
    const char *const *screen_kinds;
    int32_t screen_kind_count;
    const char *const *file_patterns; /* picker patterns for the game image */
    int32_t file_pattern_count;
    const char *file_label;
    const char *const *renderer_labels; /* when the host gives none */
    int32_t volume_offered;
    const char *brand_image;
    const char *wordmark_image;
} LauncherSystemProfile;

extern const LauncherSystemProfile kSystemProfilePsx;

/* Every disc image kind the runtime mounts (devices/disc_path.cpp): the PS1
** profile's image patterns, and what the setup wizard's disc pickers offer,
** so no picker refuses an image the game runs from. */
#define LAUNCHER_DISC_PATTERN_COUNT 6
extern const char *const kLauncherDiscPatterns[LAUNCHER_DISC_PATTERN_COUNT];
#define LAUNCHER_DISC_PATTERN_TEXT ".cue .bin .img .iso .chd .car"
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

/* The profile for the host's console_name (ASCII letters compared without
** case). A null, empty or unknown name gives the PS1 profile when the host
** offers any of pad modes, window size, renderer choice, BIOS choice or
** supersampling, else the SNES profile; no game-info record gives SNES. */
const LauncherSystemProfile *launcher_profile_for_game(const TelvarLauncherCGameInfo *game_info);

#ifdef __cplusplus
}
#endif

#endif
