/* pad_binds_file.cpp: reading input.ini into a pad profile store and
** rendering the store back into the file's text.
** Owns: the file format. The store owns its sections [mapping], [gamepads]
** and [mapping.<guid>]; every other line but empty ones is foreign text and
** is written back as it stands, in place of the header. Lines are taken
** whole (split at line feeds only), so a long foreign line never falls
** apart into two. */
#include "launcher/pad_binds_internal.h"

#include "launcher/bind_files.h"
#include "launcher/model_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the INI text into store entries and back, so that what is rendered parses to the same
// bindings. The parser walks the lines with a current section and, inside a profile section, a
// current profile, which it obtains from the store as soon as a GUID appears. The renderer first
// copies the foreign lines of the existing text and then appends the store's own blocks. Parsing
// adds to what the store already holds, so the caller fills in the defaults and clears the
// profiles beforehand.
enum Section { SEC_OTHER, SEC_MAPPING, SEC_GAMEPADS, SEC_PROFILE };

/* Name of a "[...]" line: up to "]" (or the end), at most 95 characters,
** lower case. */
std::string section_name(const std::string &line)
{
    std::string name = bind_section_name(line);
    if (name.size() > 95)
        name.resize(95);
    return bind_lower(name);
}

// Must cover each section the renderer writes; one left out would be copied as foreign text and
// written a second time.
bool is_owned_section(const std::string &name)
{
    return name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
}

int input_index(const PadLayout *layout, const std::string &key)
{
    for (int i = 0; i < pad_input_count(layout); i++)
        if (key == layout->keys[i])
            return i;
    return -1;
}

/* A mapping value: at most 47 characters, cut at ",", trimmed, lower case;
** "none" and "disabled" read as unbound. */
void store_source(char *dst, const std::string &value)
{
    // The length cut comes before the comma and the trim, so leading blanks and the case do not
    // matter but count towards the 47. "LeftX- , x" is stored as "leftx-".
    std::string v = value.substr(0, PAD_SOURCE_BYTES - 1);
    size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    v = bind_lower(bind_trim(v));
    if (v == "none" || v == "disabled")
        v.clear();
    safe_copy(dst, PAD_SOURCE_BYTES, v.c_str());
}

// Takes a long so that a huge number from the file is cut to 100 before it is narrowed to int.
int clamp_percent(long v)
{
    return v < 0 ? 0 : v > 100 ? 100 : (int)v;
}

void set_name(PadProfile *profile, const std::string &name)
{
    safe_copy(profile->name, sizeof profile->name, bind_text_clean(name.c_str(), PAD_NAME_BYTES - 1).c_str());
}

int key_width(const PadLayout *layout)
{
    if (layout->key_width > 0)
        return layout->key_width;
    // 11 is the length of "name_custom", the longest of the fixed keys, so the equals signs line
    // up even when all input names are shorter.
    int width = 11;
    for (int i = 0; i < pad_input_count(layout); i++)
        width = std::max(width, (int)std::strlen(layout->keys[i]));
    return width;
}

// Only the padded key goes through the fixed buffer; the value is appended to the string, so it is
// not cut. With width 11, "deadzone" gets three blanks of padding before " = ".
void append_key_line(std::string &out, int width, const char *key, const std::string &value)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-*s = ", width, key);
    out += line;
    out += value;
    out += '\n';
}

}  // namespace

void pad_binds_parse(PadBindsStore *store, const std::string &text)
{
    const PadLayout *layout = store->layout;
    Section section = SEC_OTHER;
    PadProfile *profile = nullptr;
    size_t pos = 0;
    std::string line;
    while (bind_next_setting(text, pos, line)) {
        if (line[0] == '[') {
            std::string name = section_name(line);
            // Both are reset at each header, so keys under a foreign section cannot land in the
            // profile read before it.
            profile = nullptr;
            section = SEC_OTHER;
            if (name == "mapping") {
                section = SEC_MAPPING;
            } else if (name == "gamepads") {
                section = SEC_GAMEPADS;
            } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
                section = SEC_PROFILE;
                profile = pad_profile_obtain(store, name.c_str() + 8);
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = bind_trim(line.substr(0, eq));
        std::string value = bind_trim(line.substr(eq + 1));
        if (section == SEC_MAPPING) {
            // Input names are matched in lower case, and an unknown key is ignored. Profiles
            // obtained earlier in the text keep the seeds they already have.
            int i = input_index(layout, bind_lower(key));
            if (i >= 0)
                store_source(store->default_map[i], value);
        } else if (section == SEC_GAMEPADS) {
            // A line here is enough to create the profile, even when the pad has no mapping
            // section.
            std::string guid = bind_lower(key).substr(0, PAD_GUID_BYTES - 1);
            if (PadProfile *p = pad_profile_obtain(store, guid.c_str()))
                set_name(p, value);
        } else if (section == SEC_PROFILE && profile) {
            key = bind_lower(key);
            if (key == "deadzone") {
                // Text that is not a number reads as 0.
                profile->deadzone = clamp_percent(std::strtol(value.c_str(), nullptr, 10));
            } else if (key == "name_custom") {
                profile->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
            } else if (key == "name") {
                // This key only fills an empty name, while a [gamepads] line overwrites, so a
                // non-empty name from [gamepads] wins in either order. The renderer writes names
                // to [gamepads] only.
                if (!profile->name[0])
                    set_name(profile, value);
            } else {
                int i = input_index(layout, key);
                if (i >= 0)
                    store_source(profile->map[i], value);
            }
        }
    }
}

std::string pad_binds_render(const PadBindsStore *store, const std::string &existing)
{
    const PadLayout *layout = store->layout;
    std::string out;
    // Starts false so that lines above the first header are kept as foreign.
    bool owned = false;
    size_t pos = 0;
    std::string raw;
    while (bind_next_line(existing, pos, raw)) {
        std::string line = bind_trim(raw);
        // Blank lines are dropped because each block below ends with one; keeping them would make
        // the file grow at every rewrite.
        if (line.empty())
            continue;
        if (line[0] == '[')
            owned = is_owned_section(section_name(line));
        // Everything under an owned header goes, comments included, up to the next foreign header.
        // The raw line is written, not the trimmed one, which keeps its indentation.
        if (!owned) {
            out += raw;
            out += '\n';
        }
    }
    // A header made of comment lines counts as foreign text at the next rewrite, so it is not
    // added twice.
    if (out.empty() && layout->header)
        out = layout->header;

    // Without a single name the whole [gamepads] block is left out; unnamed profiles still get
    // their own section below.
    bool any_named = false;
    for (const PadProfile &p : store->profiles)
        any_named = any_named || (p.in_use && p.name[0]);
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadProfile &p : store->profiles)
            if (p.in_use && p.name[0])
                out += std::string(p.guid) + " = " + p.name + "\n";
        out += "\n";
    }

    const int width = key_width(layout);
    const int count = pad_input_count(layout);
    // An unbound input is written as "none", which store_source reads back as empty. Leaving the
    // key out would bring the default back at the next load.
    auto source = [](const char *s) { return std::string(s[0] ? s : "none"); };
    out += "[mapping]\n";
    for (int i = 0; i < count; i++)
        append_key_line(out, width, layout->keys[i], source(store->default_map[i]));
    out += "\n";
    for (const PadProfile &p : store->profiles) {
        if (!p.in_use)
            continue;
        out += "[mapping." + std::string(p.guid) + "]\n";
        append_key_line(out, width, "deadzone", std::to_string(clamp_percent(p.deadzone)));
        append_key_line(out, width, "name_custom", p.name_custom ? "1" : "0");
        // Every input is written, bound or not, so a reload does not depend on the seeds, although
        // [gamepads] creates the profiles before [mapping] is read.
        for (int i = 0; i < count; i++)
            append_key_line(out, width, layout->keys[i], source(p.map[i]));
        out += "\n";
    }
    return out;
}
