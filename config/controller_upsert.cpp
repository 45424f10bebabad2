/* controller_upsert.cpp: the game.toml [controller] boolean upsert.
** Works on the text as lines, not through the TOML library, because the file
** is hand-written and its comments and order must survive. Map:
**   find "[controller]" header -> none: append a new section
**                              -> body = lines up to the next "[" line
**   in body: first non-comment line assigning the key -> replace it whole
**            else insert after the last non-blank body line (or the header)
** Lines are rejoined with bare line feeds. The line rules cannot see every
** TOML form (a quoted or dotted key, an inline table, "[ controller ]",
** "[[controller]]", a header inside a multi-line string), so the new text is
** parsed before it replaces the file: controller.<key> must hold the new
** value and every other key must be as it was, else the file is left alone.
** The result replaces the file through atomic_write_file. */
#include "config/controller_upsert.h"

#include "config/atomic_file.h"
#include "config/game_config.h"
#include "config/toml_text.h"

#include <string>
#include <vector>

#include <toml.hpp>

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

size_t first_non_blank(const std::string &line)
{
    size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        i++;
    return i;
}

bool starts_section(const std::string &line)
{
    size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

bool is_controller_header(const std::string &line)
{
    if (!starts_section(line))
        return false;
    size_t open = line.find('[');
    size_t close = line.find(']');
    return close != std::string::npos && close > open && line.substr(open + 1, close - open - 1) == "controller";
}

// The key followed by any run of blanks and "=": besides the two plain forms
// this also catches a tab or several blanks before "=", so the rewrite never
// leaves two assignments of the key for the TOML reader to refuse.
bool assigns_key(const std::string &line, const std::string &key)
{
    size_t i = first_non_blank(line);
    if (line.compare(i, key.size(), key) != 0)
        return false;
    i += key.size();
    while (i < line.size() && is_blank(line[i]))
        i++;
    return i < line.size() && line[i] == '=';
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return lines;
}

// The document without controller.<key>, and without [controller] when that
// leaves it empty, so the text before and after the edit compare equal.
void drop_key(toml::value &root, const std::string &key)
{
    if (!root.is_table() || !root.contains("controller") || !root.at("controller").is_table())
        return;
    toml::table &controller = root.as_table().at("controller").as_table();
    controller.erase(key);
    if (controller.empty())
        root.as_table().erase("controller");
}

// "" when `after` is `before` with controller.<key> set to `value`;
// otherwise what went wrong.
std::string check_edit(const std::string &before, const std::string &after, const std::string &name,
                       const std::string &key, bool value)
{
    toml::value old_root = toml::table{};
    toml::value new_root;
    try {
        if (!before.empty()) {
            old_root = parse_toml_text(before, name);
        }
    } catch (const std::exception &e) {
        return std::string("it is not valid TOML as it stands: ") + e.what();
    }
    try {
        new_root = parse_toml_text(after, name);
    } catch (const std::exception &e) {
        return std::string("the edit would make it invalid TOML: ") + e.what();
    }
    const toml::value *controller = nullptr;
    if (new_root.is_table() && new_root.contains("controller") && new_root.at("controller").is_table() &&
        new_root.at("controller").contains(key))
        controller = &new_root.at("controller").at(key);
    if (!controller || !controller->is_boolean() || controller->as_boolean() != value)
        return "the edit would not set controller." + key;
    drop_key(old_root, key);
    drop_key(new_root, key);
    if (!(old_root == new_root))
        return "the edit would change other keys";
    return "";
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value)
{
    std::string error;
    return upsert_game_toml_controller_bool(file, key, value, error);
}

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value, std::string &error)
{
    error.clear();
    if (!key || !*key) {
        error = "no key given";
        return false;
    }
    bool unreadable = false;
    std::optional<std::string> read = read_whole_file(file, unreadable, error, kGameTomlMaxBytes);
    if (unreadable)
        return false;
    const std::string text = read.value_or(std::string());
    const std::string k = key;
    const std::string new_line = k + " = " + (value ? "true" : "false");

    std::vector<std::string> lines = split_lines(text);
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); i++)
        if (is_controller_header(lines[i])) {
            header = i;
            break;
        }

    std::string out;
    if (header == lines.size()) {
        out = text;
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !starts_section(lines[end]))
            end++;
        size_t found = lines.size();
        size_t last_filled = header;
        for (size_t i = header + 1; i < end; i++) {
            const std::string &l = lines[i];
            size_t nb = first_non_blank(l);
            if (nb < l.size())
                last_filled = i;
            if (nb < l.size() && l[nb] == '#')
                continue;
            if (found == lines.size() && assigns_key(l, k))
                found = i;
        }
        if (found != lines.size())
            lines[found] = new_line;
        else
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1), new_line);
        for (size_t i = 0; i < lines.size(); i++) {
            if (i)
                out += '\n';
            out += lines[i];
        }
        if (!text.empty() && text.back() == '\n')
            out += '\n';
    }
    if (std::string why = check_edit(text, out, file.string(), k, value); !why.empty()) {
        error = file.string() + ": " + k + " not written, " + why + "; the file was left as it is";
        return false;
    }
    return atomic_write_file(file, out, error);
}

}  // namespace KorvaneV4
