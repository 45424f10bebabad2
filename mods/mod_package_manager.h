/* mod_package_manager.h: the catalogue of mod packages on disk and the
** player's selection. The manifest reader is its static member: it reads one
** package version's manifest.toml into a ModPackage that every later stage
** can trust, or refuses it with one message. */
#ifndef KORVANE_MODS_MOD_PACKAGE_MANAGER_H
#define KORVANE_MODS_MOD_PACKAGE_MANAGER_H

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace KorvaneV4 {

class ModPackageManager {
public:
    // Reads and validates `manifest_path` completely. On failure returns
    // false with "<manifest path>: <message>" in `error` (may be null) and
    // `package` unchanged; the message is the first problem in reading order.
    static bool read_manifest(const std::filesystem::path &manifest_path, ModPackage &package, std::string *error);
};

}  // namespace KorvaneV4

#endif
