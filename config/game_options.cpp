/* game_options.cpp: the game_options.toml reader and the values-file name.
** The reader stops at the first problem and throws; the host prints
** "korvane: game_options.toml ignored: %s" and runs without options. */
#include "config/game_options.h"

#include "config/atomic_file.h"
#include "config/config_values.h"
#include "config/toml_text.h"

#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <toml.hpp>

namespace KorvaneV4 {

namespace fs = std::filesystem;

// Reads game_options.toml into a list of GameOption in file order, and separately derives the name
// of the file that keeps their values. The loader tells three cases apart: no file gives an empty
// list, an unreadable one throws, and readable text is parsed and checked entry by entry. One bad
// entry discards the whole list, since the exception leaves before anything is returned.
std::vector<GameOption> load_game_options(const fs::path &file)
{
    std::vector<GameOption> out;
    if (file.empty())
        return out;
    // Only a regular file is read: a FIFO or device would block the start.
    bool unreadable = false;
    std::string error;
    std::optional<std::string> text = read_whole_file(file, unreadable, error, kGameOptionsTomlMaxBytes);
    // Tested before `text`, because an unreadable file must not pass for a missing one.
    if (unreadable)
        throw std::runtime_error(error);
    if (!text)
        return out;

    const toml::value root = parse_toml_text(*text, file.string());
    if (!root.contains("option"))
        return out;
    for (const toml::value &entry : toml::find<toml::array>(root, "option")) {
        (void)entry.as_table();  // each element must be a table
        GameOption o;
        // Required, and read first because the later messages quote it.
        o.name = toml::find<std::string>(entry, "name");
        const std::string addr = toml::find<std::string>(entry, "addr");
        o.address = static_cast<uint32_t>(
            parse_hex(addr, fmt::format("game_options [[option]] '{}' addr", o.name)));
        const int64_t size = toml::find<int64_t>(entry, "size");
        // game_options_configure treats every size other than 2 as 1, so a wrong size has to be
        // stopped here.
        if (size != 1 && size != 2)
            throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        o.size = static_cast<int32_t>(size);
        if (entry.contains("init_store_pc"))
            o.init_store_pc = static_cast<uint32_t>(parse_hex(
                toml::find<std::string>(entry, "init_store_pc"), fmt::format("game_options '{}' init_store_pc", o.name)));
        // The range hangs on "max": a "min" alone is ignored. With max = 5 and no min the range is
        // 0..5, while max = -1 needs an explicit min, as -1 < 0 is refused.
        if (entry.contains("max")) {
            o.max = toml::find<int64_t>(entry, "max");
            o.min = entry.contains("min") ? toml::find<int64_t>(entry, "min") : 0;
            if (o.max < o.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

// Replaces byte by byte, dots and slashes included: "../a" becomes "___a.options".
fs::path game_options_values_path(const fs::path &state_dir, const std::string &game_id)
{
    std::string id = game_id.empty() ? "game" : game_id;
    for (char &c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok)
            c = '_';
    }
    return state_dir / (id + ".options");
}

}  // namespace KorvaneV4
