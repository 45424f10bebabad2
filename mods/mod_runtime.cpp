/* mod_runtime.cpp: the mod runtime's life at start-up: initialise over the
** mods folder, commit the selection for the chosen disc (resolve, check the
** stock overlay ranges, build the derived disc, save the selection, then
** install the plan and its sector maps), the netplay clear, and the plugin
** passes. A commit installs all or nothing: any failure leaves the plan
** committed before it, its maps and its derived disc as they were. A
** selection that cannot be saved (a read-only or full mods folder) is no
** such failure: the run goes on with it in memory, and says so once.
** The guarded application of the committed plan is mod_runtime_apply.cpp. */
#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>

#include "mods/builtin_plugins.h"
#include "mods/disc_images.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime_state.h"
#include "mods/vblank_hooks.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

// Sector numbers the disc image reader can ask for; an index past them
// would never be looked up.
constexpr uint64_t kLastSector = 0xFFFFFFFFu;

void clear_sector_maps(RuntimeMods &state)
{
    state.raw_write_sectors.clear();
    state.user_write_sectors.clear();
    state.raw_overlay_sectors.clear();
    state.user_overlay_sectors.clear();
}

// A disc write under the sector its address starts in; an overlay under
// every sector it touches. main_exe writes are applied at the entry point.
void index_sectors(RuntimeMods &state)
{
    clear_sector_maps(state);
    const ModResolution &plan = state.committed;
    for (uint64_t i = 0; i < plan.writes.size(); i++) {
        const ModResolution::Write &write = plan.writes[i];
        if (write.target == ModPatchTarget::main_exe)
            continue;
        const bool raw = write.target == ModPatchTarget::disc_raw;
        const uint64_t sector = write.address / (raw ? kRawSectorBytes : kUserSectorBytes);
        if (sector <= kLastSector)
            (raw ? state.raw_write_sectors : state.user_write_sectors)[static_cast<uint32_t>(sector)].push_back(i);
    }
    for (uint64_t i = 0; i < plan.overlays.size(); i++) {
        const ModResolution::Overlay &overlay = plan.overlays[i];
        if (overlay.payload.empty() || overlay.target == ModPatchTarget::main_exe)
            continue;
        const bool raw = overlay.target == ModPatchTarget::disc_raw;
        const uint64_t sector_bytes = raw ? kRawSectorBytes : kUserSectorBytes;
        const uint64_t first = overlay.offset / sector_bytes;
        const uint64_t last = std::min((overlay.offset + (overlay.payload.size() - 1)) / sector_bytes, kLastSector);
        ModSectorIndex &index = raw ? state.raw_overlay_sectors : state.user_overlay_sectors;
        for (uint64_t sector = first; sector <= last; sector++)
            index[static_cast<uint32_t>(sector)].push_back(i);
    }
}

bool fail(RuntimeMods &state, const std::string &text, std::string &error)
{
    state.last_error = text;
    error = text;
    return false;
}

// Every overlay that names the stock bytes it replaces is checked against
// the disc being committed.
bool check_stock_ranges(RuntimeMods &state, const ModResolution &plan, std::string &error)
{
    for (const ModResolution::Overlay &overlay : plan.overlays) {
        if (overlay.expected_sha256.empty())
            continue;
        std::string digest;
        std::string range_error;
        if (!sha256_disc_range(state.disc_path, overlay.target, overlay.offset, overlay.payload.size(), digest,
                               &range_error))
            return fail(state, range_error, error);
        if (digest != overlay.expected_sha256)
            return fail(state, overlay.package_id + "/" + overlay.feature_id + ": stock overlay range checksum failed",
                        error);
    }
    return true;
}

// An empty selection with no state file reads back the same without one:
// a launch without mods leaves nothing beside the program. A selection that
// cannot be saved stays in memory for this run; the first such failure of a
// run is told, later ones would repeat it.
void save_selection(RuntimeMods &state)
{
    std::error_code ec;
    if (state.manager.selections.empty() && !fs::exists(fs::symlink_status(state.manager.root / "state.toml", ec)))
        return;
    std::string error;
    if (state.manager.save_state(&error) || state.unsaved_selection_told)
        return;
    std::fprintf(stderr, "korvane: mod selection not saved, kept for this run only: %s\n", error.c_str());
    state.unsaved_selection_told = true;
}

template <typename Invoke>
void run_plugins(Invoke invoke)
{
    RuntimeMods &state = mod_runtime_state();
    // The test of the built-in plugins' unit keeps it, and its registering
    // initialiser, in every executable that runs plugins.
    if (!state.initialized || !state.committed.ok || !mod_builtin_plugins_linked)
        return;
    for (const ModResolution::Plugin &plugin : state.committed.plugins) {
        state.current_plugin = &plugin;
        invoke(plugin.id);
        state.current_plugin = nullptr;
    }
}

}  // namespace

RuntimeMods &mod_runtime_state(void)
{
    static RuntimeMods state;
    return state;
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const fs::path &exe_path, std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    state = RuntimeMods();  // every member and flag back to its start value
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
    // An unreadable executable is no error: a target naming its digest just
    // cannot match.
    if (!sha256_file(exe_path, state.exe_sha256, nullptr))
        state.exe_sha256.clear();
    state.initialized = true;
    error.clear();
    return true;
}

const std::vector<std::string> &mod_runtime_scan_warnings(void)
{
    return mod_runtime_state().manager.scan_warnings;
}

bool mod_runtime_clear_for_netplay(std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    error.clear();
    if (!state.initialized)
        return true;
    state.committed = ModResolution();
    state.last_resolution = ModResolution();
    clear_sector_maps(state);
    state.effective_disc_path.clear();
    state.main_decided = false;
    state.main_applied = false;
    state.disc_patches_enabled = false;
    state.disc_rejected = false;
    state.last_error.clear();
    std::printf("korvane: mods cleared for netplay (vanilla session)\n");
    return true;
}

bool mod_runtime_commit(const fs::path &disc_path, std::string &error)
{
    RuntimeMods &state = mod_runtime_state();
    error.clear();
    // Without an opened catalogue the game runs without mods; last_error
    // keeps why for the launcher.
    if (!state.initialized)
        return true;
    if (disc_path != state.disc_path) {
        if (!sha256_file(disc_path, state.disc_sha256, nullptr))
            state.disc_sha256.clear();
        state.disc_path = disc_path;
    }
    ModResolution plan = state.manager.resolve(state.game_id, state.exe_sha256, state.disc_sha256);
    state.last_resolution = plan;
    if (!plan.ok) {
        std::string text;
        for (const std::string &line : plan.errors)
            text += (text.empty() ? "" : "\n") + line;
        return fail(state, text, error);
    }
    if (!check_stock_ranges(state, plan, error))
        return false;
    fs::path derived;
    std::string step_error;
    if (!materialize_derived_disc(state, plan, derived, &step_error))
        return fail(state, step_error, error);
    save_selection(state);

    state.committed = std::move(plan);
    index_sectors(state);
    state.effective_disc_path = derived;
    state.main_decided = false;
    state.main_applied = false;
    state.last_error.clear();
    return true;
}

std::string mod_runtime_fingerprint(void)
{
    return mod_runtime_state().committed.fingerprint;
}

fs::path mod_runtime_effective_disc_path(void)
{
    return mod_runtime_state().effective_disc_path;
}

}  // namespace KorvaneV4

void mod_runtime_enable_disc_patches(void)
{
    KorvaneV4::mod_runtime_state().disc_patches_enabled = true;
}

void mod_runtime_activate_plugins(void)
{
    KorvaneV4::run_plugins([](const std::string &id) { KorvaneV4::mod_invoke_activation_plugin(id); });
}

void mod_runtime_on_vblank(void)
{
    KorvaneV4::run_plugins([](const std::string &id) { KorvaneV4::mod_invoke_vblank_plugin(id); });
}
