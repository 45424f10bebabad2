/* resolution_fixture.h: packages and plans for the resolver tests: a
** package that targets every game with one feature on by default, patches
** of the three forms, and a manager holding packages by value. */
#ifndef KORVANE_TESTS_MODS_RESOLUTION_FIXTURE_H
#define KORVANE_TESTS_MODS_RESOLUTION_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"

namespace resolution_fixture {

// The guest address the resolver tests patch, and a plugin entry that does
// nothing for the packages that register one.
inline constexpr uint32_t kAddress = 0x80010000u;
inline void no_op() {}

// Package `id` targeting "*" with feature "main" (on by default).
KorvaneV4::ModPackage playable(const std::string &id, const std::string &version = "1.0.0");

KorvaneV4::ModPatch &add_dense_patch(KorvaneV4::ModPackage &package, KorvaneV4::ModPatchTarget target,
                                     uint64_t address, std::vector<uint8_t> expected,
                                     std::vector<uint8_t> replacement, const std::string &feature = "main");
// A patch whose new bytes are option `option` of "main" encoded at `offset`.
KorvaneV4::ModPatch &add_option_patch(KorvaneV4::ModPackage &package, uint64_t address,
                                      std::vector<uint8_t> expected, const std::string &option,
                                      KorvaneV4::ModValueEncoding encoding, uint64_t offset = 0);

// Writes "KV" to <folder>/ov.bin and returns an overlay of it for "main"
// on disc_user at offset 0, with its digest and size.
inline constexpr const char *kKvSha256 = "0d02b778828bae3f204930e490ae1faf83c1645eb63a0c901cae97195c095403";
KorvaneV4::ModOverlay kv_overlay(const std::filesystem::path &folder);

void put(KorvaneV4::ModPackageManager &manager, const KorvaneV4::ModPackage &package);

// resolve() for game "GAME", no executable digest, disc `disc`.
KorvaneV4::ModResolution resolve(const KorvaneV4::ModPackageManager &manager, const std::string &disc = "");

// The errors joined with "\n".
std::string errors_of(const KorvaneV4::ModResolution &plan);

// A dense write of `package`/"main" for the cross-package checks.
KorvaneV4::ModResolution::Write dense_write(const std::string &package, KorvaneV4::ModPatchTarget target,
                                            uint64_t address, std::vector<uint8_t> expected,
                                            std::vector<uint8_t> replacement);

}  // namespace resolution_fixture

#endif
