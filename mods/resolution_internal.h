/* resolution_internal.h: the steps of ModPackageManager::resolve that live
** in their own files: one package's effects, and the checks across packages. */
#ifndef KORVANE_MODS_RESOLUTION_INTERNAL_H
#define KORVANE_MODS_RESOLUTION_INTERNAL_H

#include <map>
#include <string>

#include "mods/mod_resolution.h"

namespace KorvaneV4 {

using ActivePackages = std::map<std::string, const ModPackage *>;

// A declarative package's derived discs, then its patches as writes.
void resolve_declarative_package(const ModPackage &package, const ModSelection &selection, ModResolution &plan);

// Any package's overlays (payloads read and checked again), plugins and
// resources. `active` and `selections` answer overlays' when_feature tests.
void resolve_package_extras(const ModPackage &package, const ModSelection &selection, const ActivePackages &active,
                            const std::map<std::string, ModSelection> &selections, ModResolution &plan);

// The derived-disc limit, then plugins, writes and overlays against the ones
// accepted before them; exact duplicates go silently, the later of two that
// disagree goes with an error and a diagnostic naming both.
void check_across_packages(ModResolution &plan);

}  // namespace KorvaneV4

#endif
