/* ini_kv_write.cpp: the INI key writer of the launcher's binding files
** (hotkeys in config.ini and the stores of other consoles).
** Lines are read as every reader reads them (config/ini_lines.h); a section
** runs from its header to the next header, and a key keeps one line in it. */
#include "launcher/ini_kv_write.h"

#include "config/ini_lines.h"
#include "launcher/bind_files.h"

#include <strings.h>

#include <string>
#include <vector>

namespace {

using KorvaneV4::IniLine;

/* The line sets `key` (ignoring case). */
bool sets_key(const IniLine &line, const std::string &key)
{
    return line.kind == IniLine::Kind::Setting && line.name.size() == key.size() &&
           strcasecmp(line.name.c_str(), key.c_str()) == 0;
}

/* A "#" comment whose text sets `key`: a commented-out setting. */
bool comments_key(const IniLine &line, const std::string &key)
{
    return line.kind == IniLine::Kind::Comment && sets_key(KorvaneV4::ini_parse_line(line.value), key);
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
    std::vector<std::string> lines = KorvaneV4::ini_split_lines(text);
    std::vector<IniLine> parsed;
    for (const std::string &line : lines)
        parsed.push_back(KorvaneV4::ini_parse_line(line));

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); i++)
        if (KorvaneV4::ini_is_section(parsed[i], sec))
            header = i;
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back("[" + sec + "]");
        lines.push_back(new_line);
    } else {
        size_t end = header + 1;
        while (end < lines.size() && parsed[end].kind != IniLine::Kind::Section)
            end++;
        size_t target = end;
        for (size_t i = header + 1; i < end && target == end; i++)
            if (sets_key(parsed[i], k))
                target = i;
        for (size_t i = header + 1; i < end && target == end; i++)
            if (comments_key(parsed[i], k))
                target = i;
        if (target != end) {
            lines[target] = new_line;
            // One line per key: later lines of the same key would win in
            // the readers over the one just written.
            for (size_t i = end; i-- > target + 1;)
                if (sets_key(parsed[i], k))
                    lines.erase(lines.begin() + (std::ptrdiff_t)i);
        } else {
            size_t after = header + 1;
            for (size_t i = header + 1; i < end; i++)
                if (parsed[i].kind != IniLine::Kind::Blank)
                    after = i + 1;
            lines.insert(lines.begin() + (std::ptrdiff_t)after, new_line);
        }
    }
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return bind_file_write(path, out, false);
}
