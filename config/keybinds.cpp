/* keybinds.cpp: keybinds.ini and the per-frame keyboard pad queries.
** Owns: the primary and alternate binding tables (5 players x 24 inputs), the
** file path, the file format, and the rebinding rule that a code is bound to
** at most one input of a player.
** Leaves to the host: sampling the keyboard and mouse, and which players are
** keyboard players. The file is written through atomic_write_file, and a file
** that exists but cannot be read is never replaced: once reading it failed,
** every save is refused (with a message) until a later init reads it. */
#include "config/keybinds.h"

#include "config/atomic_file.h"
#include "config/keybinds_scancodes.h"
#include "config/ini_lines.h"
#include "frontend/host_mouse.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// Keeps one shared set of binding tables that the file code fills, the setters edit and the
// per-frame queries read. psx_keybinds_init picks the path and loads the file over the defaults,
// or writes the defaults out; psx_keybinds_save writes the tables back to that path. The pad word,
// stick and d-pad queries test an input's primary and alternate codes against the keyboard array
// and the mouse buttons. Functions that need the tables fill in the defaults on first use, so they
// also work before init. There is no locking, so callers must not use this from several threads at
// once.
struct InputDef {
    const char *key;
    const char *label;
    uint16_t pad_bit;  // 0 for stick directions
    int32_t default_code;
};

// Row order is relied on elsewhere: rows 0 to 3 are the d-pad, rows 0 to 15 carry pad bits, and
// rows 16 to 23 are the stick directions named by the enum below. By default the arrow keys drive
// both the d-pad and the left stick, so code 82 appears under "up" and "ls_up".
const InputDef kInputs[PSX_KEYBINDS_BUTTONS] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// Values are row numbers in kInputs, so moving a stick row there means changing this list too.
enum { IN_LS_UP = 16, IN_LS_DOWN, IN_LS_LEFT, IN_LS_RIGHT, IN_RS_UP, IN_RS_DOWN, IN_RS_LEFT, IN_RS_RIGHT };

constexpr int32_t kMouseFirst = 513;  // Mouse1; Mouse5 is 517
constexpr int32_t kMouseLast = 517;
constexpr size_t kLineMax = 255;      // longer lines are read as several lines

// The tables are indexed by player minus one, then by kInputs row. The zero-filled start state
// means tables not ready and no path yet.
struct KeybindsState {
    bool tables_ready;
    bool read_failed;  // the file exists but the last init could not read it
    int32_t binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
    int32_t alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
    std::string ini_path;  // whole, however long: a cut path names another file
};

KeybindsState s_keybinds;

// Takes a zero-based player and leaves the alternates alone, which psx_keybinds_init relies on
// when it restores only the primaries.
void reset_primary(int p)
{
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++)
        s_keybinds.binds[p][i] = kInputs[i].default_code;
}

// The tables start at the defaults even before init runs.
void ensure_tables()
{
    // Without this check, a later query would wipe bindings that were loaded or set.
    if (s_keybinds.tables_ready)
        return;
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        reset_primary(p);
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++)
            s_keybinds.alt_binds[p][i] = 0;
    }
    s_keybinds.tables_ready = true;
}

bool valid_player(int player)
{
    return player >= 1 && player <= PSX_KEYBINDS_PLAYERS;
}

bool valid_index(int index)
{
    return index >= 0 && index < PSX_KEYBINDS_BUTTONS;
}

bool names_existing_file(const std::string &p)
{
    struct stat st;
    // stat follows symbolic links, and a path it cannot examine counts as not existing, so
    // derive_ini_path then treats it as a folder.
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// keybinds.ini lives in the folder argv[0] points at. A last component
// without a dot is taken as a folder unless it names an existing file: then it
// is the executable itself and the file goes beside it.
std::string derive_ini_path(const char *argv0)
{
    if (!argv0 || !*argv0)
        return "keybinds.ini";
    std::string p = argv0;
    std::string folder;
    size_t sep = p.find_last_of("/\\");
    const std::string last = sep == std::string::npos ? p : p.substr(sep + 1);
    // Tested first, since a trailing separator leaves an empty last component. Examples:
    // "bin/game.exe" gives "bin/keybinds.ini"; "bin/game" gives the same if that file exists,
    // otherwise "bin/game/keybinds.ini"; a bare "game.exe" leaves folder empty, so the file is in
    // the working directory.
    if (p.back() == '/' || p.back() == '\\')
        folder = p;
    else if (last.find('.') == std::string::npos && !names_existing_file(p))
        folder = p + "/";
    else if (sep != std::string::npos)
        folder = p.substr(0, sep + 1);
    return folder + "keybinds.ini";
}

// Unlike the trim for config.ini lines, this also cuts line feeds, which next_line leaves at the
// end. The casts matter because isspace is undefined for negative char values.
std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

int32_t code_from_name(const std::string &raw)
{
    std::string name = trim(raw);
    if (name.empty())
        return 0;
    // Keyboard names are tried first, then aliases, which also supply the mouse buttons. A name
    // found in neither gives 0, so a misspelt key leaves the input unbound.
    if (int32_t sc = keybinds_scancode_from_name(name.c_str()))
        return sc;
    return keybinds_code_from_alias(name.c_str());
}

std::string name_of_code(int32_t code)
{
    if (code == 0)
        return "None";
    if (code >= kMouseFirst && code <= kMouseLast)
        return "Mouse" + std::to_string(code - kMouseFirst + 1);
    const char *n = keybinds_scancode_name(code);
    // The file word replaces names such as "," that would break the line's own syntax. A code with
    // no name, such as 130, is written as "None" and reads back as unbound.
    return (n && *n) ? keybinds_key_file_name(n) : "None";
}

bool write_ini()
{
    static const char *const kHeader[] = {
        "# Korvane Keyboard Keybinds (keyboard -> DualShock).",
        "# Edit values and restart, or rebind live in the launcher's Controls page.",
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
        "# Each input accepts an optional SECOND binding after a comma - both",
        "# assert the input:  cross = X, Mouse1",
        "#",
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
        "#",
        "# Every player slot defaults to the same keyboard map. Rebind per slot",
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    };
    std::string text;
    for (const char *h : kHeader)
        text += std::string(h) + "\n";
    text += "\n";
    // The longest line is far below this size: a nine-character key column, two names of at most
    // 18 characters and the punctuation come to 51 characters.
    char line[128];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        text += "[player" + std::to_string(p + 1) + "]\n";
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++) {
            const std::string primary = name_of_code(s_keybinds.binds[p][i]);
            // The primary is written even when it is unbound, as in "cross     = None, Mouse1", so
            // the alternate stays in second place when read back.
            if (s_keybinds.alt_binds[p][i] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kInputs[i].key, primary.c_str(),
                              name_of_code(s_keybinds.alt_binds[p][i]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", kInputs[i].key, primary.c_str());
            text += line;
        }
        text += "\n";
    }
    std::string error;
    if (!KorvaneV4::atomic_write_file(s_keybinds.ini_path, text, error)) {
        std::fprintf(stderr, "[Keybinds] Bindings not saved: %s\n", error.c_str());
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", s_keybinds.ini_path.c_str());
    return true;
}

// One "[playerN]" line: N in 1..5, "player" in lower case; anything after the
// closing bracket is ignored. Returns the player index, or -1 for a section
// that selects nothing.
int section_player(const std::string &line)
{
    if (line.compare(0, 7, "[player") != 0)
        return -1;
    size_t i = 7;
    int n = 0;
    bool digits = false;
    // The limit on n stops a long run of digits from overflowing the int. Anything that reaches
    // 1000 fails the range check below anyway.
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 1000) {
        n = n * 10 + (line[i] - '0');
        digits = true;
        i++;
    }
    if (!digits || n < 1 || n > PSX_KEYBINDS_PLAYERS)
        return -1;
    return n - 1;
}

// The next line of `text` from `pos`, as a 256-byte fgets buffer would hold
// it: at most 255 bytes, the line feed included, cut at a NUL byte.
bool next_line(const std::string &text, size_t &pos, std::string &line)
{
    if (pos >= text.size())
        return false;
    // A 300-byte line comes back as 255 bytes and then as the remaining 45 with the line feed, and
    // each piece is parsed as a line of its own.
    size_t end = pos;
    while (end < text.size() && end - pos < kLineMax && text[end] != '\n')
        end++;
    if (end < text.size() && end - pos < kLineMax && text[end] == '\n')
        end++;
    line = text.substr(pos, end - pos);
    pos = end;
    // pos has already moved past the full piece, so the bytes after a NUL are dropped, not read as
    // another line.
    size_t nul = line.find('\0');
    if (nul != std::string::npos)
        line.resize(nul);
    return true;
}

void read_ini(const std::string &text)
{
    // Settings before the first valid [playerN] line are skipped, as are those under a section
    // that section_player rejects.
    int player = -1;
    size_t pos = 0;
    std::string raw;
    while (next_line(text, pos, raw)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            player = section_player(line);
            continue;
        }
        if (player < 0)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        // kInputs keys are lower case, so "Cross" in the file matches too.
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int index = -1;
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++)
            if (key == kInputs[i].key)
                index = i;
        if (index < 0)
            continue;
        std::string value = line.substr(eq + 1);
        size_t comma = value.find(',');
        // "cross = X, Mouse1" stores 27 and 513. Without a comma, substr takes the whole value and
        // the alternate is cleared. When a key appears twice for a player, the later line replaces
        // both bindings.
        s_keybinds.binds[player][index] = code_from_name(value.substr(0, comma));
        s_keybinds.alt_binds[player][index] =
            comma == std::string::npos ? 0 : code_from_name(value.substr(comma + 1));
    }
}

bool code_held(const bool *keys, int32_t code)
{
    // Mouse3 is 515, so bit 2 of the button mask is tested.
    if (code >= kMouseFirst && code <= kMouseLast)
        return (host_mouse_buttons() >> (code - kMouseFirst)) & 1u;
    // The keyboard array must therefore have at least 512 entries. The setters store codes
    // unchecked, so this range test is what keeps a stray code from indexing outside the array.
    if (code >= 1 && code <= 511)
        return keys[code];
    return false;
}

bool input_held(const bool *keys, int p, int i)
{
    return code_held(keys, s_keybinds.binds[p][i]) || code_held(keys, s_keybinds.alt_binds[p][i]);
}

}  // namespace

void psx_keybinds_init(const char *argv0)
{
    ensure_tables();
    s_keybinds.ini_path = derive_ini_path(argv0);
    bool unreadable = false;
    std::string error;
    // An empty result has two meanings, told apart by unreadable: the file could not be read, or
    // there is no file. The first must be handled before the second, or write_ini would replace
    // the player's file with the tables.
    std::optional<std::string> text =
        KorvaneV4::read_whole_file(s_keybinds.ini_path, unreadable, error, PSX_KEYBINDS_FILE_MAX_BYTES);
    if (unreadable) {
        // The player's file is there but unreadable: keep it, play on the defaults.
        s_keybinds.read_failed = true;
        std::fprintf(stderr, "[Keybinds] %s; using the default bindings and leaving the file alone\n",
                     error.c_str());
        return;
    }
    s_keybinds.read_failed = false;
    if (!text) {
        write_ini();
        return;
    }
    // With the mark left in place, a first line of "[player1]" would not be seen as a section, and
    // that player's settings would be skipped.
    read_ini(std::string(KorvaneV4::ini_without_bom(*text)));
    // A player whose primaries are all unbound after loading gets the default keys back, so a file
    // that sets every primary to "None" does not stay that way.
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        bool any = false;
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++)
            any = any || s_keybinds.binds[p][i] != 0;
        if (!any)
            reset_primary(p);  // alternates stay as read
    }
    std::printf("[Keybinds] Loaded %s\n", s_keybinds.ini_path.c_str());
}

bool psx_keybinds_save(void)
{
    ensure_tables();
    // Before any init this is a relative name, so the file goes to the working directory.
    if (s_keybinds.ini_path.empty())
        s_keybinds.ini_path = "keybinds.ini";
    if (s_keybinds.read_failed) {
        std::fprintf(stderr,
                     "[Keybinds] Bindings not saved: %s could not be read at start-up, and saving would "
                     "replace the bindings in it\n",
                     s_keybinds.ini_path.c_str());
        return false;
    }
    return write_ini();
}

void psx_keybinds_reset(void)
{
    // Also clears read_failed, so saving is allowed again. The tables hold zeros until the next
    // function that calls ensure_tables.
    s_keybinds = KeybindsState{};
}

int32_t psx_keybinds_pad_word(const bool *keys, int player)
{
    if (!keys || !valid_player(player))
        return -1;
    ensure_tables();
    // All bits set means nothing is pressed, and a held input clears its bit. With only cross
    // (0x4000) held, the low 16 bits are 0xBFFF. Bad arguments also return -1, which reads the
    // same as an idle pad.
    int32_t word = -1;
    for (int i = 0; i < 16; i++)
        if (input_held(keys, player - 1, i))
            word &= ~static_cast<int32_t>(kInputs[i].pad_bit);
    return word;
}

// Writes only the axes that have a held direction, so the caller must fill sticks with its rest
// values first. The bytes are left X, left Y, right X and right Y, with 0 for left or up and 255
// for right or down.
void psx_keybinds_sticks(const bool *keys, int player, uint8_t sticks[4])
{
    if (!keys || !sticks || !valid_player(player))
        return;
    ensure_tables();
    const int p = player - 1;
    // Order matters: with both directions of an axis held, right or down wins.
    if (input_held(keys, p, IN_LS_LEFT)) sticks[0] = 0;
    if (input_held(keys, p, IN_LS_RIGHT)) sticks[0] = 255;
    if (input_held(keys, p, IN_LS_UP)) sticks[1] = 0;
    if (input_held(keys, p, IN_LS_DOWN)) sticks[1] = 255;
    if (input_held(keys, p, IN_RS_LEFT)) sticks[2] = 0;
    if (input_held(keys, p, IN_RS_RIGHT)) sticks[2] = 255;
    if (input_held(keys, p, IN_RS_UP)) sticks[3] = 0;
    if (input_held(keys, p, IN_RS_DOWN)) sticks[3] = 255;
}

int32_t psx_keybinds_dpad_active(const bool *keys, int player)
{
    if (!keys || !valid_player(player))
        return 0;
    ensure_tables();
    for (int i = 0; i < 4; i++)  // up, down, left, right
        if (input_held(keys, player - 1, i))
            return 1;
    return 0;
}

// Hands out the live primary table, not a copy, with rows indexed by player minus one. Writes
// through the pointer skip the unbinding done in psx_keybinds_set_button.
int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS]
{
    ensure_tables();
    return s_keybinds.binds;
}

int psx_keybinds_button_count(void)
{
    return PSX_KEYBINDS_BUTTONS;
}

const char *psx_keybinds_button_name(int index)
{
    return valid_index(index) ? kInputs[index].key : "?";
}

const char *psx_keybinds_button_label(int index)
{
    return valid_index(index) ? kInputs[index].label : "?";
}

int32_t psx_keybinds_get_button(int player, int index)
{
    if (!valid_player(player) || !valid_index(index))
        return 0;
    ensure_tables();
    return s_keybinds.binds[player - 1][index];
}

void psx_keybinds_set_button(int player, int index, int32_t code)
{
    if (!valid_player(player) || !valid_index(index))
        return;
    ensure_tables();
    const int p = player - 1;
    // Clears the code from this player's other inputs and from every alternate, including this
    // input's own. Binding 82 to "cross" on the default map therefore unbinds both "up" and
    // "ls_up". Code 0 skips this step because any number of inputs may be unbound.
    if (code != 0) {
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++) {
            if (i != index && s_keybinds.binds[p][i] == code)
                s_keybinds.binds[p][i] = 0;
            if (s_keybinds.alt_binds[p][i] == code)
                s_keybinds.alt_binds[p][i] = 0;
        }
    }
    s_keybinds.binds[p][index] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int index)
{
    if (!valid_index(index))
        return 0;
    ensure_tables();
    // A bad player reads player 1's alternate here, whereas psx_keybinds_get_button returns 0 for
    // one.
    const int p = valid_player(player) ? player - 1 : 0;
    return s_keybinds.alt_binds[p][index];
}

void psx_keybinds_set_button_alt(int player, int index, int32_t code)
{
    if (!valid_index(index))
        return;
    ensure_tables();
    if (!valid_player(player)) {
        s_keybinds.alt_binds[0][index] = code;  // a bad player writes player 1's, without unbinding
        return;
    }
    const int p = player - 1;
    // Mirror of the primary setter: the code leaves every primary, this input's own included, so
    // making an input's primary key its alternate leaves the primary unbound.
    if (code != 0) {
        for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++) {
            if (s_keybinds.binds[p][i] == code)
                s_keybinds.binds[p][i] = 0;
            if (i != index && s_keybinds.alt_binds[p][i] == code)
                s_keybinds.alt_binds[p][i] = 0;
        }
    }
    s_keybinds.alt_binds[p][index] = code;
}

// Changes the tables only; the file keeps the old bindings until psx_keybinds_save runs.
void psx_keybinds_reset_player(int player)
{
    if (!valid_player(player))
        return;
    ensure_tables();
    reset_primary(player - 1);
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; i++)
        s_keybinds.alt_binds[player - 1][i] = 0;
}
