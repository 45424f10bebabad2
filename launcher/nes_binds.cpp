/* nes_binds.cpp: the NES runner's keybinds.ini: two players' keys, the
** light gun's two flags and the 12 camera keys. Owns s_nes_*. Every change
** sets its keys one at a time through launcher_ini_kv_write, so the
** runner's own lines (its gamepad sections) are kept. */
#include "launcher/console_binds.h"

#include "launcher/bind_files.h"
#include "launcher/ini_kv_write.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Holds the players' key codes, the light gun flags and the camera keys in memory and mirrors them
// to an ini file by key name. load sets defaults and parses the file over them; it creates a
// missing file and adds camera keys the file lacks. Getters load on first use, so even a read can
// write to disk. Setters store the value in memory, then write just the keys concerned and return
// 1 only if those writes succeeded. Once loaded, the values are served whatever path comes in,
// until init or unload.
const char *const kNesKbKeyName[NES_BINDS_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// One row per player, with columns in the order of kNesKbKeyName: in the first row 82 is up and 49
// is select. Reordering one table alone would give buttons each other's keys.
const int32_t kNesDefaults[2][NES_BINDS_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
};
/* The order of a new file's player lines: a, b, select, start, up, down,
** left, right. */
const int kRunnerOrder[NES_BINDS_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};
const char *const kNesCameraKeyName[NES_CAMERA_BINDS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle",
};
// Same order as kNesCameraKeyName: 96 is look_up and 98 is toggle.
const int32_t kNesCameraDefaults[NES_CAMERA_BINDS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

const char kNewFileHead[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n";
const char kNewFileGamepadNotes[] =
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n";

int32_t s_nes_binds[2][NES_BINDS_BUTTONS];
int32_t s_nes_camera[NES_CAMERA_BINDS];
// Set once parse has met the camera key in the file, whatever its value; load adds only the keys
// still unset here.
bool s_nes_camera_seen[NES_CAMERA_BINDS];
int s_nes_mouse = 1;
int s_nes_crosshair = 1;
bool s_loaded;

const char *file_path(const char *path)
{
    return path && *path ? path : "keybinds.ini";
}

void set_defaults()
{
    std::memcpy(s_nes_binds, kNesDefaults, sizeof s_nes_binds);
    std::memcpy(s_nes_camera, kNesCameraDefaults, sizeof s_nes_camera);
    // Cleared with the values, because a flag left from an earlier load would hide a key that the
    // new file lacks.
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_mouse = 1;
    s_nes_crosshair = 1;
}

/* A key name of the file: SDL's (and the runtime's) names, else the short
** words; mouse words are no NES keys. */
int32_t nes_kb_name_to_scancode(const std::string &name)
{
    // An empty name or a code outside 1 to 512 becomes 0. parse stores that 0 over the default, so
    // a button whose name gives no code ends up with no key.
    int32_t code = name.empty() ? 0 : bind_key_code(name.c_str());
    return code > 0 && code < 513 ? code : 0;
}

bool flag_on(const std::string &value)
{
    // Only these three words mean on; an empty value, or even the word on, reads as off.
    std::string v = bind_lower(value.substr(0, 15));
    return v == "true" || v == "1" || v == "yes";
}

void parse(const std::string &text)
{
    enum { NONE, PLAYER1, PLAYER2, ZAPPER, CAMERA } section = NONE;
    size_t pos = 0;
    std::string line;
    while (bind_next_setting(text, pos, line)) {
        if (line.size() > 255)
            continue;
        if (line[0] == '[') {
            std::string name = bind_section_name(line);
            // Any other section selects NONE, so its keys are skipped. The gamepad sections need
            // this: their lines, such as a = a,b, use the same key names as a player's.
            section = name == "player1" ? PLAYER1 : name == "player2" ? PLAYER2 : name == "zapper" ? ZAPPER
                    : name == "camera"  ? CAMERA : NONE;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || section == NONE)
            continue;
        // The key is lower-cased to match the name tables, while the value keeps its case for the
        // lookup.
        std::string key = bind_lower(bind_trim(line.substr(0, eq))), value = bind_trim(line.substr(eq + 1));
        if (section == PLAYER1 || section == PLAYER2) {
            // A key repeated in the file is simply stored again, so the last line wins.
            for (int b = 0; b < NES_BINDS_BUTTONS; b++)
                if (key == kNesKbKeyName[b])
                    s_nes_binds[section == PLAYER1 ? 0 : 1][b] = nes_kb_name_to_scancode(value);
        } else if (section == ZAPPER) {
            if (key == "mouse")
                s_nes_mouse = flag_on(value);
            else if (key == "crosshair")
                s_nes_crosshair = flag_on(value);
        } else {
            // Keys outside a known section were skipped above, so only CAMERA gets this far.
            for (int c = 0; c < NES_CAMERA_BINDS; c++)
                if (key == kNesCameraKeyName[c]) {
                    s_nes_camera[c] = nes_kb_name_to_scancode(value);
                    // Set even if the value gave 0, so load leaves such a line alone instead of
                    // writing the default over it.
                    s_nes_camera_seen[c] = true;
                }
        }
    }
}

std::string new_file_text()
{
    std::string out = kNewFileHead;
    for (int p = 0; p < 2; p++) {
        // Players are 0 and 1 in memory but player1 and player2 in the file.
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int b : kRunnerOrder)
            out += std::string(kNesKbKeyName[b]) + " = " + bind_key_name(s_nes_binds[p][b]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s_nes_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s_nes_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < NES_CAMERA_BINDS; c++)
        out += std::string(kNesCameraKeyName[c]) + " = " + bind_key_name(s_nes_camera[c]) + "\n";
    out += "\n";
    out += kNewFileGamepadNotes;
    // Fixed text for the runner: parse skips these sections, and the setters here don't write to
    // them.
    for (int g = 1; g <= 2; g++)
        out += "[gamepad" + std::to_string(g) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
               "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

bool write_key(const char *path, const char *section, const char *key, int32_t code)
{
    // The file holds key names, not codes, so the code is turned into a name first. Only a return
    // of 1 counts as success.
    return launcher_ini_kv_write(file_path(path), section, key, bind_key_name(code).c_str()) == 1;
}

bool write_camera(const char *path, int index)
{
    return write_key(path, "camera", kNesCameraKeyName[index], s_nes_camera[index]);
}

bool write_player(const char *path, int player)
{
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    bool ok = true;
    // The write stands left of && so that it runs even after an earlier failure. With the operands
    // swapped, the first failed key would stop the remaining ones from being written.
    for (int b = 0; b < NES_BINDS_BUTTONS; b++)
        ok = write_key(path, section, kNesKbKeyName[b], s_nes_binds[player][b]) && ok;
    return ok;
}

void load(const char *path)
{
    set_defaults();
    // Set before the file is touched, so a missing or unreadable file counts as loaded and isn't
    // tried again by each getter.
    s_loaded = true;
    std::string text;
    switch (bind_file_read(file_path(path), text)) {
    case BIND_FILE_READ:
        parse(text);
        // A file without a camera section gains every camera key at its default. The results are
        // ignored because memory already holds those defaults.
        for (int c = 0; c < NES_CAMERA_BINDS; c++)
            if (!s_nes_camera_seen[c])
                write_camera(path, c);
        break;
    // new_file_text prints the store, which holds only defaults at this point.
    case BIND_FILE_MISSING: bind_file_write(file_path(path), new_file_text(), false); break;
    // The defaults serve from memory, and load writes nothing to a file it couldn't read.
    case BIND_FILE_UNREADABLE: break;
    }
}

void ensure_loaded(const char *path)
{
    if (!s_loaded)
        load(path);
}

}  // namespace

void tui_nes_binds_init(const char *path)
{
    load(path);
}

// Returns 0 for a player or button out of range, the same answer as for a button without a key.
int32_t tui_nes_binds_get(const char *path, int player, int button)
{
    ensure_loaded(path);
    return player >= 0 && player < 2 && button >= 0 && button < NES_BINDS_BUTTONS ? s_nes_binds[player][button] : 0;
}

int tui_nes_binds_set(const char *path, int player, int button, int32_t code)
{
    if (player < 0 || player > 1 || button < 0 || button >= NES_BINDS_BUTTONS)
        return 0;
    // Must come before the store: a first load afterwards would replace the new code with the
    // file's.
    ensure_loaded(path);
    s_nes_binds[player][button] = code;
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    return write_key(path, section, kNesKbKeyName[button], code) ? 1 : 0;
}

// Leaves the other player, the gun flags and the camera alone. The keys are written one by one, so
// a 0 can mean that some of them did reach the file.
int tui_nes_binds_reset(const char *path, int player)
{
    if (player < 0 || player > 1)
        return 0;
    ensure_loaded(path);
    std::memcpy(s_nes_binds[player], kNesDefaults[player], sizeof s_nes_binds[player]);
    return write_player(path, player) ? 1 : 0;
}

void tui_nes_zapper_get(const char *path, int *mouse, int *crosshair)
{
    ensure_loaded(path);
    if (mouse)
        *mouse = s_nes_mouse;
    if (crosshair)
        *crosshair = s_nes_crosshair;
}

int tui_nes_zapper_set(const char *path, int mouse, int crosshair)
{
    s_nes_mouse = mouse ? 1 : 0;
    s_nes_crosshair = crosshair ? 1 : 0;
    bool ok = launcher_ini_kv_write(file_path(path), "zapper", "mouse", s_nes_mouse ? "true" : "false") == 1;
    // Runs even if the mouse flag failed, so a 0 can mean that one of the two flags was written.
    ok = launcher_ini_kv_write(file_path(path), "zapper", "crosshair", s_nes_crosshair ? "true" : "false") == 1 && ok;
    return ok ? 1 : 0;
}

int32_t tui_nes_camera_bind_get(const char *path, int index)
{
    ensure_loaded(path);
    return index >= 0 && index < NES_CAMERA_BINDS ? s_nes_camera[index] : 0;
}

int tui_nes_camera_bind_set(const char *path, int index, int32_t code)
{
    ensure_loaded(path);
    if (index < 0 || index >= NES_CAMERA_BINDS)
        return 0;
    // Memory keeps the new code even if the write below fails; the 0 then tells the caller that
    // the file may still hold the old key.
    s_nes_camera[index] = code;
    return write_camera(path, index) ? 1 : 0;
}

int tui_nes_camera_bind_reset(const char *path)
{
    ensure_loaded(path);
    std::memcpy(s_nes_camera, kNesCameraDefaults, sizeof s_nes_camera);
    bool ok = true;
    for (int c = 0; c < NES_CAMERA_BINDS; c++)
        ok = write_camera(path, c) && ok;
    return ok ? 1 : 0;
}

// Writes nothing; the defaults fill the store until the next getter loads the file again.
void tui_nes_binds_unload(void)
{
    s_loaded = false;
    set_defaults();
}
