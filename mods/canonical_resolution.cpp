/* canonical_resolution.cpp: the text a plan's fingerprint is taken of. Every
** byte counts, since two plans with one fingerprint must do the same thing
** to the game, and the fingerprint also names the derived-disc cache file.
** The layout is documented at canonical_resolution in mod_resolution.h. */
#include "mods/mod_resolution.h"

#include <cinttypes>
#include <cstdio>

#include "core/checksum.h"

namespace KorvaneV4 {

namespace {

// Texts go in as they are, except "\" and the bytes below 0x20: a line break
// in a choice value or a path could otherwise forge the lines after it.
void put_text(std::string &out, const std::string &text)
{
    for (char c : text) {
        // Through a plain signed char, bytes from 0x80 up would compare as negative, so below
        // 0x20, and the UTF-8 in names and paths would come out escaped.
        const auto byte = static_cast<unsigned char>(c);
        // Doubling the backslash keeps the escapes unambiguous: a real line feed is written \x0a,
        // while a text that already holds those four characters is written \\x0a.
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20) {
            // Two digits and the terminating NUL that the append below depends on.
            char hex[3];
            psx_bytes_to_hex(&byte, 1, hex);
            out += "\\x";
            out += hex;
        } else {
            out += c;
        }
    }
}

// Lowercase, with no prefix and no leading zeros: 0x1F800 gives "1f800" and zero gives "0". A
// 64-bit value needs at most 16 digits, so the buffer cannot cut one short.
void put_hex_number(std::string &out, uint64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, value);
    out += buffer;
}

// Used for sizes, while addresses and offsets go in as hex. The largest 64-bit value has 20
// digits, which fit with the NUL.
void put_decimal(std::string &out, uint64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    out += buffer;
}

// ":<package>:<feature>\n", the tail of most lines.
void put_owner(std::string &out, const std::string &package_id, const std::string &feature_id)
{
    out += ':';
    put_text(out, package_id);
    out += ':';
    put_text(out, feature_id);
    out += '\n';
}

// Writes the id@version line, then each feature with its state, followed by that feature's
// options. Disabled features and their options are written too. A null record means the user's
// selections hold nothing for this package.
void put_package(std::string &out, const ModPackage &package, const ModSelection *record)
{
    // Stands in for a missing record so that effective_option_value below still gets a selection
    // to read.
    static const ModSelection kNoRecord;
    const ModSelection &selection = record != nullptr ? *record : kNoRecord;
    put_text(out, package.id);
    out += '@';
    put_text(out, package.version);
    out += '\n';
    for (const ModFeature &feature : package.features) {
        // Without a record the feature's own default decides; feature_enabled_under is asked only
        // when there is a real selection.
        const bool enabled = record != nullptr ? feature_enabled_under(package, selection, feature)
                                               : feature.default_enabled;
        out += "feature:";
        put_text(out, feature.id);
        out += enabled ? "=enabled\n" : "=disabled\n";
        // Options sit in one list for the whole package, so each feature picks out its own. Both
        // lists keep the package's order, and reordering either changes the text.
        for (const ModOption &option : package.options) {
            if (option.feature != feature.id)
                continue;
            out += "feature:";
            put_text(out, feature.id);
            out += ':';
            put_text(out, option.id);
            out += '=';
            put_text(out, effective_option_value(package, selection, feature.id, option.id));
            out += '\n';
        }
    }
}

// Has two forms. A plain write gives expected and replacement bytes, as in main_exe@1f0:0102>0304.
// A write with fields gives the guard bytes and then each field as offset=bytes with a comma after
// it, as in sparse_main_exe@1f0:guard=01020304:owned=1=ff,3=00, where the offsets are hex.
void put_write(std::string &out, const ModResolution::Write &write)
{
    if (write.fields.empty()) {
        out += mod_target_name(write.target);
        out += '@';
        put_hex_number(out, write.address);
        out += ':' + hex_bytes(write.expected) + '>' + hex_bytes(write.replacement);
    } else {
        out += "sparse_";
        out += mod_target_name(write.target);
        out += '@';
        put_hex_number(out, write.address);
        out += ":guard=" + hex_bytes(write.expected) + ":owned=";
        for (const ModResolution::Write::Field &field : write.fields) {
            put_hex_number(out, field.offset);
            out += '=' + hex_bytes(field.bytes) + ',';
        }
    }
    put_owner(out, write.package_id, write.feature_id);
}

}  // namespace

// These words go into the fingerprinted text, so renaming one changes the fingerprint of plans
// that write to that target.
const char *mod_target_name(ModPatchTarget target)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // target left unhandled here.
    switch (target) {
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    case ModPatchTarget::disc_user:
        return "disc_user";
    case ModPatchTarget::main_exe:
        break;
    }
    return "main_exe";
}

std::string hex_bytes(const std::vector<uint8_t> &bytes)
{
    // One character more than the digits, for the NUL that psx_bytes_to_hex writes; pop_back then
    // drops it. Three bytes make a string of 7, cut to 6, and an empty vector ends as an empty
    // string.
    std::string text(bytes.size() * 2 + 1, '\0');
    psx_bytes_to_hex(bytes.data(), bytes.size(), text.data());
    text.pop_back();
    return text;
}

// Writes the sections in a fixed order and each list in the order it is given, without sorting.
// The caller must therefore build its lists in a repeatable order, or one plan would get different
// fingerprints.
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc_sha256)
{
    std::string out = "source_disc=";
    put_text(out, source_disc_sha256);
    out += '\n';
    for (const ModPackage *package : packages) {
        // A package without a selection is still written, with its defaults, so adding or removing
        // it changes the text.
        auto record = selections.find(package->id);
        put_package(out, *package, record == selections.end() ? nullptr : &record->second);
    }
    for (const ModResolution::Write &write : writes)
        put_write(out, write);
    for (const ModResolution::Overlay &overlay : overlays) {
        out += overlay.target == ModPatchTarget::disc_raw ? "disc_raw_overlay@" : "disc_user_overlay@";
        put_hex_number(out, overlay.offset);
        out += ':';
        put_text(out, overlay.sha256);
        out += ':';
        put_text(out, overlay.expected_sha256);
        put_owner(out, overlay.package_id, overlay.feature_id);
    }
    // These lines end with the package alone and name no feature, which is why put_owner is not
    // used. The expected size and digest of the output are part of the line.
    for (const ModResolution::DerivedDisc &disc : derived_discs) {
        out += "derived_disc:";
        put_text(out, disc.kind);
        out += ':';
        put_text(out, disc.patch_sha256);
        out += ':';
        put_decimal(out, disc.output_size);
        out += ':';
        put_text(out, disc.output_sha256);
        out += ':';
        put_text(out, disc.package_id);
        out += '\n';
    }
    for (const ModResolution::Plugin &plugin : plugins) {
        out += "plugin:";
        put_text(out, plugin.id);
        put_owner(out, plugin.package_id, plugin.feature_id);
    }
    // Here the owner comes before the id, and the path closes the line. The path goes in as
    // spelled, so the same file reached by another path gives another text.
    for (const ModResolution::Resource &resource : resources) {
        out += "resource:";
        put_text(out, resource.package_id);
        out += ':';
        put_text(out, resource.feature_id);
        out += ':';
        put_text(out, resource.id);
        out += '=';
        put_text(out, resource.path.native());
        out += '\n';
    }
    return out;
}

}  // namespace KorvaneV4
