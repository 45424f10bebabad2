/* mod_runtime.h: the mod plan of a launch, as start-up drives it: open the
** mods folder, commit the plan for the disc, activate the plugins, arm the
** disc patches; and what the dispatcher and the savestate loader ask of it.
** The GPU's vblank entry is mods/vblank_hooks.h, the disc reader's sector
** patch mods/disc_sector_patch.h. */
#ifndef KORVANE_MODS_MOD_RUNTIME_H
#define KORVANE_MODS_MOD_RUNTIME_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneV4 {

// Opens the catalogue and the selection below `mods_root` and hashes the
// local executable. A failure leaves the runtime without mods.
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &exe_path, std::string &error);
// The manifests the last initialisation ignored, one "<manifest>: <why>"
// each (also printed then); empty before it.
const std::vector<std::string> &mod_runtime_scan_warnings(void);
/* Drops every mod for a netplay session; always true. */
bool mod_runtime_clear_for_netplay(std::string &error);
// Resolves the selection for the disc, checks it, builds its derived disc,
// saves the selection and installs the plan; true also when the runtime is
// not initialised (the game runs without mods). A selection that cannot be
// saved does not refuse the commit: it is used from memory, and the first
// such failure is printed.
bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string &error);
// The committed plan's fingerprint; empty before a commit.
std::string mod_runtime_fingerprint(void);
/* The disc to boot when a mod provides a derived one; empty otherwise. */
std::filesystem::path mod_runtime_effective_disc_path(void);

}  // namespace KorvaneV4

extern "C" {
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
/* At every dispatched guest function: at the game's entry point the
** main-executable writes are guarded and applied, once. */
void mod_runtime_on_dispatch(uint32_t pc);
/* After a state load: the guards checked again and the writes stored again. */
void mod_runtime_on_savestate_loaded(void);
}

#endif
