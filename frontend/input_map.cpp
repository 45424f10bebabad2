/* input_map.cpp: pad source lists and input.ini.
** Owns: controller_map (the global table), the per-GUID tables, the grammar of
** a source list, and reading input.ini or writing its default.
** Leaves to others: evaluating a table against a gamepad (input_sampling.cpp),
** keyboard binds (config/keybinds.cpp).
** input.ini is the player's file: the default is written only when no file is
** there, through atomic_write_file; one that exists but cannot be read is left
** alone and the built-in defaults apply. */
#include "frontend/input_map.h"

#include "config/atomic_file.h"
#include "config/keybinds.h"
#include "frontend/runtime_paths.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Turns text into the tables that say which gamepad sources press which pad bits. A reset lays
// down the default rows from kRows, then the text of input.ini is applied over them line by line,
// each value passing through parse_source_list and parse_token into a row's sources. Results live
// in controller_map and controller_maps_by_guid, which readers reach through the lookup functions.
// The reset has to come first, since the parser just replaces rows the text names. The default
// file text is built from kRows as well, so it states the built-in mapping.
struct RowDef {
    const char *name;
    uint16_t mask;
    uint16_t alias;
    const char *default_source;
};

// The order must match the MAP_ROW numbers, which index these rows directly. The ls rows have no
// mask but an alias equal to a D-pad bit (ls_up and up share 0x0010), so the left stick acts as
// the D-pad on a digital pad. The rs rows have neither and press nothing; they matter when stick
// positions are worked out.
const RowDef kRows[PSX_BUTTON_MAP_ROWS] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

// Also the starting value of controller_map, so before input_map_reset runs the rows exist but
// have no source that could press them. Names point at the literals in kRows and stay valid in
// copies of the table.
PsxButtonTable empty_table()
{
    PsxButtonTable t;
    for (int i = 0; i < PSX_BUTTON_MAP_ROWS; ++i)
        t[i] = PsxButtonMap{kRows[i].mask, kRows[i].name, {}, kRows[i].alias};
    return t;
}

/* Token -> source. Axis kinds here mean "axis, direction decides". */
enum TokenKind { TOK_BUTTON, TOK_TRIGGER, TOK_STICK_AXIS, TOK_FIXED_POS, TOK_FIXED_NEG };
// index is an SDL button number for TOK_BUTTON and an SDL axis number for the other kinds.
struct TokenDef {
    const char *token;
    TokenKind kind;
    int index;
};

// Spellings must be lower case here, because parse_source_list lowers the text before the
// comparison. Some tokens look like row names but mean the gamepad side: "cross = l1" makes the
// left shoulder press Cross.
const TokenDef kTokens[] = {
    {"a", TOK_BUTTON, 0}, {"b", TOK_BUTTON, 1}, {"x", TOK_BUTTON, 2}, {"y", TOK_BUTTON, 3},
    {"back", TOK_BUTTON, 4}, {"view", TOK_BUTTON, 4}, {"select", TOK_BUTTON, 4},
    {"guide", TOK_BUTTON, 5}, {"start", TOK_BUTTON, 6}, {"menu", TOK_BUTTON, 6},
    {"leftstick", TOK_BUTTON, 7}, {"rightstick", TOK_BUTTON, 8},
    {"leftshoulder", TOK_BUTTON, 9}, {"lb", TOK_BUTTON, 9}, {"l1", TOK_BUTTON, 9},
    {"rightshoulder", TOK_BUTTON, 10}, {"rb", TOK_BUTTON, 10}, {"r1", TOK_BUTTON, 10},
    {"dpup", TOK_BUTTON, 11}, {"dpadup", TOK_BUTTON, 11},
    {"dpdown", TOK_BUTTON, 12}, {"dpaddown", TOK_BUTTON, 12},
    {"dpleft", TOK_BUTTON, 13}, {"dpadleft", TOK_BUTTON, 13},
    {"dpright", TOK_BUTTON, 14}, {"dpadright", TOK_BUTTON, 14},
    {"lefttrigger", TOK_TRIGGER, 4}, {"lt", TOK_TRIGGER, 4}, {"l2", TOK_TRIGGER, 4},
    {"righttrigger", TOK_TRIGGER, 5}, {"rt", TOK_TRIGGER, 5}, {"r2", TOK_TRIGGER, 5},
    {"leftx", TOK_STICK_AXIS, 0}, {"lefty", TOK_STICK_AXIS, 1},
    {"rightx", TOK_STICK_AXIS, 2}, {"righty", TOK_STICK_AXIS, 3},
    {"lsright", TOK_FIXED_POS, 0}, {"lsleft", TOK_FIXED_NEG, 0},
    {"lsdown", TOK_FIXED_POS, 1}, {"lsup", TOK_FIXED_NEG, 1},
    {"rsright", TOK_FIXED_POS, 2}, {"rsleft", TOK_FIXED_NEG, 2},
    {"rsdown", TOK_FIXED_POS, 3}, {"rsup", TOK_FIXED_NEG, 3},
};

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    // The cast matters: isspace on a negative char is undefined, and bytes above 127 can be
    // negative where char is signed.
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Appends at most one source. An unknown word appends nothing, so a misspelt entry drops out and
// the rest of its list still works.
void parse_token(std::string token, std::vector<ControllerSource> &out)
{
    if (token.empty() || token == "none" || token == "disabled")
        return;
    int direction = 0;
    if (token.size() >= 2) {
        char last = token.back();
        unsigned char prev = (unsigned char)token[token.size() - 2];
        // A sign is split off just when a letter, digit or underscore stands before it: "lefty-"
        // becomes "lefty" with direction -1, while a lone "+" stays whole and matches nothing in
        // the table.
        if ((last == '+' || last == '-') && (std::isalnum(prev) || prev == '_')) {
            direction = last == '+' ? 1 : -1;
            token.pop_back();
        }
    }
    for (const TokenDef &t : kTokens) {
        if (token != t.token)
            continue;
        switch (t.kind) {
        case TOK_BUTTON:
            out.push_back({SOURCE_BUTTON, t.index});
            break;
        case TOK_TRIGGER:
            // A trigger without a sign counts as positive, so "lefttrigger" and "lefttrigger+"
            // give the same source.
            out.push_back({direction == -1 ? SOURCE_AXIS_NEGATIVE : SOURCE_AXIS_POSITIVE, t.index});
            break;
        case TOK_STICK_AXIS:
            // A bare stick axis does not say which way to push, so it yields no source.
            if (direction != 0)
                out.push_back({direction > 0 ? SOURCE_AXIS_POSITIVE : SOURCE_AXIS_NEGATIVE, t.index});
            break;
        case TOK_FIXED_POS:
            out.push_back({SOURCE_AXIS_POSITIVE, t.index});
            break;
        case TOK_FIXED_NEG:
            out.push_back({SOURCE_AXIS_NEGATIVE, t.index});
            break;
        }
        return;
    }
    // Names the table does not know: SDL's own gamepad names.
    SDL_GamepadButton button = SDL_GetGamepadButtonFromString(token.c_str());
    if (button != SDL_GAMEPAD_BUTTON_INVALID) {
        out.push_back({SOURCE_BUTTON, (int32_t)button});
        return;
    }
    SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(token.c_str());
    if (axis != SDL_GAMEPAD_AXIS_INVALID)
        out.push_back({direction == -1 ? SOURCE_AXIS_NEGATIVE : SOURCE_AXIS_POSITIVE, (int32_t)axis});
}

// The pointer leads into the caller's table, so writing through it changes that table. The match
// is exact; callers that take file text lower the key first.
PsxButtonMap *find_row(PsxButtonTable &table, const std::string &name)
{
    for (PsxButtonMap &row : table)
        if (name == row.name)
            return &row;
    return nullptr;
}

// An unknown word leaves flag as it was and returns false, so "enabled = maybe" keeps the earlier
// setting.
bool parse_bool_word(const std::string &value, bool &flag)
{
    std::string v = lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return flag = true, true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return flag = false, true;
    return false;
}

// Clamps to the positive range of an SDL axis: "-5" gives 0, "40000" gives 32767 and "3277abc"
// gives 3277.
int parse_deadzone(const std::string &value)
{
    long v = std::strtol(value.c_str(), nullptr, 10);  // leading part; junk gives 0
    if (v < 0)
        v = 0;
    if (v > 32767)
        v = 32767;
    return (int)v;
}

/* Steps 3 to 6 of the loader over the file's text. */
void apply_input_ini(const std::string &text)
{
    bool enabled = true;
    std::string section;
    PsxButtonTable *guid_table = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Everything from the first ; or # is dropped, even after a value. The trim that follows
        // also removes the carriage return of a CRLF file.
        size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos)
            line.resize(cut);
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(std::string_view(line).substr(1, line.size() - 2)));
            // Ends the previous device section; without this, keys under a later unrelated heading
            // would still land in that device's table.
            guid_table = nullptr;
            if (section.rfind("mapping.", 0) == 0) {
                std::string guid = section.substr(8);
                if (!guid.empty()) {
                    auto it = controller_maps_by_guid.find(guid);
                    // A new device table starts as a copy of the global one as it stands at this
                    // line, so [mapping] lines further down do not reach it. A repeated section
                    // carries on with the table it already has.
                    if (it == controller_maps_by_guid.end())
                        it = controller_maps_by_guid.emplace(guid, controller_map).first;
                    // The pointer survives later insertions, because unordered_map does not move
                    // its elements when it rehashes.
                    guid_table = &it->second;
                }
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = lower(trim(std::string_view(line).substr(0, eq)));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled")
                parse_bool_word(value, enabled);
            else if (key == "deadzone")
                controller_deadzone = parse_deadzone(value);
            // "device" is informational: the device comes from the settings.
        } else if (section == "mapping" || guid_table) {
            PsxButtonMap *row = find_row(section == "mapping" ? controller_map : *guid_table, key);
            // The list is replaced, not extended: the last line for a key wins, and "cross =" with
            // no value leaves the row without sources.
            if (row)
                row->sources = parse_source_list(value);
        }
    }
    // Applied after the whole text is read, so the place of "enabled" in the file does not matter.
    // Rows are emptied but kept, so lookups still work and find nothing to press.
    if (!enabled) {
        for (PsxButtonMap &row : controller_map)
            row.sources.clear();
        for (auto &entry : controller_maps_by_guid)
            for (PsxButtonMap &row : entry.second)
                row.sources.clear();
    }
}

}  // namespace

PsxButtonTable controller_map = empty_table();
std::unordered_map<std::string, PsxButtonTable> controller_maps_by_guid;

const PsxButtonTable &controller_map_for_guid(const char *guid)
{
    // A null or empty GUID goes to the global table. Otherwise the match is exact against keys
    // stored in lower case, the form SDL_GUIDToString writes.
    if (guid && guid[0]) {
        auto it = controller_maps_by_guid.find(guid);
        if (it != controller_maps_by_guid.end())
            return it->second;
    }
    return controller_map;
}

const PsxButtonTable &controller_map_for(const PlayerInput &player)
{
    return controller_map_for_guid(player.guid);
}

// Order and duplicates are kept, and empty entries vanish. "dpup, lefty-" gives button 11 and the
// negative side of axis 1; an empty text gives an empty list.
std::vector<ControllerSource> parse_source_list(std::string_view text)
{
    std::vector<ControllerSource> out;
    size_t pos = 0;
    for (;;) {
        size_t comma = text.find(',', pos);
        parse_token(lower(trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - pos))),
                    out);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return out;
}

void apply_sources_to_map(const char *name, std::string_view text)
{
    if (!name)
        return;
    PsxButtonMap *row = find_row(controller_map, name);
    if (row)
        row->sources = parse_source_list(text);
}

void input_map_reset(void)
{
    controller_map = empty_table();
    for (const RowDef &r : kRows)
        apply_sources_to_map(r.name, r.default_source);
    controller_maps_by_guid.clear();
}

const std::string &input_ini_default_text(void)
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::string text = [] {
        std::string t =
            "; Korvane input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (const RowDef &r : kRows)
            t += std::string(r.name) + " = " + r.default_source + "\n";
        t += "\n";
        return t;
    }();
    return text;
}

void load_input_config(const char *argv0)
{
    input_map_reset();
    std::filesystem::path file = exe_dir_from_argv(argv0) / "input.ini";
    bool unreadable = false;
    std::string error;
    std::optional<std::string> text = KorvaneV4::read_whole_file(file, unreadable, error, INPUT_INI_MAX_BYTES);
    // Three outcomes: text was read and is applied, a file is there but unreadable and is left as
    // it is, or there is none and the default is written. The last two run on the defaults set
    // above, and the keyboard binds are loaded in all three.
    if (text) {
        apply_input_ini(*text);
    } else if (unreadable) {
        std::fprintf(stderr, "korvane: %s; using the default pad mapping and leaving the file alone\n", error.c_str());
    } else {
        KorvaneV4::atomic_write_file(file, input_ini_default_text(), error);  // a failure to create it is silent
    }
    psx_keybinds_init(argv0);
}
