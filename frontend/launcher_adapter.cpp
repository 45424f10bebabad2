/* launcher_adapter.cpp: the launcher's PlayStation row and the game-info
** record. The launcher serves several consoles; the fields set here are the
** ones this game offers, everything else stays zero (not offered). Setup
** wizard and long-job callbacks stay empty, and so do the netplay screens:
** this system has no netplay transport. */
#include "frontend/launcher_adapter.h"

#include "devices/memcard.h"
#include "dispatch/bios_registry.h"
#include "frontend/bios_resolve.h"
#include "frontend/disc_resolve.h"
#include "frontend/window_icon.h"
#include "mods/launcher_mod_provider.h"

#include <strings.h>

#include <cstring>

std::string g_tui_keybinds_path;
std::string g_tui_config_ini_path;

namespace {

const AeConsoleRow kPsxRow = {"psx", "PLAYSTATION", "Disc", 1};
const char *const kConsoleTags[] = {"psx", "ps1", "playstation"};

/* In renderer-id order: 0 software, 1 OpenGL, 2 Vulkan. */
const char *const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
/* The four hotkey pad chords in their settings order. */
const char *const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

const char *text_or_null(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

const AeConsoleRow *ae_console_row(const char *tag)
{
    if (!tag)
        return nullptr;
    for (const char *known : kConsoleTags)
        if (strcasecmp(tag, known) == 0)
            return &kPsxRow;
    return nullptr;
}

void ae_fill_psx_launcher_game_info(TelvarLauncherCGameInfo *info, const char *title, const char *region,
                                    int players, int offer_vulkan, int pad_mode_locked, int controller_hidden,
                                    int fixed_pad_mode, const char *const *language_labels, int label_count)
{
    if (!info)
        return;
    /* 1: the console row */
    info->console_name = kPsxRow.display_name;
    info->console_tag = kPsxRow.tag;
    info->media_word = kPsxRow.media_noun;
    /* 2: texts */
    info->title = title;
    info->region_label = region;
    info->keybinds_path = text_or_null(g_tui_keybinds_path);
    info->config_ini_path = text_or_null(g_tui_config_ini_path);
    /* 3: job and status fields stay clear; the player count */
    info->max_players = players;
    /* 4: pad modes and the console's feature flags */
    info->pad_modes_offered = kPsxRow.pad_modes_offered;
    info->pad_mode_selectable = pad_mode_locked ? 0 : 1;
    info->fixed_pad_mode = fixed_pad_mode;
    info->hide_controller_panel = controller_hidden ? 1 : 0;
    info->aspect_mask = 0;
    info->window_size_offered = 1;
    info->renderer_choice_offered = 1;
    info->supersampling_offered = 1;
    info->antialiasing_offered = 1;
    info->texture_filter_offered = 1;
    info->screen_kind_offered = 1;
    info->spu_hq_offered = 1;
    info->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
    info->deadzone_pct_offered = 1;
    info->perspective_offered = 1;
    info->rewind_offered = 1;
    info->vsync_mode_offered = 1;
    info->assist_bindings_offered = 1;
    info->fmv_filter_offered = 1;
    /* 5: label tables; without Vulkan only its first two renderers */
    info->renderer_labels = kPsxRendererLabels;
    info->renderer_count = offer_vulkan ? 3 : 2;
    info->host_shortcut_labels = kPsxHostShortcutLabels;
    info->host_shortcut_count = 4;
    /* 6 */
    if (language_labels && label_count > 0) {
        info->language_labels = language_labels;
        info->language_count = label_count;
    } else {
        info->language_labels = nullptr;
        info->language_count = 0;
    }
    /* 7: callbacks and the mod provider */
    info->disc_verify = ae_disc_verify;
    info->memcard_inspect = ae_memcard_inspect;
    info->bios_verify = ae_bios_verify;
    info->mod_provider = KorvaneV4::mod_runtime_launcher_provider();
    /* 8: no netplay screens; the icon */
    g_lnch_netplay_available = false;
    info->icon_path = psx_window_icon_path(g_lnch_argv0);
    info->netplay_enabled = 0;
    info->netplay = nullptr;
}

int ae_memcard_inspect(const char *path, TelvarLauncherCMemcard *out)
{
    if (!path || !path[0] || !out)
        return 0;
    MemcardSummary summary;
    std::memset(&summary, 0, sizeof summary);
    std::memset(out, 0, sizeof *out);
    if (memcard_summary_path(path, &summary) < 0)
        return 1;
    out->valid = summary.formatted ? 1 : 0;
    out->used_blocks = summary.used_blocks;
    for (int i = 0; i < TELVAR_LAUNCHER_MEMCARD_BLOCKS && i < MEMCARD_BLOCK_COUNT; ++i)
        out->block_in_use[i] = summary.block_used[i] ? 1 : 0;
    return 1;
}
