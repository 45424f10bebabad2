/* game_config_exe.cpp: load facts of the game's PS-X EXE for game.toml defaults.
** Owns: reading the few header words the loader needs (initial PC, load
** address, text size, stack base) and refusing files the runtime's EXE
** parser would refuse, so a missing game.toml key falls back the same way.
** Every read is bounds-checked against the bytes actually in the file.
** FIXME: use Korvane::PS1ExeParser::parse_file once the shared parser is in
** dispatch/; this reader repeats only its acceptance checks.
*/
#include "config/game_config_internal.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace KorvaneV4::game_toml {

namespace {

constexpr size_t EXE_HEADER_BYTES = 2048;
constexpr size_t EXE_MIN_FILE_BYTES = 2052;  // header and one instruction
constexpr uint32_t RAM_END = 0x80200000u;    // end of 2 MiB RAM, KSEG0
constexpr uint32_t MAX_TEXT_BYTES = 0x200000u;

uint32_t header_word(const unsigned char *header, size_t offset)
{
    return static_cast<uint32_t>(header[offset]) | static_cast<uint32_t>(header[offset + 1]) << 8 |
           static_cast<uint32_t>(header[offset + 2]) << 16 |
           static_cast<uint32_t>(header[offset + 3]) << 24;
}

/* Headers written for the physical address space get their KSEG0 form. */
uint32_t kseg0_form(uint32_t word)
{
    return (word >= 1 && word <= 0x1FFFFFu) ? (word | 0x80000000u) : word;
}

bool in_kseg0(uint32_t address)
{
    return address >= 0x80000000u && address <= 0x9FFFFFFFu;
}

}  // namespace

std::optional<ExeLoadFacts> read_exe_load_facts(const std::filesystem::path &path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const uintmax_t file_bytes = std::filesystem::file_size(path, ec);
    if (ec || file_bytes < EXE_MIN_FILE_BYTES || file_bytes > EXE_HEADER_BYTES + MAX_TEXT_BYTES)
        return std::nullopt;

    std::ifstream in(path, std::ios::binary);
    unsigned char header[EXE_HEADER_BYTES];
    if (!in.read(reinterpret_cast<char *>(header), sizeof header))
        return std::nullopt;

    if (std::memcmp(header, "PS-X EXE", 8) != 0)
        return std::nullopt;
    ExeLoadFacts facts;
    facts.entry_pc = kseg0_form(header_word(header, 0x10));
    facts.load_address = kseg0_form(header_word(header, 0x18));
    facts.file_size = header_word(header, 0x1C);
    facts.stack_base = kseg0_form(header_word(header, 0x30));
    const uint32_t bss_start = kseg0_form(header_word(header, 0x28));
    const uint32_t bss_bytes = header_word(header, 0x2C);

    const uint64_t text_end = static_cast<uint64_t>(facts.load_address) + facts.file_size;
    if (!in_kseg0(facts.load_address) || facts.file_size == 0 || facts.file_size > MAX_TEXT_BYTES ||
        text_end > RAM_END || !in_kseg0(facts.entry_pc))
        return std::nullopt;
    if (file_bytes != EXE_HEADER_BYTES + facts.file_size)
        return std::nullopt;

    // A BSS that starts inside the text must cover only zero bytes there.
    if (bss_bytes != 0 && bss_start < text_end) {
        if (bss_start < facts.load_address)
            return std::nullopt;
        std::vector<char> tail(static_cast<size_t>(text_end - bss_start));
        in.seekg(static_cast<std::streamoff>(EXE_HEADER_BYTES + (bss_start - facts.load_address)));
        if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
            return std::nullopt;
        for (char byte : tail)
            if (byte != 0)
                return std::nullopt;
    }
    return facts;
}

}  // namespace KorvaneV4::game_toml
