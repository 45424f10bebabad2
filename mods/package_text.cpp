/* package_text.cpp: versions, ranges, canonical integers, lookups, ordered
** constraints and digest text for the mod framework (see package_text.h).
** Byte-wise comparisons go through std::string_view::compare, which orders
** bytes as unsigned values, the same order as memcmp. */
#include "mods/package_text.h"

#include <charconv>

#include "core/checksum.h"
#include "core/hex_digit.h"

namespace KorvaneV4 {

namespace {

// Reduces a comparison result of any size to -1, 0 or 1. string_view::compare promises just the
// sign, so 7 becomes 1 - 0 = 1 and -7 becomes 0 - 1 = -1.
int sign_of(int v)
{
    return (v > 0) - (v < 0);
}

// A non-empty run of ASCII digits whose value fits a signed 64-bit integer.
bool parse_component(std::string_view text, int64_t &value)
{
    if (text.empty())
        return false;
    // The digits are checked by hand because from_chars accepts a leading "-", which would let
    // "-1" through as a component. Overflow is left to from_chars, which reports it in ec.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string option_label(const ModPackage &package, const std::string &feature, const std::string &option_id)
{
    const ModOption *option = find_option(package, feature, option_id);
    // An id that names no declared option stands in for its own label, so an error text can always
    // name both sides.
    return option ? option->label : option_id;
}

}  // namespace

SemanticVersion parse_semver(std::string_view text)
{
    SemanticVersion v;
    std::string_view core = text;
    // The first "-" splits the text, so "1.2.3-rc-1" gives the core "1.2.3" and the pre-release
    // "rc-1".
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        core = text.substr(0, dash);
        v.prerelease = std::string(text.substr(dash + 1));
    }
    int64_t *numbers[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; i++) {
        size_t dot = core.find('.');
        if ((i < 2) != (dot != std::string_view::npos))
            return SemanticVersion{};  // fewer or more than three components
        std::string_view part = core.substr(0, dot);
        // A failure returns a fresh value, so numbers and pre-release text already stored in v
        // never reach the caller.
        if (!parse_component(part, *numbers[i]))
            return SemanticVersion{};
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    v.valid = true;
    return v;
}

int compare_semver(std::string_view a, std::string_view b)
{
    SemanticVersion va = parse_semver(a);
    SemanticVersion vb = parse_semver(b);
    // One invalid side is enough for the byte-wise fallback. Two valid texts can differ and still
    // compare equal, since "1.02.0" and "1.2.0" hold the same numbers.
    if (!va.valid || !vb.valid)
        return sign_of(a.compare(b));
    if (va.major != vb.major)
        return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor)
        return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch)
        return va.patch < vb.patch ? -1 : 1;
    // Reached with equal numbers. An empty text would sort first byte-wise, so the release case is
    // decided here: "1.0.0" against "1.0.0-rc" gives 1.
    if (va.prerelease.empty() != vb.prerelease.empty())
        return va.prerelease.empty() ? 1 : -1;
    return sign_of(std::string_view(va.prerelease).compare(vb.prerelease));
}

bool version_satisfies(std::string_view version, std::string_view range)
{
    if (range.empty() || range == "*")
        return true;
    // The two-character operators must be tested before ">" and "<". Otherwise ">=1.0.0" would be
    // taken as ">" followed by "=1.0.0", which is not a version.
    if (range.starts_with(">="))
        return compare_semver(version, range.substr(2)) >= 0;
    if (range.starts_with("<="))
        return compare_semver(version, range.substr(2)) <= 0;
    if (range.starts_with(">"))
        return compare_semver(version, range.substr(1)) > 0;
    if (range.starts_with("<"))
        return compare_semver(version, range.substr(1)) < 0;
    if (range.starts_with("^")) {
        SemanticVersion v = parse_semver(version);
        SemanticVersion base = parse_semver(range.substr(1));
        // Both sides must be valid because invalid versions carry major 0 and would match each
        // other, then be ordered byte-wise. "^1.2.0" accepts 1.9.3 and refuses 1.1.9 and 2.0.0.
        return v.valid && base.valid && v.major == base.major && compare_semver(version, range.substr(1)) >= 0;
    }
    // Without an operator the texts themselves must match, so "1.02.0" does not satisfy "1.2.0"
    // although compare_semver calls them equal.
    return version == range;
}

bool parse_canonical_int64(std::string_view text, int64_t &value)
{
    // from_chars takes no blank and no "+", and the round trip through the
    // decimal text refuses leading zeros and "-0".
    int64_t parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || std::to_string(parsed) != text)
        return false;
    // Parsing goes through a local so that a refused text leaves the caller's value as it was.
    value = parsed;
    return true;
}

const ModFeature *find_feature(const ModPackage &package, std::string_view feature_id)
{
    for (const ModFeature &feature : package.features)
        if (feature.id == feature_id)
            return &feature;
    return nullptr;
}

const ModOption *find_option(const ModPackage &package, std::string_view feature_id, std::string_view option_id)
{
    for (const ModOption &option : package.options)
        if (option.feature == feature_id && option.id == option_id)
            return &option;
    return nullptr;
}

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const ModOptionValueLookup &value_of, std::string *error)
{
    if (constraint.kind != ModConstraintKind::ordered_integer)
        return false;
    const std::vector<std::string> &ids = constraint.options;
    // Checking neighbours is enough because the order carries along the list. With fewer than two
    // options there is no pair, and the constraint holds without value_of being called.
    for (size_t i = 1; i < ids.size(); i++) {
        int64_t previous = 0, next = 0;
        if (!parse_canonical_int64(value_of(ids[i - 1]), previous) || !parse_canonical_int64(value_of(ids[i]), next)) {
            if (error)
                *error = "constraint references a non-integer value";
            return false;
        }
        bool ascending = constraint.direction == ModOrderDirection::nondecreasing;
        // Equal neighbours pass in both directions. For nondecreasing values 3, 5, 4 the first
        // pair passes, and the second fails and is the one named in the error.
        if (ascending ? next >= previous : previous >= next)
            continue;
        if (error)
            *error = option_label(package, constraint.feature, ids[i - 1]) +
                     (ascending ? " must be less than or equal to " : " must be greater than or equal to ") +
                     option_label(package, constraint.feature, ids[i]);
        return false;
    }
    return true;
}

std::string fingerprint_text(std::string_view text)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(text.data(), text.size(), digest);
    // One byte more than the 64 digits, leaving room for a terminator; the returned string takes
    // the digits alone.
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    return std::string(hex, 64);
}

bool valid_id(std::string_view text)
{
    // Dots are refused at the ends only, so "a.b" passes while "." and ".." do not. With the
    // character set below, an id can hold no path separator.
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.')
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'))
            return false;
    return true;
}

bool valid_sha256(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out)
{
    out.clear();
    // Bytes gather in a local vector and are swapped in at the end, so a bad digit halfway leaves
    // `out` empty, not partly filled.
    std::vector<uint8_t> bytes;
    int high = -1;  // the first digit of a pair, while its second is awaited
    for (char c : text) {
        if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            continue;
        int digit = hex_digit_value(c);
        if (digit < 0)
            return false;
        // The marker for "no digit waiting" is -1 because 0 is a real digit. For "4f", high
        // becomes 4, then 4 << 4 | 15 gives 0x4f and the marker is set again.
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back((uint8_t)(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        return false;  // an odd number of digits
    out.swap(bytes);
    return true;
}

bool valid_option_value(const ModOption &option, std::string_view value)
{
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice &choice : option.choices)
            if (choice.value == value)
                return true;
        return false;
    case ModOptionType::integer: {
        int64_t v = 0;
        // The step is checked here because a step of 0 would make the remainder below divide by
        // zero.
        if (!parse_canonical_int64(value, v) || v < option.min || v > option.max || option.step < 1)
            return false;
        // v >= min, so the unsigned difference is the exact distance.
        return ((uint64_t)v - (uint64_t)option.min) % (uint64_t)option.step == 0;
    }
    }
    // Reached just for a type value that matches none of the cases above.
    return false;
}

}  // namespace KorvaneV4
