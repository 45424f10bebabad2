/* mod_runtime_state.h: the one process-wide mod runtime object, shared by
** the runtime's operations and the launcher provider inside this folder.
** Built on first use, destroyed at exit; only the main thread touches it. */
#ifndef KORVANE_MODS_MOD_RUNTIME_STATE_H
#define KORVANE_MODS_MOD_RUNTIME_STATE_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace KorvaneV4 {

struct RuntimeMods {
    ModPackageManager manager;
    // The latest resolution, successful or not; the launcher shows its
    // diagnostics.
    ModResolution last_resolution;
    std::string game_id;
    std::string last_error;  // the latest failure; emptied by a successful commit
    // Why initialisation failed; kept apart from last_error, which the
    // launcher's own failures overwrite.
    std::string initialize_error;
    std::string exe_sha256;   // lowercase hex, or empty
    std::string disc_sha256;  // of disc_path, or empty
    std::filesystem::path disc_path;  // the disc the latest commit hashed; empty before one
    uint32_t entry_pc = 0;            // physical
    bool initialized = false;
};

RuntimeMods &mod_runtime_state(void);

}  // namespace KorvaneV4

#endif
