/* package_text.h: the small text rules every part of the mod framework
** shares: semantic versions and dependency ranges, the canonical decimal form
** of integer option values, feature and option lookup by id, ordered-integer
** constraints over any source of values, the lowercase SHA-256 digest
** text, and the text forms a manifest's values must have (identifiers,
** digests, hex bytes, option values). Pure functions: no state, nothing
** thrown for bad input. */
#ifndef KORVANE_MODS_PACKAGE_TEXT_H
#define KORVANE_MODS_PACKAGE_TEXT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_package.h"

namespace KorvaneV4 {

// MAJOR.MINOR.PATCH, optionally "-" and a pre-release text (everything after
// the first "-", possibly empty). A "+" has no special meaning, so build
// metadata makes the text invalid.
struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;  // empty for a release, and for "1.2.3-"
    bool valid = false;
};

// Three "."-separated runs of ASCII digits, each within a signed 64-bit
// integer (leading zeros accepted); anything else is invalid.
SemanticVersion parse_semver(std::string_view text);

// Negative, 0 or positive as a < b, a == b, a > b. Numbers first; a release
// (empty pre-release text) ranks above its pre-releases; pre-release texts
// compare byte-wise (so "beta.10" < "beta.9"). When either text is not a
// version, the two texts compare byte-wise.
int compare_semver(std::string_view a, std::string_view b);

// One range term, never trimmed: "" or "*" (any), ">=", "<=", ">", "<" (by
// compare_semver), "^" (same MAJOR and not lower; no special case for MAJOR
// 0), otherwise equal texts.
bool version_satisfies(std::string_view version, std::string_view range);

// True when `text` is exactly the canonical decimal text of a signed 64-bit
// integer: a "-" only for negatives, no "+", no leading zeros, no blanks.
// `value` is written only then.
bool parse_canonical_int64(std::string_view text, int64_t &value);

// The first feature with `feature_id`, or nullptr.
const ModFeature *find_feature(const ModPackage &package, std::string_view feature_id);
// The first option of `feature_id` with `option_id`, or nullptr.
const ModOption *find_option(const ModPackage &package, std::string_view feature_id, std::string_view option_id);

// Option id -> its value text, from wherever the caller keeps values
// (manifest defaults, a selection's effective values).
using ModOptionValueLookup = std::function<std::string(const std::string &option_id)>;

// Evaluates an ordered_integer constraint over `value_of`; any other kind is
// false with no text. On failure `error` (may be null) receives
// "constraint references a non-integer value", or the labels of the pair that
// breaks the order: "<previous> must be less than or equal to <next>"
// (nondecreasing) or "... must be greater than or equal to ..." (nonincreasing).
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const ModOptionValueLookup &value_of, std::string *error);

// 64 lowercase hex digits of the SHA-256 of the text's bytes.
std::string fingerprint_text(std::string_view text);

// An identifier of a package, feature, option, resource or plugin: 1 to 96
// characters of a-z, 0-9, "-", "." and "_", neither first nor last ".".
bool valid_id(std::string_view text);

// Exactly 64 characters of 0-9 and a-f (upper-case hex is refused).
bool valid_sha256(std::string_view text);

// Hex bytes, pairs of digits in either case, with any blanks and "_" between
// them. `out` is cleared first; a text with no digits gives no bytes and
// true (callers refuse empty results themselves).
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out);

// True when `value` may be held by `option`: "true"/"false" for a boolean, a
// declared choice value, or the canonical decimal text of an integer within
// min..max on the step grid (a step below 1 admits nothing).
bool valid_option_value(const ModOption &option, std::string_view value);

}  // namespace KorvaneV4

#endif
