/* ini_kv_write.cpp: the INI key writer of the launcher's binding files
** (hotkeys in config.ini and the stores of other consoles).
** Only "#" marks a comment here; a section runs from its header to the next
** line that starts with "[" after blanks and tabs. */
#include "launcher/ini_kv_write.h"

#include "launcher/bind_files.h"

#include <strings.h>

#include <string>
#include <vector>

namespace {

size_t skip_blanks(const std::string &s, size_t i = 0)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
    return i;
}

bool is_blank(const std::string &s)
{
    return skip_blanks(s) == s.size();
}

bool is_header(const std::string &line)
{
    size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

bool is_section(const std::string &line, const std::string &section)
{
    if (!is_header(line))
        return false;
    size_t start = skip_blanks(line) + 1;
    size_t close = line.find(']', start);
    std::string name = line.substr(start, close == std::string::npos ? std::string::npos : close - start);
    return name.size() == section.size() && strcasecmp(name.c_str(), section.c_str()) == 0;
}

/* `key`, optional blanks and tabs, then "=", at `i` (ignoring case). */
bool key_assignment_at(const std::string &line, size_t i, const std::string &key)
{
    if (line.size() - i < key.size() || strncasecmp(line.c_str() + i, key.c_str(), key.size()) != 0)
        return false;
    i = skip_blanks(line, i + key.size());
    return i < line.size() && line[i] == '=';
}

bool is_key_line(const std::string &line, const std::string &key)
{
    size_t i = skip_blanks(line);
    return (i >= line.size() || line[i] != '#') && key_assignment_at(line, i, key);
}

bool is_commented_key_line(const std::string &line, const std::string &key)
{
    size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '#' && key_assignment_at(line, skip_blanks(line, i + 1), key);
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    std::string line;
    while (bind_next_line(text, pos, line)) {
        if (!line.empty() && line.back() == '\r' && pos <= text.size() && text[pos - 1] == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value)
{
    if (!path || !*path || !section || !key)
        return 0;
    const std::string sec = bind_text_clean(section, 767);
    const std::string k = bind_text_clean(key, 767);
    if (k.empty())
        return 0;
    std::string new_line = k + " = " + bind_text_clean(value, 767);
    if (new_line.size() > 767)
        new_line = bind_text_clean(new_line.c_str(), 767);

    std::string text;
    BindFileRead r = bind_file_read(path, text);
    if (r == BIND_FILE_UNREADABLE)
        return bind_file_write(path, text, true);
    std::vector<std::string> lines = split_lines(text);

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); i++)
        if (is_section(lines[i], sec))
            header = i;
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back("[" + sec + "]");
        lines.push_back(new_line);
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end]))
            end++;
        size_t target = end;
        for (size_t i = header + 1; i < end && target == end; i++)
            if (is_key_line(lines[i], k))
                target = i;
        for (size_t i = header + 1; i < end && target == end; i++)
            if (is_commented_key_line(lines[i], k))
                target = i;
        if (target != end) {
            lines[target] = new_line;
        } else {
            size_t after = header + 1;
            for (size_t i = header + 1; i < end; i++)
                if (!is_blank(lines[i]))
                    after = i + 1;
            lines.insert(lines.begin() + (std::ptrdiff_t)after, new_line);
        }
    }
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return bind_file_write(path, out, false);
}
