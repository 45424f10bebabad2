/* mod_runtime.h: the mod plan of a launch, as start-up drives it: open the
** mods folder, commit the plan for the disc, activate the plugins, arm the
** disc patches. */
#ifndef KORVANE_MODS_MOD_RUNTIME_H
#define KORVANE_MODS_MOD_RUNTIME_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4 {

bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &exe_path, std::string &error);
/* Drops every mod and commits the empty plan. */
bool mod_runtime_clear_for_netplay(std::string &error);
bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string &error);
/* The disc to boot when a mod provides a derived one; empty otherwise. */
std::filesystem::path mod_runtime_effective_disc_path(void);

}  // namespace KorvaneV4

void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
/* After a state load: the guards checked again and the writes stored again. */
void mod_runtime_on_savestate_loaded(void);

#endif
