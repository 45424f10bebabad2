/* ini_lines.h: the lines of the INI-style binding files (config.ini,
** keybinds.ini, input.ini) as every reader and writer of them splits and
** reads them, so that the launcher and the runtime never disagree about a
** line.
** Leaves to others: what a key means (the stores and readers), replacing a
** file (the atomic writer).
** One idea first: the [KeyMap] section of config.ini has three users (the
** runtime's hotkey reader, the launcher's hotkey loader and the launcher's
** key writer), and they all walk keymap_settings: where an action is named
** twice the readers take the last line, and the writer leaves one line per
** action, so what the launcher shows is what the game uses. */
#ifndef KORVANE_CONFIG_INI_LINES_H
#define KORVANE_CONFIG_INI_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace KorvaneV4 {

/* `text` without a leading UTF-8 byte-order mark (editors save one). */
std::string_view ini_without_bom(std::string_view text);

/* The lines of `text` (its byte-order mark skipped): split at line feeds, a
** carriage return before a line feed dropped, a last line without a line
** feed kept, a final line feed adding no empty line. */
std::vector<std::string> ini_split_lines(std::string_view text);

/* One line, read after its leading blanks and tabs, with trailing blanks,
** tabs and carriage returns cut. */
struct IniLine {
    enum class Kind {
        Blank,
        Comment, /* "#" or ";" first; `value` holds the text after a "#" */
        Section, /* "[" first; `name` runs to "]" or the line's end */
        Setting, /* holds "=": `name` before the first one, `value` after it, each trimmed */
        Other,
    };
    Kind kind = Kind::Blank;
    std::string name;
    std::string value;
};
IniLine ini_parse_line(std::string_view line);

/* Whether a Section line's name is `section`, ignoring ASCII case. */
bool ini_is_section(const IniLine &line, std::string_view section);

/* A setting of config.ini's [KeyMap] section: its line's index among
** ini_split_lines, its key as written and its value up to a "#". */
struct KeyMapSetting {
    size_t line = 0;
    std::string key;
    std::string value;
};
/* Every setting of every [KeyMap] section (name ignoring case), in file order. */
std::vector<KeyMapSetting> keymap_settings(const std::vector<std::string> &lines);

}  // namespace KorvaneV4

#endif
