/* game_config_loader.cpp: load_game_config and the [game] and [netplay] tables.
** Owns: the reading order of game.toml and the one place where its errors
** become text. The section readers throw; this file catches everything, so a
** caller only ever sees false and a message.
** Reading order (the first problem wins, so it decides which error a file
** with several problems reports):
**   file exists -> project root -> TOML parse -> [game]/[program] -> load
**   facts (EXE) -> discs -> [netplay] -> [recompiler] with patches, function
**   lists -> [load_accel.vsync_query] -> [widescreen] -> [widescreen.cull] ->
**   bg2d/backdrop/dome -> runtime block ([localization] .. [controller]).
*/
#include "config/atomic_file.h"
#include "config/config_values.h"
#include "config/game_config_internal.h"
#include "config/toml_text.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <system_error>

namespace KorvaneV4 {

using namespace game_toml;

namespace {

// Last resort of read_load_facts, used when [game] has no stack_base and the EXE gives none or
// gives zero.
constexpr uint32_t DEFAULT_STACK_BASE = 0x801FFFF0u;
constexpr uint32_t TEXT_PAGE_BYTES = 4096;

/* Parses the file through a buffer of our own: a path that is not a readable
** file (a folder, say) is refused here instead of inside the TOML library. */
toml::value parse_document(const std::filesystem::path &path)
{
    bool unreadable = false;
    std::string error;
    // Two kinds of failure come back from this call: `unreadable` with its own text in `error`, or
    // no bytes at all, which gets the file-open message below. An empty file is neither, so its
    // zero bytes go on to the parser.
    std::optional<std::string> bytes = read_whole_file(path, unreadable, error, kGameTomlMaxBytes);
    if (unreadable)
        fail(error);
    if (!bytes)
        fail("toml::parse: file open error -> " + path.string());
    // Syntax errors are reworded to name the file; other exceptions pass through unchanged to
    // load_game_config.
    try {
        return parse_toml_text(*bytes, path.string());
    } catch (const toml::syntax_error &e) {
        fail(fmt::format("TOML syntax error in {}: {}", path.string(), e.what()));
    }
}

// Settles the four load facts one by one: a value written in [game] beats the EXE header. Load
// address and text size must come from one of the two, while entry PC and stack base have further
// fallbacks. Needs cfg.exe_path to be set.
void read_load_facts(const toml::value &game, GameConfig &cfg)
{
    const bool has_load = game.contains("load_address");
    const bool has_entry = game.contains("entry_pc");
    const bool has_text = game.contains("text_size");
    const bool has_stack = game.contains("stack_base");
    // Hex is parsed before the EXE is touched, so a malformed number is reported ahead of a
    // missing executable.
    uint32_t load = has_load ? read_hex(game, "load_address", "game.load_address") : 0;
    uint32_t entry = has_entry ? read_hex(game, "entry_pc", "game.entry_pc") : 0;
    uint32_t text = has_text ? read_hex(game, "text_size", "game.text_size") : 0;
    uint32_t stack = has_stack ? read_hex(game, "stack_base", "game.stack_base") : 0;

    // All four given: the executable need not exist, so it is not opened.
    std::optional<ExeLoadFacts> exe;
    if (!(has_load && has_entry && has_text && has_stack))
        exe = read_exe_load_facts(cfg.exe_path);

    if (!has_load) {
        if (!exe)
            fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
        load = exe->load_address;
    }
    // `load` is final by now, so without EXE facts execution starts at the load address. That
    // happens when load_address was written but the EXE could not be read.
    if (!has_entry)
        entry = exe ? exe->entry_pc : load;
    // A header size of 0x12345 becomes 0x13000 (0x12345 + 0xFFF = 0x13344, low 12 bits cleared),
    // and 0x12000 stays as it is. A text_size written in [game] is stored without rounding.
    if (!has_text) {
        if (!exe)
            fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
        // Whole pages: the guard over the game's text works in 4 KiB units.
        text = (exe->file_size + TEXT_PAGE_BYTES - 1) & ~(TEXT_PAGE_BYTES - 1);
    }
    // Zero in the EXE header counts as "not given" and takes the default, but a zero written in
    // [game] is kept.
    if (!has_stack)
        stack = (exe && exe->stack_base != 0) ? exe->stack_base : DEFAULT_STACK_BASE;

    cfg.load_address = load;
    cfg.entry_pc = entry;
    cfg.text_size = text;
    cfg.stack_base = stack;
}

/* [game] (or [program]); returns the exe/rom text as written. */
std::string read_game_section(const toml::value &root, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    // [program] is looked up only when [game] is absent; the two tables are never merged.
    const toml::value *game = child(root, "game");
    if (!game)
        game = child(root, "program");
    if (!game)
        fail(fmt::format("{}: missing [game] (or [program]) block", path_text));

    cfg.name = read_string(*game, "name");
    if (game->contains("id"))
        cfg.id = read_string(*game, "id");
    if (game->contains("region"))
        cfg.region = read_string(*game, "region");
    if (game->contains("players"))
        cfg.players = static_cast<int32_t>(static_cast<uint32_t>(read_int(*game, "players")));

    // 'exe' wins over 'rom' when both are present. The raw text is returned as well as the joined
    // path, because read_recompiler_sections derives the default out_stem from its file name.
    std::string exe_text;
    if (game->contains("exe"))
        exe_text = read_string(*game, "exe");
    else if (game->contains("rom"))
        exe_text = read_string(*game, "rom");
    else
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", path_text));
    cfg.exe_path = project_path(cfg.project_root, exe_text);

    read_load_facts(*game, cfg);

    // The presence of "discs" decides, not its contents: an empty list still makes "disc" ignored.
    if (game->contains("discs")) {
        for (const std::string &disc : read_string_list(*game, "discs"))
            cfg.discs.push_back(project_path(cfg.project_root, disc));
    } else if (game->contains("disc")) {
        cfg.discs.push_back(project_path(cfg.project_root, read_string(*game, "disc")));
    }
    if (game->contains("disc_serials"))
        cfg.disc_serials = read_string_list(*game, "disc_serials");
    // The flag tells a CRC that was written as zero from one that was not given.
    if (game->contains("disc_crc")) {
        cfg.disc_crc = read_hex(*game, "disc_crc", "game.disc_crc");
        cfg.has_disc_crc = true;
    }
    if (game->contains("disc_sha1"))
        cfg.disc_sha1 = ascii_lower(read_string(*game, "disc_sha1"));
    return exe_text;
}

void read_netplay_section(const toml::value &root, GameConfig &cfg)
{
    const toml::value *net = child(root, "netplay");
    if (!net)
        return;
    if (net->contains("require_cue"))
        cfg.netplay_require_cue = read_bool(*net, "require_cue");
    if (net->contains("required_tracks"))
        cfg.netplay_required_tracks =
            static_cast<int32_t>(static_cast<uint32_t>(read_int(*net, "required_tracks")));
    // As with disc_crc, the flag separates a given value from the field's default.
    if (net->contains("required_leadout_lba")) {
        cfg.netplay_required_leadout_lba = static_cast<uint32_t>(read_int(*net, "required_leadout_lba"));
        cfg.netplay_has_required_leadout = true;
    }
    if (net->contains("required_disc_fp"))
        cfg.netplay_required_disc_fp = ascii_lower(read_string(*net, "required_disc_fp"));
    if (net->contains("required_disc_fps"))
        for (const std::string &fp : read_string_list(*net, "required_disc_fps"))
            cfg.netplay_required_disc_fps.push_back(ascii_lower(fp));
    if (net->contains("local_viewport")) {
        cfg.netplay_local_viewport = ascii_lower(read_string(*net, "local_viewport"));
        // Empty text passes as "not set"; the comparison runs on the lower-cased text, so
        // "Vertical_Split" is accepted.
        if (!cfg.netplay_local_viewport.empty() && cfg.netplay_local_viewport != "vertical_split")
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                             cfg.netplay_local_viewport));
    }
    if (net->contains("local_viewport_aspect")) {
        const std::string aspect = ascii_lower(read_string(*net, "local_viewport_aspect"));
        if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
            fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or "
                             "\"adaptive\", got '{}'",
                             aspect));
        // Relies on local_viewport having been read just above: "21:9" with no local_viewport, or
        // an empty one, is refused.
        if (!aspect.empty() && cfg.netplay_local_viewport.empty())
            fail("[netplay] local_viewport_aspect requires local_viewport");
        cfg.netplay_local_viewport_aspect = aspect;
    }
}

// Runs the whole load and returns a complete GameConfig, or throws at the first problem.
GameConfig read_game_config(const std::filesystem::path &path)
{
    GameConfig cfg;
    std::error_code ec;
    cfg.config_path = std::filesystem::absolute(path, ec);
    if (ec)
        cfg.config_path = path;
    // Other status errors, such as a parent folder that may not be searched, are also reported as
    // not found. A folder at this path passes and is refused by parse_document.
    const std::filesystem::file_status status = std::filesystem::status(cfg.config_path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found)
        fail(fmt::format("game config not found: {}", cfg.config_path.string()));
    // Must come before the sections, since they join their relative paths onto this root.
    cfg.project_root = find_project_root(cfg.config_path);

    // The section readers hold pointers into this document through child(), so it has to live
    // until the last of them returns.
    const toml::value root = parse_document(cfg.config_path);
    const std::string exe_text = read_game_section(root, cfg);
    read_netplay_section(root, cfg);
    read_recompiler_sections(root, exe_text, cfg);
    read_vsync_query_section(root, cfg);
    read_widescreen_sections(root, cfg);
    cfg.runtime = parse_runtime_block(root, cfg.project_root);
    return cfg;
}

}  // namespace

// Builds the result in a local and moves it into `out` at the end, so a failed read leaves the
// caller's old configuration untouched. On success `error` is not written or cleared, so test the
// return value and not the text.
bool load_game_config(const std::filesystem::path &path, GameConfig &out, std::string &error)
{
    try {
        GameConfig cfg = read_game_config(path);
        out = std::move(cfg);
        return true;
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = fmt::format("{}: unexpected error while reading game config", path.string());
    }
    return false;
}

}  // namespace KorvaneV4
