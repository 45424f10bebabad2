/* state_file.cpp: the selection's file, {mods root}/state.toml.
** Written (format 2) as plain text by this file's own code, through the one
** atomic writer, so a failed or killed save leaves the previous file whole.
** Read (formats 1 and 2) through the mod framework's guarded TOML read.
** Everything written is read back to the same selection: texts are quoted
** by quote_toml, value-table keys are written bare only when TOML reads
** them as one bare key, and every text the operations store is UTF-8 (the
** reader refuses anything else). Layout:
**   format_version = 2
**   [[package]]  id, version (when chosen), and for an installed legacy
**                package enabled and [package.values]; a record whose
**                version is not in the catalogue keeps what it holds (an
**                enabled package, values), as its manifest may be back later
**   [[feature]]  package_id, id, enabled, [feature.values], [feature.resources]
** A file that already holds the text is left alone: a launch that changes
** nothing writes nothing, so a read-only or full mods folder still boots.
*/
#include "mods/mod_package_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/safe_file.h"
#include "mods/manifest_internal.h"
#include "mods/mod_toml.h"
#include "mods/package_store_internal.h"
#include "mods/package_text.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;
using namespace manifest_keys;

std::string quote_toml(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"') {
            quoted += "\\\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

namespace {

// A bare key is A-Z a-z 0-9 "_" "-" only: an option id holds "." and would
// otherwise be read back as a nested table.
std::string toml_key(const std::string &key)
{
    if (key.empty())
        return quote_toml(key);
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return quote_toml(key);
    return key;
}

void write_table(std::string &text, const char *header, const std::map<std::string, std::string> &entries)
{
    if (entries.empty())
        return;
    text += header;
    text += '\n';
    for (const auto &[key, value] : entries)
        text += toml_key(key) + " = " + quote_toml(value) + "\n";
}

const char *toml_bool(bool value)
{
    return value ? "true" : "false";
}

std::string state_text(const ModCatalogue &packages, const std::map<std::string, ModSelection> &selections)
{
    std::string text = "format_version = 2\n";
    for (const auto &[id, selection] : selections) {
        text += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty())
            text += "version = " + quote_toml(selection.version) + "\n";
        const ModPackage *selected = find_selected(packages, id, selection);
        if (selected && is_legacy_package(*selected)) {
            text += std::string("enabled = ") + toml_bool(selection.enabled) + "\n";
            write_table(text, "[package.values]", selection.values);
        } else if (!selected) {
            // Not installed now (an unreadable manifest, a folder away for a
            // while): nothing says it is no longer legacy, so the choice stays.
            if (selection.enabled)
                text += "enabled = true\n";
            write_table(text, "[package.values]", selection.values);
        }
    }
    for (const auto &[id, selection] : selections) {
        const ModPackage *selected = find_selected(packages, id, selection);
        for (const auto &[feature_id, record] : selection.features) {
            // Written explicit, so the state the player saw is the one read back.
            bool enabled = record.enabled;
            if (!record.enabled_explicit && selected)
                if (const ModFeature *feature = find_feature(*selected, feature_id))
                    enabled = feature->default_enabled;
            text += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
                    "\nenabled = " + toml_bool(enabled) + "\n";
            write_table(text, "[feature.values]", record.values);
            write_table(text, "[feature.resources]", record.resources);
        }
    }
    return text;
}

// Option values are text; TOML strings, booleans and integers convert.
std::map<std::string, std::string> scalar_values(const toml::value &entry, const char *refusal)
{
    std::map<std::string, std::string> values;
    if (!entry.contains("values"))
        return values;
    for (const auto &[key, value] : toml::find(entry, "values").as_table()) {
        if (value.is_string())
            values[key] = value.as_string().str;
        else if (value.is_boolean())
            values[key] = value.as_boolean() ? "true" : "false";
        else if (value.is_integer())
            values[key] = std::to_string(value.as_integer());
        else
            reject(refusal);
    }
    return values;
}

void read_state(const toml::value &root, std::map<std::string, ModSelection> &selections)
{
    const int64_t format_version = required_int(root, "format_version");
    if (format_version != 1 && format_version != 2)
        reject("unsupported state format_version");
    if (const toml::array *records = optional_array(root, "package")) {
        for (const toml::value &entry : *records) {
            const std::string id = required_string(entry, "id");
            if (!valid_id(id))
                reject("invalid state package id");
            ModSelection record;
            record.enabled = lenient_bool(entry, "enabled", false);
            record.version = lenient_string(entry, "version");
            record.values = scalar_values(entry, "state option values must be scalar");
            selections[id] = std::move(record);
        }
    }
    if (format_version != 2)
        return;
    if (const toml::array *records = optional_array(root, "feature")) {
        for (const toml::value &entry : *records) {
            const std::string package_id = required_string(entry, "package_id");
            const std::string id = required_string(entry, "id");
            if (!valid_id(package_id) || !valid_id(id))
                reject("invalid state feature identity");
            ModFeatureSelection record;
            record.enabled = required_bool(entry, "enabled");
            record.enabled_explicit = true;
            record.values = scalar_values(entry, "state feature option values must be scalar");
            if (entry.contains("resources")) {
                for (const auto &[key, value] : toml::find(entry, "resources").as_table()) {
                    if (!valid_id(key))
                        reject("invalid state feature resource id");
                    if (!value.is_string())
                        reject("state feature resource paths must be strings");
                    record.resources[key] = value.as_string().str;
                }
            }
            selections[package_id].features[id] = std::move(record);
        }
    }
}

// The state file holds exactly `text` (read like any data file: a regular
// file, no larger than the text).
bool holds_text(const fs::path &state, const std::string &text)
{
    uint8_t *bytes = nullptr;
    size_t length_bytes = 0;
    if (safe_file_read_all(state.c_str(), text.size(), 0, &bytes, &length_bytes, nullptr, 0) != 0)
        return false;
    const bool same = length_bytes == text.size() && std::memcmp(bytes, text.data(), length_bytes) == 0;
    std::free(bytes);
    return same;
}

}  // namespace

bool ModPackageManager::save_state(std::string *error) const
{
    const std::string text = state_text(packages, selections);
    const fs::path state = root / "state.toml";
    if (holds_text(state, text))
        return true;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
        return fail(error, "cannot create mods directory: " + ec.message());

    // The writer's temporary sits beside state.toml and replaces it by one
    // rename after an fsync: the old file is never deleted first.
    SafeFileWriter writer;
    int err = safe_file_begin(&writer, state.c_str(), 0);
    if (err)
        return fail(error, "cannot write " + state.string() + ": " + std::strerror(err));
    safe_file_write(&writer, text.data(), text.size());
    if (writer.error) {
        const std::string temp = writer.temp;
        err = writer.error;
        safe_file_abort(&writer);
        return fail(error, "cannot finish " + temp + ": " + std::strerror(err));
    }
    err = safe_file_commit(&writer);
    if (err)
        return fail(error, std::string("cannot publish state: ") + std::strerror(err));
    return true;
}

bool ModPackageManager::load_state(std::string *error)
{
    note_changed();
    selections.clear();
    const fs::path state = root / "state.toml";
    std::error_code ec;
    bool present = false;
    if (!path_present(state, true, present, ec))
        return fail(error, state.string() + ": " + ec.message());
    if (!present)
        return true;
    toml::value document;
    std::string message;
    if (!read_mod_toml(state, "state file", document, message))
        return fail(error, state.string() + ": " + message);
    try {
        read_state(document, selections);
        return true;
    } catch (const ManifestRejection &rejection) {
        message = rejection.message;
    } catch (const std::exception &e) {
        message = e.what();
    }
    return fail(error, state.string() + ": " + message);
}

}  // namespace KorvaneV4
