/* mod_runtime_first_form.cpp: the mod runtime before plans are applied:
** initialisation opens the catalogue and the selection so the launcher can
** edit them, and a commit resolves the selection so its errors refuse the
** launch, but nothing is installed: there is nothing to activate or patch. */
#include <cstdio>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace KorvaneV4 {

RuntimeMods &mod_runtime_state(void)
{
    static RuntimeMods state;
    return state;
}

bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &, std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    state.manager.set_root({});
    state.last_resolution = ModResolution();
    state.game_id.clear();
    state.last_error.clear();
    state.initialize_error.clear();
    state.exe_sha256.clear();
    state.disc_sha256.clear();
    state.disc_path.clear();
    state.entry_pc = 0;
    state.initialized = false;

    state.manager.set_root(mods_root);
    state.game_id = game_id;
    state.entry_pc = entry_pc & 0x1FFFFFFFu;
    if (!state.manager.scan(&state.last_error) || !state.manager.load_state(&state.last_error)) {
        state.initialize_error = state.last_error;
        error = state.last_error;
        return false;
    }
    for (const std::string &warning : state.manager.scan_warnings)
        std::fprintf(stderr, "korvane: mod manifest ignored: %s\n", warning.c_str());
    // FIXME: exe_sha256 stays empty until the file digest arrives with the
    // disc images; a target naming an executable digest cannot match yet.
    state.initialized = true;
    error.clear();
    return true;
}

bool mod_runtime_clear_for_netplay(std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    if (state.initialized) {
        state.last_resolution = ModResolution();
        state.last_error.clear();
    }
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    error.clear();
    if (!state.initialized)
        return true;
    // FIXME: the disc digest and the saved selection arrive with the disc
    // images; the disc is remembered so later launcher changes re-resolve.
    state.disc_path = disc_path;
    state.last_resolution = state.manager.resolve(state.game_id, state.exe_sha256, state.disc_sha256);
    if (!state.last_resolution.ok) {
        state.last_error.clear();
        for (const std::string &line : state.last_resolution.errors)
            state.last_error += (state.last_error.empty() ? "" : "\n") + line;
        error = state.last_error;
        return false;
    }
    state.last_error.clear();
    return true;
}

std::filesystem::path mod_runtime_effective_disc_path(void)
{
    return {};
}

}  // namespace KorvaneV4

void mod_runtime_activate_plugins(void) {}
void mod_runtime_enable_disc_patches(void) {}
