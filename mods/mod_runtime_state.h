/* mod_runtime_state.h: the one process-wide mod runtime object, shared by
** the runtime's operations, its guarded application, the plugin interface
** and the launcher provider inside this folder. Built on first use,
** destroyed at exit; only the main thread touches it.
** The entry decision on the main-executable writes has three states:
**   (1) undecided: main_decided clear (main_applied clear);
**   (2) applied: main_decided and main_applied set;
**   (3) rejected: main_decided set, main_applied clear; the plan stays
**       unapplied for the rest of the run, state loads included. */
#ifndef KORVANE_MODS_MOD_RUNTIME_STATE_H
#define KORVANE_MODS_MOD_RUNTIME_STATE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace KorvaneV4 {

// Sector number to indices into the committed plan's writes or overlays.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution committed;  // empty until a commit succeeds
    // The latest resolution, successful or not; the launcher shows its
    // diagnostics.
    ModResolution last_resolution;
    // Disc writes by the sector their address starts in; overlays under every
    // sector they touch. Raw sectors count 2,352 bytes, user sectors 2,048.
    ModSectorIndex raw_write_sectors;
    ModSectorIndex user_write_sectors;
    ModSectorIndex raw_overlay_sectors;
    ModSectorIndex user_overlay_sectors;
    std::string game_id;
    std::string last_error;  // the latest failure; emptied by a successful commit
    // Why initialisation failed; kept apart from last_error, which the
    // launcher's own failures overwrite.
    std::string initialize_error;
    std::string exe_sha256;   // lowercase hex, or empty
    std::string disc_sha256;  // of disc_path, or empty
    std::filesystem::path disc_path;            // the disc the latest commit hashed; empty before one
    std::filesystem::path effective_disc_path;  // the derived disc to boot, or empty
    uint32_t entry_pc = 0;                      // physical
    bool initialized = false;
    bool main_decided = false;  // see (1)-(3) above
    bool main_applied = false;
    bool disc_patches_enabled = false;
    bool disc_rejected = false;  // a sector guard failed: no more sector patching
    bool unsaved_selection_told = false;  // a commit could not save state.toml; said once per run
    // The committed plugin whose function is running; null otherwise.
    const ModResolution::Plugin *current_plugin = nullptr;
};

RuntimeMods &mod_runtime_state(void);

}  // namespace KorvaneV4

#endif
