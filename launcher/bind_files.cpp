/* bind_files.cpp: file access, status line and key names of the binding
** stores. Leaves to others: how a file is opened and replaced safely
** (core/safe_file), the key-name words every reader shares
** (config/keybinds_scancodes). */
#include "launcher/bind_files.h"

#include "config/ini_lines.h"
#include "config/keybinds_scancodes.h"
#include "core/safe_file.h"
#include "launcher/model_files.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Binding stores use these helpers to load text from disk, walk it line by line, turn key names
// into codes and back, and replace the file when something changes. Read results tell a missing
// file from an unreadable one, and a store hands the latter back to the writer as a refusal.
// Failed saves go through one recorder that fills two buffers: a later success empties the first,
// while the second and the failure count stay. The line walkers keep no state of their own, since
// the caller holds the position.
char s_write_error[256];
char s_last_failure[256];
unsigned s_failures;

// Only '/' separates: "cfg/keybinds.ini" gives "keybinds.ini", and a path without a slash comes
// back whole.
std::string file_name_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void set_write_error(const char *path, const char *reason)
{
    std::string line = "Could not save " + file_name_of(path) + ": " + reason + ".";
    safe_copy(s_write_error, sizeof s_write_error, line.c_str());
    safe_copy(s_last_failure, sizeof s_last_failure, line.c_str());
    s_failures++;
}

}  // namespace

const char *launcher_binds_write_error(void)
{
    return s_write_error;
}

unsigned bind_file_failures(void)
{
    return s_failures;
}

const char *bind_file_last_failure(void)
{
    return s_last_failure;
}

// `text` is assigned only on success, so after a missing or unreadable file it still holds what
// the caller put there.
BindFileRead bind_file_read(const char *path, std::string &text)
{
    uint8_t *bytes = nullptr;
    size_t length_bytes = 0;
    char reason[128] = "";
    int rc = safe_file_read_all(path, BIND_FILE_MAX_BYTES, 0, &bytes, &length_bytes, reason, sizeof reason);
    if (rc == SAFE_FILE_ERR_MISSING)
        return BIND_FILE_MISSING;
    if (rc != 0) {
        std::fprintf(stderr, "[launcher] cannot read %s: %s; using the default bindings and leaving the file alone\n",
                     path, reason);
        return BIND_FILE_UNREADABLE;
    }
    // Editors often save a byte-order mark; no store's first line may lose
    // its meaning to it.
    text.assign(KorvaneV4::ini_without_bom(std::string_view(reinterpret_cast<const char *>(bytes), length_bytes)));
    // Freed only now because the view assigned above reads from this buffer; `text` holds its own
    // copy.
    std::free(bytes);
    return BIND_FILE_READ;
}

bool bind_file_write(const char *path, const std::string &text, bool refused)
{
    // Tested before the disk is touched, so the unread file keeps its content; the refusal still
    // counts as a failure.
    if (refused) {
        set_write_error(path, "the file could not be read, and saving would replace it");
        return false;
    }
    int err = safe_file_write_atomic(path, text.data(), text.size(), 0);
    if (err) {
        set_write_error(path, safe_file_error_text(err));
        return false;
    }
    s_write_error[0] = '\0';
    return true;
}

std::string bind_text_clean(const char *text, size_t max_bytes)
{
    std::string out;
    // The cast keeps UTF-8 bytes from 0x80 up: as signed chars they would be negative and fall
    // below 0x20.
    for (const char *p = text; p && *p; p++)
        if ((unsigned char)*p >= 0x20 && *p != 0x7F)
            out += *p;
    if (out.size() > max_bytes) {
        // One byte more than the limit leaves room for the terminator; assigning from c_str() then
        // drops the unused zero padding.
        std::string cut(max_bytes + 1, '\0');
        safe_copy(cut.data(), cut.size(), out.c_str());
        out.assign(cut.c_str());
    }
    return out;
}

std::string bind_key_name(int32_t code)
{
    // Code 513 gives "Mouse1" and 517 gives "Mouse5"; these lie above SDL's scancodes, so they
    // must be caught before the table lookup.
    if (code >= 513 && code <= 517)
        return "Mouse" + std::to_string(code - 512);
    // The runtime reads keybinds.ini by its own table of SDL's names, which
    // stay put while a live keymap renames keys in SDL (X11 calls both
    // Application and Menu "Menu") and which call 158 "Return2" where SDL
    // calls it "Return" like 40.
    const char *name = keybinds_scancode_name(code);
    if ((!name || !*name) && code > 0 && code < SDL_SCANCODE_COUNT)
        name = SDL_GetScancodeName((SDL_Scancode)code);
    if (!name || !*name)
        return "None";
    return keybinds_key_file_name(name);
}

int32_t bind_key_code(const char *name)
{
    if (!name || !*name)
        return 0;
    if (int32_t code = keybinds_scancode_from_name(name))
        return code;
    // The file's spelling is turned back into SDL's before asking, the reverse of the last step in
    // bind_key_name.
    SDL_Scancode sc = SDL_GetScancodeFromName(keybinds_key_sdl_name(name));
    if (sc != SDL_SCANCODE_UNKNOWN)
        return (int32_t)sc;
    return keybinds_code_from_alias(name);
}

std::vector<std::string> bind_split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    std::string line;
    while (bind_next_line(text, pos, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "a\nb" yields "a" with pos 2, then "b" with pos 3, then false. A final line feed adds no empty
// line, and a carriage return stays in `line`.
bool bind_next_line(const std::string &text, size_t &pos, std::string &line)
{
    if (pos >= text.size())
        return false;
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    line.assign(text, pos, end - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    return true;
}

bool bind_next_setting(const std::string &text, size_t &pos, std::string &line)
{
    while (bind_next_line(text, pos, line)) {
        // Trimming comes before the test, so an indented "; note" is still a comment and a line
        // holding only a carriage return counts as empty.
        line = bind_trim(line);
        if (!line.empty() && line[0] != '#' && line[0] != ';')
            return true;
    }
    return false;
}

// The line must start with "[": "[input.p1]" has its bracket at 9, so 8 characters from index 1
// give "input.p1". An empty line would make substr throw.
std::string bind_section_name(const std::string &line)
{
    size_t close = line.find(']');
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

std::string bind_trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        b++;
    // Stopping at b keeps the range valid for an all-blank string, which gives "".
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

std::string bind_lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}
