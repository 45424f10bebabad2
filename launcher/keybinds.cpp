/* keybinds.cpp: the generic two-player keyboard binds file.
** Owns: s_binds, the file path and the file's text. Unlike the other
** stores, a change stays in memory until the binding model saves. A file
** that exists but cannot be read is never replaced. */
#include "launcher/keybinds.h"

#include "launcher/bind_files.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps two blocks of sixteen key codes in memory and moves them to and from a small ini text. The
// table is seeded with the defaults on first use, so the getters work before init; init then lays
// the file's values over it. Player numbers reach the table through player_block, and a button
// number indexes s_buttons, s_default_binds and each block alike, so all of them must keep one
// order. Setters touch only the array, and write_file turns the whole of it into text.
struct Button {
    const char *name;
    uint32_t mask; /* bit of telvarui_keybinds_read_player; 0 for none */
};

const Button s_buttons[TELVARUI_KEYBINDS_BUTTONS] = {
    {"a", 0x8},       {"b", 0x800},    {"x", 0x4},     {"y", 0x400},   {"l", 0x2},     {"r", 0x1},
    {"start", 0x100}, {"select", 0x200}, {"up", 0x80}, {"down", 0x40}, {"left", 0x20}, {"right", 0x10},
    {"l2", 0},        {"r2", 0},       {"l3", 0},      {"r3", 0},
};

// Same row order as s_buttons: a is 27 (X), b is 29 (Z), start is 40 (Return), select is 229
// (Right Shift); l3 and r3 start unbound.
const int32_t s_default_binds[TELVARUI_KEYBINDS_BUTTONS] = {
    27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0,
};

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The comparison in choose_path is strict, so the longest accepted path has 510 characters: 498
// for the folder with its separator and 12 for the file name.
constexpr size_t kPathMaxBytes = 511;

struct KeybindsStore {
    bool tables_ready;
    bool read_failed; /* the file exists but could not be read */
    int32_t binds[2 * TELVARUI_KEYBINDS_BUTTONS];
    std::string path;
};

KeybindsStore s_binds;

// Seeding must happen once only, as a second run would wipe values already parsed or set. A
// repeated init therefore keeps what is in memory for buttons the file does not name.
void ensure_tables()
{
    if (s_binds.tables_ready)
        return;
    for (int p = 0; p < 2; p++)
        std::memcpy(&s_binds.binds[p * TELVARUI_KEYBINDS_BUTTONS], s_default_binds, sizeof s_default_binds);
    s_binds.tables_ready = true;
}

int32_t *player_block(int player)
{
    ensure_tables();
    return &s_binds.binds[player == 2 ? TELVARUI_KEYBINDS_BUTTONS : 0];
}

/* "keybinds.ini" beside `path`, when that folder's text leaves room for the
** name in 511 characters; else in the working directory. */
std::string choose_path(const char *path)
{
    const char *sep = nullptr;
    for (const char *p = path; p && *p; p++)
        if (*p == '/' || *p == '\\')
            sep = p;
    if (!sep)
        return "keybinds.ini";
    std::string out = std::string(path, (size_t)(sep - path + 1)) + "keybinds.ini";
    return out.size() < kPathMaxBytes ? out : "keybinds.ini";
}

/* A key name of the file; scancodes only (mouse words read as unbound). */
int32_t code_of(const std::string &value)
{
    if (value.empty())
        return 0;
    int32_t code = bind_key_code(value.c_str());
    return code > 0 && code < 512 ? code : 0;
}

// Lays the file over the current values: a button the file leaves out keeps its code, the last of
// two equal keys wins, and a value that is no usable scancode unbinds the button. Lines before the
// first section or in an unknown one are skipped, as block is null there.
void parse(const std::string &text)
{
    int32_t *block = nullptr;
    size_t pos = 0;
    std::string line;
    while (bind_next_setting(text, pos, line)) {
        if (line[0] == '[') {
            std::string name = bind_section_name(line);
            block = name == "player1" ? player_block(1) : name == "player2" ? player_block(2) : nullptr;
            continue;
        }
        size_t eq = line.find('=');
        if (!block || eq == std::string::npos)
            continue;
        std::string key = bind_lower(bind_trim(line.substr(0, eq)));
        for (int b = 0; b < TELVARUI_KEYBINDS_BUTTONS; b++)
            if (key == s_buttons[b].name)
                block[b] = code_of(bind_trim(line.substr(eq + 1)));
    }
}

// Builds the text from the header and the table alone, so comments or sections a user added are
// not carried over.
bool write_file()
{
    std::string text = kHeader;
    char line[96];
    for (int p = 1; p <= 2; p++) {
        text += "[player" + std::to_string(p) + "]\n";
        const int32_t *block = player_block(p);
        for (int b = 0; b < TELVARUI_KEYBINDS_BUTTONS; b++) {
            std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b].name, bind_key_name(block[b]).c_str());
            text += line;
        }
        text += "\n";
    }
    if (!bind_file_write(s_binds.path.c_str(), text, s_binds.read_failed))
        return false;
    std::printf("[Keybinds] Wrote %s\n", s_binds.path.c_str());
    return true;
}

bool valid_button(int button)
{
    return button >= 0 && button < TELVARUI_KEYBINDS_BUTTONS;
}

}  // namespace

int telvarui_keybinds_init(const char *path)
{
    ensure_tables();
    s_binds.path = choose_path(path);
    std::string text;
    BindFileRead r = bind_file_read(s_binds.path.c_str(), text);
    // Set before write_file can run, which hands the flag on to bind_file_write. An unreadable
    // file still returns 1 and leaves the bindings in memory as they are.
    s_binds.read_failed = r == BIND_FILE_UNREADABLE;
    if (r == BIND_FILE_MISSING)
        return write_file();
    if (r == BIND_FILE_READ) {
        parse(text);
        std::printf("[Keybinds] Loaded %s\n", s_binds.path.c_str());
    }
    return 1;
}

int telvarui_keybinds_save(void)
{
    if (s_binds.path.empty())
        s_binds.path = "keybinds.ini";
    return write_file();
}

int32_t telvarui_keybinds_get_button(int player, int button)
{
    return valid_button(button) ? player_block(player)[button] : 0;
}

void telvarui_keybinds_set_button(int player, int button, int32_t code)
{
    if (valid_button(button))
        player_block(player)[button] = code;
}

void telvarui_keybinds_reset_player(int player)
{
    std::memcpy(player_block(player), s_default_binds, sizeof s_default_binds);
}

// Hands out the live array: a write through the pointer changes the bindings at once.
int32_t *telvarui_keybinds_get(void)
{
    ensure_tables();
    return s_binds.binds;
}

int telvarui_keybinds_button_count(void)
{
    return TELVARUI_KEYBINDS_BUTTONS;
}

const char *telvarui_keybinds_button_name(int button)
{
    return valid_button(button) ? s_buttons[button].name : "?";
}

// `keys` needs 512 entries. The range test belongs here because set_button stores codes unchecked.
// With the defaults, holding scancodes 27 and 82 gives 0x8 | 0x80 = 0x88; two buttons on one key
// both set their bits.
uint32_t telvarui_keybinds_read_player(const uint8_t *keys, int player)
{
    if (!keys)
        return 0;
    const int32_t *block = player_block(player);
    uint32_t mask = 0;
    for (int b = 0; b < TELVARUI_KEYBINDS_BUTTONS; b++)
        if (block[b] > 0 && block[b] < 512 && keys[block[b]])
            mask |= s_buttons[b].mask;
    return mask;
}

void telvarui_keybinds_unload(void)
{
    // This clears tables_ready as well, so the next access seeds the defaults again.
    s_binds = KeybindsStore{};
}
