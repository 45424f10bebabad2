/* store_fixture.h: package stores for the store, installer and state-file
** tests: version folders with small manifests written below a mods root,
** packages built in memory for the selection tests, and a forked child for
** the failures a root-run test can only provoke with a resource limit. */
#ifndef KORVANE_TESTS_MODS_STORE_FIXTURE_H
#define KORVANE_TESTS_MODS_STORE_FIXTURE_H

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_package.h"

namespace store_fixture {

// A format-6 manifest of `id` and `version` ahead of `tables` (empty: a
// legacy package with no options).
std::string package_manifest(const std::string &id, const std::string &version, const std::string &tables = "");

// Writes <store_folder>/<id>/<version>/manifest.toml naming `id` and `version`.
void put_package(const std::filesystem::path &store_folder, const std::string &id, const std::string &version,
                 const std::string &tables = "");

// The paths below `folder` (relative, "/"-separated, sorted) of the entries
// `depth` levels down; an absent folder has none.
std::string entries_at_depth(const std::filesystem::path &folder, int depth);

// In-memory packages for the selection tests.
KorvaneV4::ModPackage feature_package(const std::string &id, const std::string &version = "1.0.0");
KorvaneV4::ModPackage legacy_package(const std::string &id, const std::string &version = "1.0.0");
KorvaneV4::ModFeature &add_feature(KorvaneV4::ModPackage &package, const std::string &id, const std::string &name,
                                   bool default_enabled = false);
KorvaneV4::ModOption &add_integer_option(KorvaneV4::ModPackage &package, const std::string &feature,
                                         const std::string &id, const std::string &label,
                                         const std::string &default_value, int64_t min = 0, int64_t max = 9);
void add_requirement(KorvaneV4::ModPackage &package, const std::string &feature, const std::string &required,
                     const std::string &option = "", const std::string &value = "");

// Runs `body` in a forked child with writes capped at `file_size_limit_bytes`
// (RLIMIT_FSIZE, SIGXFSZ ignored, so a write past it fails as on a full
// disk) and returns the text `body` returned; the child never returns.
std::string in_child_with_file_limit(uint64_t file_size_limit_bytes, const std::function<std::string()> &body);

}  // namespace store_fixture

#endif
