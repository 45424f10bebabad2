/* system_profiles.cpp: the eleven console profiles and the choice by name.
** Owns: the per-console tables (inputs, pictures, panels, patterns, artwork).
** Leaves to others: what the screens and the binding stores do with them.
** Input indexes are display positions; the binding model maps them onto each
** store's own rows. Each profile starts from zeros (no pad modes, no
** callbacks, no lists) and names only what it has; all are constant-
** initialised, so no static-initialisation order can see one half built. */
#include "launcher/system_profiles.h"

#include "launcher/launcher_model.h"
#include "launcher/model_files.h"

// Works on true arrays alone: given a pointer, such as a profile's own pad_buttons field, it would
// divide the pointer's size by the element's and yield a wrong count. The cast matches the int32_t
// count fields of the profile.
#define COUNT_OF(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

namespace {

// Each index equals its row's position, 0 to 23. The sixteen buttons come first, then the stick
// directions in groups of four, left stick 16 to 19 and right stick 20 to 23.
const LauncherPadButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},          {"Right", 3},         {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},        {"L1", 8},            {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},           {"R3", 13},           {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};

/* SNES, Master System / Game Gear, Virtual Boy and (through the generic
** store's twelve rows) Nintendo DS. */
const LauncherPadButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

/* The N64 store's field order. */
const LauncherPadButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},            {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7},  {"L", 8},            {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},      {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};

// The order carries meaning: the first eight rows, Up to Start, are the whole 3-button pad, and X,
// Y, Z and Mode follow. That lets a pad mode describe its inputs with a count alone.
const LauncherPadButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};

/* The generic store's GBA rows. */
const LauncherPadButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};

/* NES, Game Boy Color and Game Boy: their stores' eight buttons. */
const LauncherPadButton kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};

// The last number is a prefix length into kGenesisButtons: 8 stops after Start, 12 takes in the
// whole table. Reordering or adding rows there means checking these counts too.
const LauncherPadMode kGenesisModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The profile has no count field for panel lists, so the closing null is the sole mark of the end;
// a list without it would be read past its last entry. Eight of the profiles share this one, so a
// panel added here appears on all of them.
const char *const kPanelsGameController[] = {"game", "controller", nullptr};
const char *const kDashboardPsx[] = {"game", "controller", "save", nullptr};
const char *const kDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char *const kDashboardNds[] = {"game", "controller", "identity", nullptr};

// A settings list names "hotkeys" exactly when its profile sets a non-zero hotkey_mask. Keep the
// two together, or the panel has no hotkeys to show, or the mask has no panel.
const char *const kSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Shared by the SNES, Master System and Virtual Boy profiles, which also use the same hotkey mask.
const char *const kSettingsHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kSettingsNds[] = {"video", "audio", "input", nullptr};
// Shared by the N64, Genesis, NES, Game Boy Color and Game Boy profiles, none of which sets a
// hotkey mask.
const char *const kSettingsPlain[] = {"video", "audio", nullptr};

// Every profile points at this list, so a change here reaches all eleven consoles.
const char *const kControllerPanels[] = {"controller_config", nullptr};

// The screen and file pattern lists are counted with COUNT_OF and have no closing null; adding one
// would make it count as a further entry.
const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Used by both the Game Boy and the Game Boy Color profile, so the two offer the same seven kinds.
const char *const kGbScreens[] = {"DMG",          "Game Boy Pocket",  "Game Boy Light",
                                  "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                  "Super Game Boy (No Border)"};

// The readable file_label of each profile is written by hand, so a pattern added to one of these
// lists does not reach its label by itself.
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
// "*.bin" also appears in the Genesis and disc lists, so an extension does not identify a console.
// The profile is chosen from the host's game info, not from the file.
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNesPatterns[] = {"*.nes"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

// The profile stores this list as a bare pointer with no count, and the list has no closing null,
// so whoever reads it must know that it holds two labels.
const char *const kNesRenderers[] = {"Accelerated", "Software"};

// The PS1 host's shortcuts, in its order ("Rewind", "Save states",
// "Fast-forward", "Fast-forward toggle"): the runtime reads their keys from
// config.ini's [KeyMap] (frontend/host_keymap.h).
const int32_t kPsxShortcutHotkeys[] = {LAUNCHER_HOTKEY_REWIND, LAUNCHER_HOTKEY_SAVE_STATE_MENU, LAUNCHER_HOTKEY_TURBO,
                                       LAUNCHER_HOTKEY_TURBO_TOGGLE};

} // namespace

// Sits outside the unnamed namespace because the header declares it extern for other users. With
// the size fixed by the header, an extra pattern fails to compile, while a missing one would leave
// a null pointer at the end. Change the count, this list and LAUNCHER_DISC_PATTERN_TEXT together.
const char *const kLauncherDiscPatterns[LAUNCHER_DISC_PATTERN_COUNT] = {"*.cue", "*.bin", "*.img",
                                                                        "*.iso", "*.chd", "*.car"};

// The lambda runs at once, during compilation, and its result becomes the constant; the other
// profiles are built the same way. constinit turns any initialiser that needs run-time work into a
// compile error.
constinit const LauncherSystemProfile kSystemProfilePsx = [] {
    // The empty braces zero every field, so whatever the lines below leave out reads as 0 or null.
    // A field added to the struct therefore starts as "not offered" in all profiles until one
    // names it.
    LauncherSystemProfile p{};
    p.tag = "psx";
    p.display_name = "PLAYSTATION";
    p.pad_buttons = kPsxButtons;
    p.button_count = COUNT_OF(kPsxButtons);
    p.pad_image = "pad.tga";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.max_players = 8;
    p.key_slots = 2;
    p.save_slots = 2;
    p.verifies_discs = 1;
    // Binary 1100 0011 1001 0001: bits 0, 4, 7, 8, 9, 14 and 15 are set, so seven launcher hotkeys
    // are shown.
    p.hotkey_mask = 0xC391u;
    // The position in this list is the host's shortcut number, so entry 0 ties the host's first
    // shortcut to the launcher's rewind hotkey. The other profiles leave the list null.
    p.host_shortcut_hotkeys = kPsxShortcutHotkeys;
    p.host_shortcut_hotkey_count = COUNT_OF(kPsxShortcutHotkeys);
    p.dashboard_panels = kDashboardPsx;
    p.settings_panels = kSettingsPsx;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kLauncherDiscPatterns;
    p.file_pattern_count = LAUNCHER_DISC_PATTERN_COUNT;
    // Adjacent literals join at compile time, giving "PlayStation disc image (.cue .bin .img .iso
    // .chd .car)", so the label follows the header's text.
    p.file_label = "PlayStation disc image (" LAUNCHER_DISC_PATTERN_TEXT ")";
    p.brand_image = "brand_psx.tga";
    return p;
}();

// Also the fallback of launcher_profile_for_game, so its values apply to hosts that name no known
// console and offer none of the options tested there.
constinit const LauncherSystemProfile kSystemProfileSnes = [] {
    LauncherSystemProfile p{};
    p.tag = "snes";
    p.display_name = "SUPER NINTENDO";
    p.pad_buttons = kSnesButtons;
    p.button_count = COUNT_OF(kSnesButtons);
    p.pad_image = "pad.tga";
    p.max_players = 2;
    p.key_slots = 1;
    p.save_slots = 1;
    // Bits 0 to 10: the first eleven launcher hotkeys, without a gap.
    p.hotkey_mask = 0x7FFu;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsHotkeys;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kSnesPatterns;
    p.file_pattern_count = COUNT_OF(kSnesPatterns);
    p.file_label = "SNES ROM (.sfc .smc .fig .swc)";
    return p;
}();

constinit const LauncherSystemProfile kSystemProfileN64 = [] {
    LauncherSystemProfile p{};
    p.tag = "n64";
    p.display_name = "NINTENDO 64";
    p.pad_buttons = kN64Buttons;
    p.button_count = COUNT_OF(kN64Buttons);
    p.pad_image = "pad_n64.tga";
    p.max_players = 4;
    p.key_slots = 1;
    p.save_slots = 1;
    p.dashboard_panels = kDashboardN64;
    p.settings_panels = kSettingsPlain;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kN64Patterns;
    p.file_pattern_count = COUNT_OF(kN64Patterns);
    p.file_label = "N64 ROM (.z64 .n64 .v64)";
    // The one profile with a wordmark picture; it sets no brand_image, so that field stays null.
    p.wordmark_image = "wordmark_n64.tga";
    return p;
}();

constinit const LauncherSystemProfile kSystemProfileGenesis = [] {
    LauncherSystemProfile p{};
    p.tag = "genesis";
    p.display_name = "SEGA GENESIS";
    p.pad_buttons = kGenesisButtons;
    // Counts the inputs of the larger 6-button mode. The 3-button mode narrows this through its
    // own count of 8.
    p.button_count = COUNT_OF(kGenesisButtons);
    p.pad_image = "pad_genesis.tga";
    p.max_players = 2;
    p.key_slots = 1;
    p.pad_modes = kGenesisModes;
    p.pad_mode_count = COUNT_OF(kGenesisModes);
    p.save_slots = 1;
    // No other profile sets this flag.
    p.ws_cells_offered = 1;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsPlain;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kGenesisPatterns;
    p.file_pattern_count = COUNT_OF(kGenesisPatterns);
    p.file_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
    p.brand_image = "brand_genesis.tga";
    return p;
}();

// key_slots is not named here, nor in the profiles after this one, and so stays 0; code that reads
// it has to expect 0 as well as 1 and 2.
constinit const LauncherSystemProfile kSystemProfileGba = [] {
    LauncherSystemProfile p{};
    p.tag = "gba";
    p.display_name = "GAME BOY ADVANCE";
    p.pad_buttons = kGbaButtons;
    p.button_count = COUNT_OF(kGbaButtons);
    p.pad_image = "pad_gba.tga";
    p.max_players = 1;
    p.save_slots = 1;
    // Binary 11 1111 0101: bits 0, 2 and 4 to 9, so hotkeys 1 and 3 are hidden among the first
    // ten.
    p.hotkey_mask = 0x3F5u;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsGba;
    p.controller_panels = kControllerPanels;
    p.screen_kinds = kGbaScreens;
    p.screen_kind_count = COUNT_OF(kGbaScreens);
    p.file_patterns = kGbaPatterns;
    p.file_pattern_count = COUNT_OF(kGbaPatterns);
    p.file_label = "Game Boy Advance ROM (.gba)";
    return p;
}();

constinit const LauncherSystemProfile kSystemProfileNes = [] {
    LauncherSystemProfile p{};
    p.tag = "nes";
    p.display_name = "NINTENDO ENTERTAINMENT SYSTEM";
    p.pad_buttons = kEightButtons;
    p.button_count = COUNT_OF(kEightButtons);
    p.pad_image = "pad_nes.tga";
    p.max_players = 2;
    p.save_slots = 1;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsPlain;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kNesPatterns;
    p.file_pattern_count = COUNT_OF(kNesPatterns);
    p.file_label = "NES ROM (.nes)";
    // Set for this console alone; elsewhere the pointer is null and must be tested before use.
    p.renderer_labels = kNesRenderers;
    p.volume_offered = 1;
    p.brand_image = "brand_nes.tga";
    return p;
}();

// Shares its buttons, screen kinds and file patterns with the Game Boy profile; tag, names and
// pictures set the two apart.
constinit const LauncherSystemProfile kSystemProfileGbc = [] {
    LauncherSystemProfile p{};
    p.tag = "gbc";
    p.display_name = "GAME BOY COLOR";
    p.pad_buttons = kEightButtons;
    p.button_count = COUNT_OF(kEightButtons);
    p.pad_image = "pad_gbc.tga";
    p.max_players = 1;
    p.save_slots = 1;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsPlain;
    p.controller_panels = kControllerPanels;
    p.screen_kinds = kGbScreens;
    p.screen_kind_count = COUNT_OF(kGbScreens);
    p.file_patterns = kGbPatterns;
    p.file_pattern_count = COUNT_OF(kGbPatterns);
    p.file_label = "Game Boy Color ROM (.gbc/.gb)";
    p.brand_image = "brand_gbc.tga";
    return p;
}();

constinit const LauncherSystemProfile kSystemProfileGb = [] {
    LauncherSystemProfile p{};
    p.tag = "gb";
    p.display_name = "GAME BOY";
    p.pad_buttons = kEightButtons;
    p.button_count = COUNT_OF(kEightButtons);
    p.pad_image = "pad_gb.tga";
    p.max_players = 1;
    p.save_slots = 1;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsPlain;
    p.controller_panels = kControllerPanels;
    p.screen_kinds = kGbScreens;
    p.screen_kind_count = COUNT_OF(kGbScreens);
    p.file_patterns = kGbPatterns;
    p.file_pattern_count = COUNT_OF(kGbPatterns);
    p.file_label = "Game Boy ROM (.gb/.gbc)";
    p.brand_image = "brand_gb.tga";
    return p;
}();

// save_slots stays 0, so the dashboard has no save slots to show.
constinit const LauncherSystemProfile kSystemProfileNds = [] {
    LauncherSystemProfile p{};
    p.tag = "nds";
    p.display_name = "NINTENDO DS";
    p.pad_buttons = kSnesButtons;
    p.button_count = COUNT_OF(kSnesButtons);
    p.pad_image = "pad_nds.tga";
    p.max_players = 1;
    p.dashboard_panels = kDashboardNds;
    p.settings_panels = kSettingsNds;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kNdsPatterns;
    p.file_pattern_count = COUNT_OF(kNdsPatterns);
    p.file_label = "Nintendo DS ROM (.nds .srl)";
    p.volume_offered = 1;
    p.brand_image = "brand_nds.tga";
    return p;
}();

// Names no file patterns, label or save slots: the pattern pointer is null with a count of 0, and
// file_label is null. Readers must take the count first and allow for the missing label.
constinit const LauncherSystemProfile kSystemProfile_smsgg = [] {
    LauncherSystemProfile p{};
    p.tag = "smsgg";
    p.display_name = "MASTER SYSTEM";
    p.pad_buttons = kSnesButtons;
    p.button_count = COUNT_OF(kSnesButtons);
    p.pad_image = "pad.tga";
    p.max_players = 2;
    p.hotkey_mask = 0x7FFu;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsHotkeys;
    p.controller_panels = kControllerPanels;
    return p;
}();

// Equal to the Master System profile but for the tag and display name.
constinit const LauncherSystemProfile kSystemProfile_vb = [] {
    LauncherSystemProfile p{};
    p.tag = "vb";
    p.display_name = "VIRTUAL BOY";
    p.pad_buttons = kSnesButtons;
    p.button_count = COUNT_OF(kSnesButtons);
    p.pad_image = "pad.tga";
    p.max_players = 2;
    p.hotkey_mask = 0x7FFu;
    p.dashboard_panels = kPanelsGameController;
    p.settings_panels = kSettingsHotkeys;
    p.controller_panels = kControllerPanels;
    return p;
}();

namespace {

// Several names may lead to one profile, as "SEGA GENESIS" and "GENESIS" do, so the table has more
// rows than there are profiles.
struct ProfileName {
    const char *name;
    const LauncherSystemProfile *profile;
};

/* Tried in this order; the first equal name wins. */
const ProfileName kProfileNames[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

} // namespace

// Never returns null. The result points at one of the constants above, so it stays valid for the
// life of the program and must not be freed.
const LauncherSystemProfile *launcher_profile_for_game(const TelvarLauncherCGameInfo *game_info)
{
    // Has to come first, since everything below reads fields of the record.
    if (!game_info)
        return &kSystemProfileSnes;
    // The host's "genesis", for example, passes over the first four rows and matches the fifth.
    for (const ProfileName &row : kProfileNames)
        if (lps_streq_ci(game_info->console_name, row.name))
            return row.profile;
    // Reached when no name matched, so these options never override a known name: a host called
    // "SUPER NINTENDO" that offers a renderer choice still gets the SNES profile. One option is
    // enough to choose the PS1.
    const bool looks_like_psx = game_info->pad_modes_offered || game_info->window_size_offered ||
                                game_info->renderer_choice_offered || game_info->bios_selectable ||
                                game_info->supersampling_offered;
    return looks_like_psx ? &kSystemProfilePsx : &kSystemProfileSnes;
}
