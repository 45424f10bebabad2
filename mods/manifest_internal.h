/* manifest_internal.h: what the two halves of one manifest read share: the
** key readers with their three rules, the one refusal path, and the checks
** of the effect tables that tests reach directly.
** Key rules: required (present with the stated type, else the TOML
** library's own message), optional (type checked when present, else the
** default), lenient (absent or of another type: the default, silently). */
#ifndef KORVANE_MODS_MANIFEST_INTERNAL_H
#define KORVANE_MODS_MANIFEST_INTERNAL_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include <toml.hpp>

#include "mods/mod_package.h"

namespace KorvaneV4 {

// Generic names, kept out of the rest of the namespace.
namespace manifest_keys {

// Thrown by reject() and caught only by read_manifest, which turns it (and
// the library's own exceptions) into "<manifest path>: <message>".
struct ManifestRejection {
    std::string message;
};
[[noreturn]] void reject(std::string message);

std::string required_string(const toml::value &table, const std::string &key);
std::string optional_string(const toml::value &table, const std::string &key, const std::string &fallback = {});
std::string lenient_string(const toml::value &table, const std::string &key, const std::string &fallback = {});
int64_t required_int(const toml::value &table, const std::string &key);
int64_t lenient_int(const toml::value &table, const std::string &key, int64_t fallback);
bool required_bool(const toml::value &table, const std::string &key);
bool lenient_bool(const toml::value &table, const std::string &key, bool fallback);
// The entries of an array key, or nullptr when the key is absent.
const toml::array *optional_array(const toml::value &table, const std::string &key);

// The feature an entry belongs to: its `feature` key in a package with
// [[feature]] tables, else "legacy" (the key is not read).
std::string owning_feature(const toml::value &entry, bool feature_style);

// The strict sub-tables: the first key, in byte order, outside `known` is
// refused as `prefix` followed by the key. strict_table does so for the
// table under `key` of `entry` and returns it.
void reject_unknown_keys(const toml::value &table, std::initializer_list<const char *> known,
                         const std::string &prefix);
const toml::value &strict_table(const toml::value &entry, const std::string &key,
                                std::initializer_list<const char *> known, const std::string &prefix);

}  // namespace manifest_keys

// The second half of the read: [[patch]], [[overlay]] with the exact-disc
// rule for targets, [[plugin]], [[derived_disc]].
void read_manifest_effects(const toml::value &root, ModPackage &package, bool feature_style);

// Conditions of one entry (`kind`: "patch", "overlay", "plugin",
// "derived_disc") over the options of `feature` read so far.
void read_conditions(const toml::value &entry, const ModPackage &package, const std::string &feature,
                     std::map<std::string, std::string> &conditions, const std::string &kind);

// True when min + addend and max + addend stay within int64, min + addend
// >= 0 and max + addend is at most the encoding's largest value.
bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding, int64_t addend);

// True when the 8 bytes are a LUI with rs 0 and a non-zero rt, then an ORI
// whose rs and rt are both that register (two little-endian words).
bool mips_lui_ori_linked_pair(const uint8_t *guard);

}  // namespace KorvaneV4

#endif
