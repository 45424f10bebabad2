/* n64_binds.cpp: the N64 runner's input.cfg, keyboard and shared-gamepad
** binds. Owns s_n64_binds. The rewrite keeps every line the store does not
** own (comments, unknown devices or inputs) in its order, after the header. */
#include "launcher/console_binds.h"

#include "launcher/bind_files.h"
#include "launcher/pad_binds.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps two bind slots for each input, once for the keyboard and once for the shared gamepad, and
// syncs them with a text file. A load puts both default tables in the store, then parse_key and
// parse_value lay the file's lines over them. Getters and setters trigger that load on first use;
// a setter changes memory first, then write_file rebuilds the whole file from it. Once loaded, the
// binds are served whatever path a call passes, until init or unload. The static state has no
// lock, so calls must not overlap.
struct N64Bind {
    int kind;
    int code;
};

const char *const kN64InputKey[N64_BINDS_INPUTS] = {
    "A", "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
const char *const kDeviceWord[2] = {"kb", "pad"};
// A bind's kind is its index in this table, so the order is fixed: kind 3 with code 4 is stored as
// axis+:4. The default tables and the label switch rely on the same numbers. Entry 0 is the
// unbound kind and has no word.
const char *const kKindWord[8] = {"", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr N64Bind kNone = {0, -1};
const N64Bind kN64DefaultsKb[N64_BINDS_INPUTS][2] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}},
    {{1, 82}, kNone}, {{1, 81}, kNone}, {{1, 80}, kNone}, {{1, 79}, kNone},
    {{1, 20}, kNone}, {{1, 8}, kNone}, {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone}, {{1, 22}, kNone},
    {{1, 4}, kNone}, {{1, 7}, kNone},
};
const N64Bind kN64DefaultsPad[N64_BINDS_INPUTS][2] = {
    {{2, 0}, kNone}, {{2, 1}, kNone}, {{3, 4}, {3, 5}}, {{2, 6}, kNone},
    {{2, 11}, kNone}, {{2, 12}, kNone}, {{2, 13}, kNone}, {{2, 14}, kNone},
    {{2, 9}, kNone}, {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
    {{4, 2}, kNone}, {{3, 2}, kNone}, {{4, 1}, kNone}, {{3, 1}, kNone},
    {{4, 0}, kNone}, {{3, 0}, kNone},
};

// write_file puts this text first and is_header_line drops matching lines of the old file. If a
// line is reworded here, the old wording stays in existing files as an ordinary comment.
const char kHeader[] =
    "# Durnhollow input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

N64Bind s_n64_binds[2][N64_BINDS_INPUTS][2];
bool s_loaded;
bool s_unreadable; /* the file exists but could not be read: never replace it */

const char *file_path(const char *path)
{
    return path && *path ? path : "input.cfg";
}

void set_defaults(int device)
{
    std::memcpy(s_n64_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_n64_binds[device]);
}

bool parse_int(const std::string &s, int &out)
{
    // The ten-character cap counts the sign: 2147483647 passes, while -999999999 is the lowest
    // value that fits.
    if (s.empty() || s.size() > 10)
        return false;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so 12x leaves end on the x and is refused,
    // as is text without digits.
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = (int)v;
    return true;
}

/* "dev.INPUT.slot" of a line the store owns; false for any other line. */
bool parse_key(const std::string &line, int &device, int &input, int &slot, std::string &value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = line.substr(0, eq);
    // The first and last dots split the key: kb.A.0 gives kb, A and 0. With a single dot both
    // searches find the same place and the line is refused.
    size_t d1 = key.find('.'), d2 = key.rfind('.');
    if (d1 == std::string::npos || d1 == d2)
        return false;
    std::string dev = key.substr(0, d1), name = key.substr(d1 + 1, d2 - d1 - 1), idx = key.substr(d2 + 1);
    device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    input = -1;
    for (int i = 0; i < N64_BINDS_INPUTS; i++)
        if (name == kN64InputKey[i])
            input = i;
    // device and input may already be set when this returns false, so the outputs count only on
    // true.
    if (device < 0 || input < 0 || idx.empty() || idx.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Up to two digits are read, so 00 and 01 still mean slots 0 and 1. A line for slot 2 fails
    // here, which makes write_file keep it as a foreign line.
    slot = idx.size() > 2 ? -1 : std::atoi(idx.c_str());
    value = line.substr(eq + 1);
    return slot == 0 || slot == 1;
}

bool parse_value(const std::string &value, N64Bind &bind)
{
    if (value == "none") {
        bind = kNone;
        return true;
    }
    size_t colon = value.find(':');
    if (colon == std::string::npos)
        return false;
    std::string word = value.substr(0, colon);
    // Starts at 1 because entry 0 is the empty word, which would let :5 through as a bind.
    for (int k = 1; k < 8; k++)
        if (word == kKindWord[k] && parse_int(value.substr(colon + 1), bind.code)) {
            bind.kind = k;
            return true;
        }
    return false;
}

/* The file's lines without CR; lines over 255 characters are not the
** store's (the runner reads at most that much of a line). */
void load(const char *path)
{
    set_defaults(0);
    set_defaults(1);
    // Set before the read, so a missing or unreadable file also counts as loaded and the defaults
    // stand.
    s_loaded = true;
    std::string text;
    BindFileRead rd = bind_file_read(file_path(path), text);
    s_unreadable = rd == BIND_FILE_UNREADABLE;
    if (rd != BIND_FILE_READ)
        return;
    std::string value;
    for (const std::string &line : bind_split_lines(text)) {
        int device, input, slot;
        N64Bind bind;
        // A known key with a bad value, such as kb.A.0=foo, is skipped and the default stays. The
        // next write drops that line, since write_file tests only the key.
        if (line.empty() || line[0] == '#' || line.size() > 255 || !parse_key(line, device, input, slot, value) ||
            !parse_value(value, bind))
            continue;
        s_n64_binds[device][input][slot] = bind;
        // A slot 0 line replaces the input's whole default pair. With only kb.Z.0=key:5 in the
        // file, Z loses its default second key. A kb.Z.1 line counts only if it comes later, which
        // is the order write_file uses.
        if (slot == 0)
            s_n64_binds[device][input][1] = kNone;
    }
}

void ensure_loaded(const char *path)
{
    if (!s_loaded)
        load(path);
}

bool is_header_line(const std::string &line)
{
    size_t pos = 0;
    std::string header = kHeader, h;
    while (bind_next_line(header, pos, h))
        if (h == line)
            return true;
    return false;
}

bool write_file(const char *path)
{
    std::string old, out = kHeader;
    // The old file is read afresh at each write, so foreign lines added since the load are kept
    // too.
    if (!s_unreadable && bind_file_read(file_path(path), old) == BIND_FILE_READ) {
        std::string value;
        for (const std::string &bare : bind_split_lines(old)) {
            int device, input, slot;
            // Header lines go because out already starts with the header, and lines with a store
            // key go because the loops below write them from memory. A line over 255 characters is
            // kept whatever its key, since load ignores it as well.
            if (is_header_line(bare) || (bare.size() <= 255 && parse_key(bare, device, input, slot, value)))
                continue;
            out += bare + "\n";
        }
    }
    char buf[96];
    for (int d = 0; d < 2; d++)
        for (int i = 0; i < N64_BINDS_INPUTS; i++)
            for (int s = 0; s < 2; s++) {
                const N64Bind &b = s_n64_binds[d][i][s];
                if (b.kind == 0)
                    continue;
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(buf, sizeof buf, "%s.%s.%d=%s:%d\n", kDeviceWord[d], kN64InputKey[i], s,
                                  kKindWord[b.kind], b.code);
                else
                    std::snprintf(buf, sizeof buf, "%s.%s.%d=none\n", kDeviceWord[d], kN64InputKey[i], s);
                out += buf;
            }
    return bind_file_write(file_path(path), out, s_unreadable);
}

const char *const kButtonLabel[15] = {"A",  "B",  "X",       "Y",         "Back",      "Guide",      "Start", "L3",
                                      "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
// Indexed by axis number: 0 and 1 are the left stick, 2 and 3 the right, 4 and 5 the triggers,
// which read the same in both tables. Plus is right or down, so kind 3 with code 3 shows R-Stick
// Down.
const char *const kAxisPlusLabel[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
const char *const kAxisMinusLabel[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

}  // namespace

void tui_n64_binds_init(const char *path)
{
    load(path);
}

// Unbound (0 and -1) is stored before the range check, so a bad index reads like an empty slot.
// Either pointer may be null.
void tui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *code)
{
    if (kind)
        *kind = 0;
    if (code)
        *code = -1;
    if (device < 0 || device > 1 || slot < 0 || slot > 1 || input < 0 || input >= N64_BINDS_INPUTS)
        return;
    ensure_loaded(path);
    if (kind)
        *kind = s_n64_binds[device][input][slot].kind;
    if (code)
        *code = s_n64_binds[device][input][slot].code;
}

// Changes one slot but rewrites the whole file. A 0 means a bad index or a failed write; after a
// failed write the new bind still stands in memory.
int tui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code)
{
    if (device < 0 || device > 1 || slot < 0 || slot > 1 || input < 0 || input >= N64_BINDS_INPUTS)
        return 0;
    ensure_loaded(path);
    s_n64_binds[device][input][slot] = {kind, code};
    return write_file(path) ? 1 : 0;
}

// Only this device returns to its defaults; the other device's current binds are written out again
// with it.
int tui_n64_binds_reset_device(const char *path, int device)
{
    if (device < 0 || device > 1)
        return 0;
    ensure_loaded(path);
    set_defaults(device);
    return write_file(path) ? 1 : 0;
}

void tui_n64_binds_label(int kind, int code, char *dst, int capacity)
{
    if (!dst || capacity <= 0)
        return;
    // The dash remains for kind 0 and for a kind the switch doesn't know.
    const char *text = "\u2014";
    // Declared outside the switch because text may point into it until the final copy.
    char buf[32];
    switch (kind) {
    case 1: {
        const char *name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
        if (name && *name) {
            text = name;
        } else {
            std::snprintf(buf, sizeof buf, "Key %d", code);
            text = buf;
        }
        break;
    }
    case 2: text = code >= 0 && code < 15 ? kButtonLabel[code] : "Button"; break;
    case 3: text = code >= 0 && code < 6 ? kAxisPlusLabel[code] : "Axis+"; break;
    case 4: text = code >= 0 && code < 6 ? kAxisMinusLabel[code] : "Axis-"; break;
    case 5: std::snprintf(buf, sizeof buf, "Btn %d", code); text = buf; break;
    case 6: std::snprintf(buf, sizeof buf, "Axis %d+", code); text = buf; break;
    case 7: std::snprintf(buf, sizeof buf, "Axis %d-", code); text = buf; break;
    default: break;
    }
    std::snprintf(dst, (size_t)capacity, "%s", text);
}

void tui_n64_pad_binds_path(const char *path, char *dst, int capacity)
{
    tui_pad_binds_sibling_path(file_path(path), "input.ini", dst, capacity);
}

// The old binds stay in the array, but the next call that needs them runs load, which overwrites
// them.
void tui_n64_binds_unload(void)
{
    s_loaded = false;
    s_unreadable = false;
}
