/* game_config_readers.cpp: typed access to game.toml values for the loader.
** Owns: the value forms game.toml uses (text, integer, boolean, float, hex
** text, hex lists, project paths). Wrong TOML types and missing required keys
** are left to the TOML library, whose messages point at the file and line.
*/
#include "config/config_values.h"
#include "config/game_config_internal.h"

#include <stdexcept>
#include <system_error>

namespace KorvaneV4::game_toml {

void fail(const std::string &message)
{
    throw std::runtime_error(message);
}

const toml::value *child(const toml::value &table, const std::string &key)
{
    if (!table.contains(key))
        return nullptr;
    return &table.at(key);
}

std::string read_string(const toml::value &table, const std::string &key)
{
    return toml::find<std::string>(table, key);
}

int64_t read_int(const toml::value &table, const std::string &key)
{
    return toml::find<std::int64_t>(table, key);
}

bool read_bool(const toml::value &table, const std::string &key)
{
    return toml::find<bool>(table, key);
}

double read_float(const toml::value &table, const std::string &key)
{
    return toml::find<double>(table, key);
}

uint32_t read_hex(const toml::value &table, const std::string &key, const std::string &field)
{
    return static_cast<uint32_t>(parse_hex(read_string(table, key), field));
}

std::vector<uint32_t> read_hex_list(const toml::value &table, const std::string &key,
                                    const std::string &field)
{
    std::vector<uint32_t> values;
    for (const toml::value &element : toml::find(table, key).as_array())
        values.push_back(static_cast<uint32_t>(parse_hex(toml::get<std::string>(element), field)));
    return values;
}

std::vector<std::string> read_string_list(const toml::value &table, const std::string &key)
{
    std::vector<std::string> values;
    for (const toml::value &element : toml::find(table, key).as_array())
        values.push_back(toml::get<std::string>(element));
    return values;
}

std::filesystem::path project_path(const std::filesystem::path &project_root, const std::string &text)
{
    const std::filesystem::path joined = project_root / text;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(joined, ec);
    return ec ? joined : absolute;
}

}  // namespace KorvaneV4::game_toml
