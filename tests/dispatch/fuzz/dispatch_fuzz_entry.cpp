/* dispatch_fuzz_entry.cpp: drives the PS-X EXE parser and the overlay
** manifest reader with one hostile file. Guest RAM is only read.
*/
#include "fuzz/dispatch_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "dispatch/exe_parser.h"
#include "dispatch/overlay_manifest.h"

#include <cstdlib>
#include <string>
#include <vector>

void dispatch_fuzz_psx_exe_input(const uint8_t* data, std::size_t size)
{
    std::string error;
    std::optional<Korvane::PS1Executable> exe =
        Korvane::PS1ExeParser::parse_buffer(std::vector<uint8_t>(data, data + size), error);
    if (!fuzz_scratch::dir().empty()) {
        std::string file_error;
        const std::optional<Korvane::PS1Executable> from_file =
            Korvane::PS1ExeParser::parse_file(fuzz_scratch::write("game.exe", data, size).string(), file_error);
        /* Both paths judge the same bytes alike. */
        if (from_file.has_value() != exe.has_value())
            std::abort();
    }
    if (!exe)
        return;
    exe->validate(error);
    const uint32_t text_bytes = exe->header.text_size();
    Korvane::decode_analysis_guard_bytes(exe->header, text_bytes);
    for (uint32_t n : {0u, 3u, text_bytes, text_bytes & ~4095u, (text_bytes + 4095u) & ~4095u, text_bytes + 4u,
                       0x200000u}) {
        Korvane::PS1Executable copy = *exe;
        Korvane::apply_static_analysis_bound(copy, n, error);
    }
}

void dispatch_fuzz_overlay_manifest_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const std::string path = fuzz_scratch::write("fuzz.ranges", data, size).string();
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    OverlayManifestFunction* functions = parse_manifest(path.c_str(), &count, &pair, &has_pair, &provenance);
    for (int i = 0; functions && i < count; i++) {
        const OverlayManifestFunction& fn = functions[i];
        if (man_structurally_valid(&fn)) {
            overlay_manifest_ram_crc(&fn);
            overlay_manifest_matches_ram(&fn);
        }
        ranges_delay_slots_hashed(fn.range_start, fn.range_length, fn.range_count);
    }
    std::free(functions);
}
