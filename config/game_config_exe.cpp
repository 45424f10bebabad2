/* game_config_exe.cpp: load facts of the game's PS-X EXE for game.toml defaults.
** Owns: turning the runtime's parsed EXE into the few facts the loader needs
** (initial PC, load address, text size, stack base). The runtime's PS-X EXE
** parser does the reading and every check, so a file it refuses gives the
** same fallbacks here.
*/
#include "config/game_config_internal.h"
#include "dispatch/exe_parser.h"

#include <string>
#include <system_error>

namespace KorvaneV4::game_toml {

std::optional<ExeLoadFacts> read_exe_load_facts(const std::filesystem::path &path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt; // never open a FIFO or a device as an executable
    std::string error;
    std::optional<Korvane::PS1Executable> exe = Korvane::PS1ExeParser::parse_file(path.string(), error);
    if (!exe)
        return std::nullopt;
    ExeLoadFacts facts;
    facts.entry_pc = exe->header.entry_pc();
    facts.load_address = exe->header.load_address();
    facts.file_size = exe->header.text_size();
    facts.stack_base = exe->header.stack_base();
    return facts;
}

}  // namespace KorvaneV4::game_toml
