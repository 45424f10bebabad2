/* bind_files.h: what the launcher's binding stores share.
** Reading their files (regular files only, bounded) and replacing them
** through the one atomic writer; the status line of the last failed save;
** key names as the files spell them; and cleaning outside text (pad names
** and GUIDs from devices or the player) before it enters an INI line. */
#ifndef KORVANE_LAUNCHER_BIND_FILES_H
#define KORVANE_LAUNCHER_BIND_FILES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "Could not save <file name>: <reason>." for the last binding-file write
** that failed; "" once a later write succeeded. The binding model shows it
** as its status line. */
const char *launcher_binds_write_error(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The largest binding file read (the written ones are a few KiB). */
#define BIND_FILE_MAX_BYTES (1u << 20)

enum BindFileRead { BIND_FILE_READ, BIND_FILE_MISSING, BIND_FILE_UNREADABLE };

/* The whole file into `text`, without a leading byte-order mark; an
** unreadable file (no permission, a FIFO, too large) must not be replaced:
** the stores keep their defaults and refuse to save over it until a later
** load reads it. */
BindFileRead bind_file_read(const char *path, std::string &text);

/* Replaces the file with `text` atomically. False, with the status line set,
** when the write failed or `refused` (the file could not be read). */
bool bind_file_write(const char *path, const std::string &text, bool refused);

/* Binding-file writes that failed so far in this process, and the status
** line of the latest of them (kept after later successes). The binding
** model compares the count around a request, so a failure among the several
** writes of one change is shown even when a later write of it succeeded. */
unsigned bind_file_failures(void);
const char *bind_file_last_failure(void);

/* `text` without control characters (C0 codes and DEL), cut to at most
** `max_bytes` at a UTF-8 character boundary. Null gives "". */
std::string bind_text_clean(const char *text, size_t max_bytes);

/* Key codes of the keyboard stores: 0 unbound, 513..517 Mouse1..Mouse5,
** else an SDL scancode. The name written for a code: "None" for 0 or a code
** SDL cannot name, "Mouse<n>", else SDL's scancode name in its file form
** (as config/keybinds_scancodes.h spells it, so the runtime reads it back). */
std::string bind_key_name(int32_t code);

/* The code of a key name: the runtime's spelling of SDL's scancode names
** (file words included) first, so both readers agree whatever keymap SDL
** holds, then SDL's current names, then the short words of
** keybinds_code_from_alias ("lshift", "esc", "mouse1", ...); 0 otherwise. */
int32_t bind_key_code(const char *name);

/* The next line of `text` from `pos`, without its line feed; false at the end. */
bool bind_next_line(const std::string &text, size_t &pos, std::string &line);
/* Every line of `text`, without its line feed and a carriage return before it. */
std::vector<std::string> bind_split_lines(const std::string &text);

/* The next line of `text` that is not empty or a comment ("#" or ";" first),
** trimmed at both ends; false at the end. */
bool bind_next_setting(const std::string &text, size_t &pos, std::string &line);
/* The name of a "[...]" line: the text after "[" up to "]" or the end. */
std::string bind_section_name(const std::string &line);

/* `s` without blanks, tabs, CR and LF at both ends. */
std::string bind_trim(const std::string &s);
std::string bind_lower(std::string s);

#endif

#endif
