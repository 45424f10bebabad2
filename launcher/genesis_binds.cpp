/* genesis_binds.cpp: the Genesis runner's settings.ini, sections
** [input.p1] and [input.p2]. Owns s_gen_key and s_gen_pad. A write replaces
** the player's own 24 lines where they stand and keeps every other line. */
#include "launcher/console_binds.h"

#include "launcher/bind_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// kind decides which other fields count: code is the button or axis number, and direction is -1 or
// 1 for an axis and 0 otherwise.
struct GenPad {
    int kind; /* 0 none, 1 button, 2 axis */
    int code;
    int direction;
};

// These names follow "key." and "pad." in the file, and their order is the button index of every
// table below. "Mode" is index 11, so its defaults are key 42 for the first player and pad button
// 4.
const char *const kGenKeyName[GENESIS_BINDS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                        "C",  "Start", "X",   "Y",     "Z", "Mode"};
const int32_t kGenDefaultKey[2][GENESIS_BINDS_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// Both players get the same pad defaults, while their default keys differ.
const int kGenDefaultPad[GENESIS_BINDS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int32_t s_gen_key[2][GENESIS_BINDS_BUTTONS];
GenPad s_gen_pad[2][GENESIS_BINDS_BUTTONS];
bool s_loaded;
bool s_unreadable;

// load and write_player both go through this fallback, so a null or empty path reads and writes
// the same "settings.ini" in the working directory.
const char *file_path(const char *path)
{
    return path && *path ? path : "settings.ini";
}

void set_defaults(int player)
{
    for (int b = 0; b < GENESIS_BINDS_BUTTONS; b++) {
        s_gen_key[player][b] = kGenDefaultKey[player][b];
        s_gen_pad[player][b] = {1, kGenDefaultPad[b], 0};
    }
}

// The match is exact, case included: "Up" gives 0 and "up" gives -1, which makes load pass over
// the line.
int button_of(const std::string &name)
{
    for (int b = 0; b < GENESIS_BINDS_BUTTONS; b++)
        if (name == kGenKeyName[b])
            return b;
    return -1;
}

void load(const char *path)
{
    set_defaults(0);
    set_defaults(1);
    s_loaded = true;
    std::string text;
    BindFileRead rd = bind_file_read(file_path(path), text);
    s_unreadable = rd == BIND_FILE_UNREADABLE;
    if (rd != BIND_FILE_READ)
        return;
    // -1 means outside both player sections; settings found there are skipped, so a "key.Up" in
    // another section cannot change a bind.
    int player = -1;
    for (const std::string &raw : bind_split_lines(text)) {
        if (raw.size() > 511)
            continue;
        std::string line = bind_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Only the start of the line is compared, so text after the closing bracket does no
            // harm. A header of any other section puts player back to -1.
            player = line.rfind("[input.p1]", 0) == 0 ? 0 : line.rfind("[input.p2]", 0) == 0 ? 1 : -1;
            continue;
        }
        size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos)
            continue;
        std::string key = bind_trim(line.substr(0, eq)), value = bind_trim(line.substr(eq + 1));
        if (key.rfind("key.", 0) == 0) {
            int b = button_of(key.substr(4));
            if (b >= 0)
                s_gen_key[player][b] = (int32_t)std::atoi(value.c_str());
        } else if (key.rfind("pad.", 0) == 0) {
            int b = button_of(key.substr(4));
            if (b < 0)
                continue;
            // A value that is neither "button:" nor "axis:", "none" included, leaves the control
            // unbound rather than at its default.
            GenPad pad = {0, 0, 0};
            if (value.rfind("button:", 0) == 0) {
                pad = {1, std::atoi(value.c_str() + 7), 0};
            } else if (value.rfind("axis:", 0) == 0) {
                // For "axis:2:-" the last colon is at 6 and the '-' after it gives -1, while atoi
                // stops at that colon and yields 2. For "axis:2" the last colon is the one at 4,
                // the character after it is '2', and the direction is 1.
                size_t last = value.rfind(':');
                pad = {2, std::atoi(value.c_str() + 5), value[last + 1] == '-' ? -1 : 1};
            }
            s_gen_pad[player][b] = pad;
        }
    }
}

void ensure_loaded(const char *path)
{
    if (!s_loaded)
        load(path);
}

/* "key.Up" of "  key.Up = 82": the key when the line is one of the player's
** 24 lines, else "". */
bool line_has_key(const std::string &line, const std::string &key)
{
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line.compare(b, key.size(), key) != 0)
        return false;
    size_t after = line.find_first_not_of(" \t", b + key.size());
    return after != std::string::npos && line[after] == '=';
}

// Writes one player's section from memory. The text is read again from disk first, so the other
// sections, the other player's included, are carried over from the file as it is now.
bool write_player(const char *path, int player)
{
    std::string text;
    if (!s_unreadable)
        bind_file_read(file_path(path), text);
    std::vector<std::string> lines = bind_split_lines(text);
    // Keys come first and pads second, each in button order; a newly appended section gets its
    // lines in this order.
    std::vector<std::pair<std::string, std::string>> own; /* key, whole line */
    char buf[96];
    for (int b = 0; b < GENESIS_BINDS_BUTTONS; b++) {
        std::snprintf(buf, sizeof buf, "key.%s = %d", kGenKeyName[b], (int)s_gen_key[player][b]);
        own.emplace_back(std::string("key.") + kGenKeyName[b], buf);
    }
    for (int b = 0; b < GENESIS_BINDS_BUTTONS; b++) {
        const GenPad &p = s_gen_pad[player][b];
        if (p.kind == 1)
            std::snprintf(buf, sizeof buf, "pad.%s = button:%d", kGenKeyName[b], p.code);
        else if (p.kind == 2)
            std::snprintf(buf, sizeof buf, "pad.%s = axis:%d:%c", kGenKeyName[b], p.code, p.direction < 0 ? '-' : '+');
        else
            std::snprintf(buf, sizeof buf, "pad.%s = none", kGenKeyName[b]);
        own.emplace_back(std::string("pad.") + kGenKeyName[b], buf);
    }
    std::snprintf(buf, sizeof buf, "[input.p%d]", player + 1);
    const std::string header = buf;
    // lines.size() stands for "no header found", which the test after the search relies on.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        size_t b = lines[i].find_first_not_of(" \t");
        if (b != std::string::npos && lines[i].compare(b, header.size(), header) == 0) {
            start = i;
            break;
        }
    }
    if (start == lines.size()) {
        // Puts one blank line before the new section unless the text is empty or already ends in
        // one.
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        for (auto &o : own)
            lines.push_back(o.second);
    } else {
        size_t end = start + 1;
        while (end < lines.size() && lines[end].rfind('[', 0) != 0)
            end++;
        for (auto &o : own) {
            // end doubles as "not found" here, since the search stays below it.
            size_t found = end;
            for (size_t i = start + 1; i < end; i++)
                if (line_has_key(lines[i], o.first)) {
                    found = i;
                    break;
                }
            if (found < end) {
                lines[found] = o.second;
                continue;
            }
            // A missing line goes after the section's last non-blank line, so blank lines before
            // the next header stay there. With the header at 3, settings at 4 and 5, a blank at 6
            // and end at 7, it is inserted at 6 and end becomes 8. Without that step the section's
            // last line would fall out of the next search.
            size_t last = start;
            for (size_t i = start + 1; i < end; i++)
                if (!bind_trim(lines[i]).empty())
                    last = i;
            lines.insert(lines.begin() + (long)last + 1, o.second);
            end++;
        }
    }
    std::string out;
    for (auto &l : lines)
        out += l + "\n";
    return bind_file_write(file_path(path), out, s_unreadable);
}

bool in_range(int player, int button)
{
    return player >= 0 && player < 2 && button >= 0 && button < GENESIS_BINDS_BUTTONS;
}

}  // namespace

void tui_genesis_binds_init(const char *path)
{
    load(path);
}

int32_t tui_genesis_binds_get_key(const char *path, int player, int button)
{
    ensure_loaded(path);
    return in_range(player, button) ? s_gen_key[player][button] : 0;
}

void tui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *code, int *direction)
{
    ensure_loaded(path);
    // A player or button out of range reads as unbound. The caller may pass null for any result it
    // does not need.
    GenPad p = in_range(player, button) ? s_gen_pad[player][button] : GenPad{0, 0, 0};
    if (kind)
        *kind = p.kind;
    if (code)
        *code = p.code;
    if (direction)
        *direction = p.direction;
}

int tui_genesis_binds_set_key(const char *path, int player, int button, int32_t code)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return 0;
    s_gen_key[player][button] = code;
    return write_player(path, player) ? 1 : 0;
}

int tui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int value)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return 0;
    // Only the sign of value matters, and only for an axis: -32768 is stored as -1, and 0 or more
    // as 1.
    s_gen_pad[player][button] = {kind, code, kind == 2 ? (value < 0 ? -1 : 1) : 0};
    return write_player(path, player) ? 1 : 0;
}

int tui_genesis_binds_reset(const char *path, int player)
{
    // Loading before the defaults go in settles s_unreadable for the write, and keeps the next
    // getter from loading the file over the reset binds. The other player's binds are left alone.
    ensure_loaded(path);
    if (player < 0 || player > 1)
        return 0;
    set_defaults(player);
    return write_player(path, player) ? 1 : 0;
}

// The tables keep their contents, but the next get, set or reset loads from its path again.
void tui_genesis_binds_unload(void)
{
    s_loaded = false;
    s_unreadable = false;
}
