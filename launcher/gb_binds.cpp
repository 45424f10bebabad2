/* gb_binds.cpp: the Game Boy runner's runtime_prefs.ini keyboard keys
** ("keyboard.<action>.0=key:<scancode>"). Owns s_gb_binds. A write replaces
** the action lines where they stand, appends missing ones, keeps the rest. */
#include "launcher/console_binds.h"

#include "launcher/bind_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The index order here is shared with kGbDefaults and s_gb_binds: entry 4 is "a" in this table and
// its default is 29. Reordering one table alone would give actions each other's keys.
const char *const kGbActionName[GB_BINDS_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kGbDefaults[GB_BINDS_ACTIONS] = {82, 81, 80, 79, 29, 27, 40, 42};

int32_t s_gb_binds[GB_BINDS_ACTIONS];
// One cache serves every path: once this is set, the getter and setter don't read the file again
// until an init or an unload.
bool s_loaded;
// Kept from the last load so that write_prefs starts from empty text and can tell bind_file_write
// that the old content was not read.
bool s_unreadable;

void set_defaults()
{
    for (int a = 0; a < GB_BINDS_ACTIONS; a++)
        s_gb_binds[a] = kGbDefaults[a];
}

bool has_path(const char *path)
{
    return path && *path;
}

std::string key_of(int action)
{
    return std::string("keyboard.") + kGbActionName[action] + ".0";
}

// Defaults go in first, so a missing file or a missing action line still leaves a usable key.
// s_loaded is set before the read, so ensure_loaded does not retry a failed one.
void load(const char *path)
{
    set_defaults();
    s_loaded = true;
    s_unreadable = false;
    std::string text;
    if (!has_path(path))
        return;
    BindFileRead rd = bind_file_read(path, text);
    s_unreadable = rd == BIND_FILE_UNREADABLE;
    if (rd != BIND_FILE_READ)
        return;
    size_t pos = 0;
    std::string line;
    while (bind_next_line(text, pos, line)) {
        if (line.size() > 255)
            continue;
        line = bind_trim(line);
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos)
            continue;
        std::string key = bind_trim(line.substr(0, eq)), value = bind_trim(line.substr(eq + 1));
        for (int a = 0; a < GB_BINDS_ACTIONS; a++) {
            if (key != key_of(a))
                continue;
            // "key:29" is parsed from offset 4 and gives 29, while "none" gives 0. A value with
            // neither prefix leaves the bind as it was.
            if (value.rfind("key:", 0) == 0)
                s_gb_binds[a] = (int32_t)std::atoi(value.c_str() + 4);
            else if (value.rfind("none", 0) == 0)
                s_gb_binds[a] = 0;
        }
    }
}

void ensure_loaded(const char *path)
{
    if (!s_loaded)
        load(path);
}

bool write_prefs(const char *path)
{
    // Without a path the binds live in memory only, and that counts as success.
    if (!has_path(path))
        return true;
    std::string text;
    if (!s_unreadable)
        bind_file_read(path, text);
    std::vector<std::string> lines = bind_split_lines(text);
    for (int a = 0; a < GB_BINDS_ACTIONS; a++) {
        const std::string key = key_of(a);
        // Code 0 is the unbound state and is written as "none", which load turns back into 0. A
        // code of 29 for "a" becomes "keyboard.a.0=key:29".
        std::string own = key + "=" + (s_gb_binds[a] ? "key:" + std::to_string(s_gb_binds[a]) : "none");
        bool replaced = false;
        for (std::string &l : lines) {
            size_t b = l.find_first_not_of(" \t");
            if (b == std::string::npos || l.compare(b, key.size(), key) != 0)
                continue;
            // The next non-blank character must be '=', so "keyboard.a.0 = key:5" matches but a
            // longer key such as "keyboard.a.01" does not.
            size_t after = l.find_first_not_of(" \t", b + key.size());
            if (after != std::string::npos && l[after] == '=') {
                l = own;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.push_back(own);
    }
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return bind_file_write(path, out, s_unreadable);
}

}  // namespace

void tui_gb_binds_init(const char *path)
{
    load(path);
}

int32_t tui_gb_binds_get(const char *path, int action)
{
    ensure_loaded(path);
    return action >= 0 && action < GB_BINDS_ACTIONS ? s_gb_binds[action] : 0;
}

int tui_gb_binds_set(const char *path, int action, int32_t code)
{
    if (action < 0 || action >= GB_BINDS_ACTIONS)
        return 0;
    // The load must come before the change: write_prefs writes all the actions, so the others need
    // their stored values first. If the write fails, the new code still stays in memory.
    ensure_loaded(path);
    s_gb_binds[action] = code;
    return write_prefs(path) ? 1 : 0;
}

int tui_gb_binds_reset(const char *path)
{
    set_defaults();
    // Marks the defaults as the current state, so a later get does not load the file over them.
    s_loaded = true;
    return write_prefs(path) ? 1 : 0;
}

void tui_gb_binds_unload(void)
{
    s_loaded = false;
    s_unreadable = false;
}
