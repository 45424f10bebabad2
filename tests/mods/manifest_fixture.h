/* manifest_fixture.h: small manifests for the manifest reader tests, written
** into the test's own folder as pkg/manifest.toml and read back. */
#ifndef KORVANE_TESTS_MODS_MANIFEST_FIXTURE_H
#define KORVANE_TESTS_MODS_MANIFEST_FIXTURE_H

#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace manifest_fixture {

// Where every fixture manifest is written, relative to the test's folder.
inline const char *const kManifestPath = "pkg/manifest.toml";

// A manifest of `format_version` with identity "pkg" 1.0.0, the extra
// top-level keys `top`, one [[target]] (game "SLUS-00001" and
// `target_keys`) and then `tables`.
std::string manifest(int format_version, const std::string &top = "", const std::string &tables = "",
                     const std::string &target_keys = "");

// The same with one [[feature]] "f" ahead of `tables`.
std::string feature_manifest(int format_version, const std::string &top = "", const std::string &tables = "",
                             const std::string &target_keys = "");

// Writes `text` as pkg/manifest.toml (and any folder on the way).
void write_manifest(const std::string &text);
void write_file(const std::string &path, const std::string &content);

// Reads pkg/manifest.toml; the test fails when the reader refuses it.
KorvaneV4::ModPackage read_accepted(const std::string &text);

// Reads pkg/manifest.toml expecting a refusal; returns the message with the
// "pkg/manifest.toml: " prefix checked and removed.
std::string refusal_of(const std::string &text);

// One manifest the reader must refuse, and the message after the path.
struct Refusal {
    const char *label;
    std::string text;
    std::string message;
};
// Checks each case in turn, in the current folder (the caller's TempCwd).
void expect_refusals(const std::vector<Refusal> &cases);

// The lowercase SHA-256 of a file as the sha256sum tool prints it.
std::string sha256sum_of(const std::string &path);

}  // namespace manifest_fixture

#endif
