/* ini_lines.cpp: splitting and reading the lines of the binding files. */
#include "config/ini_lines.h"

#include <strings.h>

namespace KorvaneV4 {

namespace {

// Turns the text of an INI-style file into lines, classifies one line at a time and picks out the
// [KeyMap] settings. keymap_settings takes lines as ini_split_lines returns them, runs each
// through ini_parse_line and follows the current section with ini_is_section. Nothing is
// remembered between calls. Lines and parsed fields are owned copies, while ini_without_bom
// returns a view into its argument, which must outlive it.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view ini_without_bom(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

std::vector<std::string> ini_split_lines(std::string_view text)
{
    text = ini_without_bom(text);
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // For "a\r\nb", nl is 2: "a" is stored and three bytes go. Then "b" has no line feed, so
        // the whole rest goes and the loop ends.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return lines;
}

IniLine ini_parse_line(std::string_view raw)
{
    const std::string_view line = trim(raw);
    IniLine out;
    if (line.empty())
        return out;
    if (line.front() == '#' || line.front() == ';') {
        out.kind = IniLine::Kind::Comment;
        if (line.front() == '#')
            out.value = std::string(line.substr(1));
        return out;
    }
    if (line.front() == '[') {
        out.kind = IniLine::Kind::Section;
        const size_t close = line.find(']');
        // For "[KeyMap]", close is 7, so six characters from index 1 are taken. Blanks inside the
        // brackets stay in the name.
        out.name = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return out;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        out.kind = IniLine::Kind::Other;
        return out;
    }
    out.kind = IniLine::Kind::Setting;
    out.name = std::string(trim(line.substr(0, eq)));
    out.value = std::string(trim(line.substr(eq + 1)));
    return out;
}

bool ini_is_section(const IniLine &line, std::string_view section)
{
    // Sizes are compared first, so "KeyMap2" does not match by its prefix.
    return line.kind == IniLine::Kind::Section && line.name.size() == section.size() &&
           strncasecmp(line.name.data(), section.data(), section.size()) == 0;
}

std::vector<KeyMapSetting> keymap_settings(const std::vector<std::string> &lines)
{
    std::vector<KeyMapSetting> out;
    bool in_keymap = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const IniLine line = ini_parse_line(lines[i]);
        if (line.kind == IniLine::Kind::Section)
            in_keymap = ini_is_section(line, "KeyMap");
        if (!in_keymap || line.kind != IniLine::Kind::Setting)
            continue;
        // Key names are written as words where they hold "#" ("Hash"), so a
        // "#" starts a comment.
        std::string value = line.value.substr(0, line.value.find('#'));
        // Trimmed again because the cut leaves a blank: "F5 # note" becomes "F5 " and then "F5".
        value = std::string(trim(value));
        out.push_back(KeyMapSetting{i, line.name, value});
    }
    return out;
}

}  // namespace KorvaneV4
