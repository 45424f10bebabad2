/* config_values.cpp: the value readers shared by the configuration files.
** Owns: hex text, aspect ratios, pad mode names, project root, output stem.
** Conversions follow the C library's strtoul/strtol rules on purpose: files
** written for earlier builds of this runtime relied on exactly what they
** accept (leading blanks, a sign, a "0x" prefix, trailing junk after hex).
*/
#include "config/config_values.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace KorvaneV4 {

bool try_parse_hex(const std::string &text, const std::string &field, uint64_t &value,
                   std::string &error)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    const unsigned long long converted = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE) {
        error = fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text,
                            "stoul");
        return false;
    }
    value = static_cast<uint64_t>(converted);
    return true;
}

uint64_t parse_hex(const std::string &text, const std::string &field)
{
    uint64_t value = 0;
    std::string error;
    if (!try_parse_hex(text, field, value, error))
        throw std::runtime_error(error);
    return value;
}

// One side of "W:H" as std::stoi reads it, but the whole side must convert.
static bool parse_ratio_side(const std::string &side, int32_t &out)
{
    const char *begin = side.c_str();
    char *end = nullptr;
    errno = 0;
    const long converted = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || converted < INT32_MIN || converted > INT32_MAX)
        return false;
    if (static_cast<size_t>(end - begin) != side.size())
        return false;
    out = static_cast<int32_t>(converted);
    return true;
}

bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    int32_t w = 0;
    int32_t h = 0;
    if (!parse_ratio_side(text.substr(0, colon), w) || !parse_ratio_side(text.substr(colon + 1), h))
        return false;
    if (w < 1 || w > 99 || h < 1 || h > 99)
        return false;
    // Cross-multiplied so no fraction is rounded: 4:3 <= w:h <= 32:9.
    if (3 * w < 4 * h || 9 * w > 32 * h)
        return false;
    width = w;
    height = h;
    return true;
}

std::string ascii_lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int pad_mode_from_string(const std::string &text, int fallback)
{
    const std::string mode = ascii_lower(text);
    if (mode == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
            "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    if (mode == "analog")
        return PAD_MODE_ANALOG;
    if (mode == "digital")
        return PAD_MODE_DIGITAL;
    return fallback;
}

int pad_mode_from_settings_string(const std::string &text, int fallback)
{
    const std::string mode = ascii_lower(text);
    if (mode == "analog" || mode == "hybrid")
        return PAD_MODE_ANALOG;
    if (mode == "digital")
        return PAD_MODE_DIGITAL;
    return fallback;
}

const char *pad_mode_to_string(int mode)
{
    return mode == PAD_MODE_DIGITAL ? "digital" : "analog";
}

std::filesystem::path find_project_root(const std::filesystem::path &file)
{
    namespace fs = std::filesystem;
    constexpr int MAX_FOLDERS = 8;
    static const char *const MARKERS[] = {".gitignore", ".git", "CMakeLists.txt"};

    std::error_code ec;
    fs::path absolute_file = fs::absolute(file, ec);
    if (ec)
        absolute_file = file;
    const fs::path start = absolute_file.parent_path();

    fs::path folder = start;
    for (int i = 0; i < MAX_FOLDERS; i++) {
        for (const char *marker : MARKERS) {
            // fs::exists follows links (a broken one is absent) and throws on
            // any error other than absence, as callers expect.
            if (fs::exists(folder / marker))
                return folder;
        }
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return start;
}

std::string derive_out_stem(const std::string &name)
{
    if (name.size() >= 4) {
        const std::string tail = ascii_lower(name.substr(name.size() - 4));
        if (tail == ".bin" || tail == ".exe")
            return name.substr(0, name.size() - 4);
    }
    return name;
}

}  // namespace KorvaneV4
