/* player_values.cpp: local value readers of the player-file modules; see
** player_values_internal.h for why they are kept apart. */
#include "config/player_values_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

namespace KorvaneV4::player_values {

namespace fs = std::filesystem;

uint64_t parse_hex(const std::string &text, const std::string &field)
{
    // strtoull in base 16 skips blanks, takes a sign and a 0x prefix, stops at
    // the first other character and negates modulo 2^64 for "-".
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE)
        throw std::runtime_error(
            fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text, "stoul"));
    return static_cast<uint64_t>(v);
}

namespace {

// Standard string-to-int over a whole part: blanks and a sign first, every
// character consumed, no overflow of int32.
bool whole_int(const std::string &part, int32_t &out)
{
    if (part.empty())
        return false;
    const char *b = part.c_str();
    char *e = nullptr;
    errno = 0;
    long v = std::strtol(b, &e, 10);
    if (e == b || errno == ERANGE || *e != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    // strtol also accepts a bare blank run before nothing; "no digits" was caught above.
    out = static_cast<int32_t>(v);
    return true;
}

std::string ascii_lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool parse_aspect_ratio(const std::string &text, int32_t &width, int32_t &height)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    int32_t w = 0, h = 0;
    if (!whole_int(text.substr(0, colon), w) || !whole_int(text.substr(colon + 1), h))
        return false;
    if (w < 1 || w > 99 || h < 1 || h > 99)
        return false;
    if (3 * w < 4 * h || 9 * w > 32 * h)
        return false;
    width = w;
    height = h;
    return true;
}

int pad_mode_from_settings_string(const std::string &text, int fallback)
{
    std::string s = ascii_lower(text);
    if (s == "analog" || s == "hybrid")
        return 1;
    if (s == "digital")
        return 2;
    return fallback;
}

fs::path find_project_root(const fs::path &file)
{
    fs::path start = fs::absolute(file).parent_path();
    fs::path dir = start;
    for (int i = 0; i < 8; i++) {
        for (const char *marker : {".gitignore", ".git", "CMakeLists.txt"}) {
            std::error_code ec;
            fs::file_status st = fs::status(dir / marker, ec);
            if (ec && st.type() != fs::file_type::not_found)
                throw fs::filesystem_error("cannot test project marker", dir / marker, ec);
            if (fs::exists(st))
                return dir;
        }
        fs::path parent = dir.parent_path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return start;
}

std::string derive_out_stem(const std::string &name)
{
    if (name.size() >= 4) {
        std::string tail = ascii_lower(name.substr(name.size() - 4));
        if (tail == ".bin" || tail == ".exe")
            return name.substr(0, name.size() - 4);
    }
    return name;
}

}  // namespace KorvaneV4::player_values
