/* dispatch_fuzz_entry.cpp: drives the PS-X EXE parser, the overlay
** manifest reader, the cache's resident markers and the capture store with
** one hostile file. Guest RAM is only read, or put back as it was.
*/
#include "fuzz/dispatch_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "core/checksum.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/exe_parser.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_capture_internal.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_manifest.h"
#include "dispatch/overlay_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace dispatch_fuzz {

namespace fs = std::filesystem;

using fuzz_scratch::Folder;

// Builds a small, well-formed setting in a scratch folder around the input bytes, then runs the
// real loader, parser or capture code over it. The resident and capture inputs write their files
// with write_file and reset the global state of the modules before and after, so one input does
// not colour the next. The EXE and manifest inputs hand their bytes to the parsers and use only
// what was accepted. Outcomes are mostly ignored; the one explicit check is that both EXE parsing
// paths agree.
void write_file(const fs::path& path, const void* data, std::size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void reset_loader()
{
    overlay_cache_reset();
    overlay_library_reset();
    overlay_service_reset();
    dirty_ram_reset_for_boot();
}

void resident_input(const uint8_t* data, std::size_t size)
{
    // Without a scratch folder the input is dropped here, before guest RAM is touched.
    Folder cache("cache");
    if (cache.path().empty())
        return;
    /* addiu v0, zero, 1; jr ra; nop at physical 0x00100000, as the manifest says. */
    static const uint32_t kLeaf[3] = {0x24020001u, 0x03E00008u, 0x00000000u};
    uint8_t* ram = memory_get_ram_ptr();
    uint8_t saved[sizeof kLeaf];
    std::memcpy(saved, ram + 0x100000u, sizeof saved);
    // The code must be in RAM before the manifest is written, since its checksum is taken from
    // these bytes. They stay until both loader passes are done, and the saved bytes then go back.
    std::memcpy(ram + 0x100000u, kLeaf, sizeof kLeaf);

    reset_loader();
    overlay_cache_configure(cache.path().c_str(), "SLUS-00001", 0x1234ABCDu);
    const fs::path gcc = overlay_cache_tier_dir(OVERLAY_TIER_RANK_GCC);
    std::error_code ec;
    fs::create_directories(gcc, ec);
    /* The ABI sweep's marker: the library, not one the loader could open, is
    ** not opened by the scan. */
    char abi[32];
    std::snprintf(abi, sizeof abi, ".abi_%08x.ok", OVERLAY_ABI_VERSION);
    write_file(gcc / abi, "", 0);
    write_file(gcc / "00100000_1234ABCD.so", "not a library", 13);
    char manifest[96];
    // The F line gives the entry and its checksum, the R line the range: C is hexadecimal 12, the
    // three words of kLeaf. Together they take 33 characters, well inside the buffer.
    const int n = std::snprintf(manifest, sizeof manifest, "F 80100000 %08X\nR 80100000 C\n",
                                crc32_compute(ram + 0x100000u, sizeof kLeaf));
    write_file(gcc / "00100000_1234ABCD.ranges", manifest, static_cast<std::size_t>(n));
    // Only this file carries the input; the others are fixed and agree with each other and with
    // RAM.
    write_file(gcc / "00100000_1234ABCD.resident", data, size);

    scan_cache_dir();
    load_bios_resident_shards();
    reset_loader();
    std::memcpy(ram + 0x100000u, saved, sizeof saved);
}

/* The text of the next u16-length field of the input. */
std::string field(const uint8_t* data, std::size_t size, std::size_t& at)
{
    // With fewer than two bytes left the field is empty and the position stays put.
    if (at + 2 > size)
        return {};
    // The length is little-endian and cut to what remains: 05 00 41 42 gives the two characters 41
    // 42, not five. The position therefore never passes size, and the caller's size - at cannot
    // wrap.
    const std::size_t n = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    std::string out(reinterpret_cast<const char*>(data + at + 2), n);
    at += 2 + n;
    return out;
}

void capture_store_input(const uint8_t* data, std::size_t size)
{
    // Ten fixed bytes come first: flags in byte 0, page choices in bytes 1 to 8, the dispatch mask
    // in byte 9. Two length-prefixed texts follow, and the rest is the log.
    if (size < 10)
        return;
    Folder store("capture");
    if (store.path().empty())
        return;
    static std::vector<uint8_t> ram = [] {
        std::vector<uint8_t> r(CAPTURE_RAM_BYTES);
        // The i >> 12 term makes neighbouring 4 KiB pages differ; i * 131 alone repeats every 256
        // bytes.
        for (std::size_t i = 0; i < r.size(); i++)
            r[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
        return r;
    }();
    static uint32_t exec[PSX_EXEC_PC_BITMAP_WORDS], dispatch[PSX_EXEC_PC_BITMAP_WORDS];
    // The bitmaps are static, so bits from the previous input must be cleared.
    std::memset(exec, 0, sizeof exec);
    std::memset(dispatch, 0, sizeof dispatch);
    uint32_t pages[PSX_PAGE_BITMAP_WORDS] = {};
    for (int i = 0; i < 8; i++) {
        // Odd turns add 256 to the byte, so a 5 in byte 2 chooses page 261 before the modulo.
        const uint32_t page = (data[1 + i] | static_cast<uint32_t>(i & 1) << 8) % CAPTURE_PAGES;
        const uint32_t word = page * (CAPTURE_PAGE_BYTES / 4) + data[1 + i] % (CAPTURE_PAGE_BYTES / 4);
        pages[page >> 5] |= 1u << (page & 31);
        exec[word >> 5] |= 1u << (word & 31);
        // A dispatched word is also marked executed, so dispatch stays a subset of exec.
        if (data[9] >> i & 1)
            dispatch[word >> 5] |= 1u << (word & 31);
    }
    std::size_t at = 10;
    // The declarators are evaluated left to right, so existing takes the first field and stored
    // the second.
    const std::string existing = field(data, size, at), stored = field(data, size, at);
    const std::string log(reinterpret_cast<const char*>(data + at), size - at);

    overlay_capture_reset();
    const fs::path capture = store.path() / "overlay_captures.json";
    const fs::path persist = store.path() / "immutable";
    if (data[0] & 2)
        fs::create_directories(persist);
    overlay_capture_set_path(capture.c_str());
    const bool history = data[0] & 1;
    overlay_capture_configure_history(history, data[0] & 2 ? persist.c_str() : nullptr, "SLUS-00001");
    /* A first commit tells the capture's stored name; then the store is
    ** made to hold what the input says, and the capture commits again. */
    const uint64_t signature = capture_write_and_commit(pages, exec, dispatch, ram.data(), "probe", 1);
    write_file(capture, existing.data(), existing.size());
    // A zero signature gives no file name to overwrite, so the stored text is then left out.
    if (signature && (data[0] & 4)) {
        char name[40];
        std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(signature));
        write_file(fs::path(capture.string() + ".d") / name, stored.data(), stored.size());
    }
    write_file(store.path() / "overlay_captures.addendum.jsonl", log.data(), log.size());
    overlay_capture_configure_history(history, data[0] & 2 ? persist.c_str() : nullptr, "SLUS-00001");
    // Pages, bitmaps and RAM are those of the probe commit, so this one meets the same capture
    // with the store's files replaced.
    capture_write_and_commit(pages, exec, dispatch, ram.data(), "fuzz", 2);
    capture_file_signature(capture.c_str());
    overlay_capture_reset();
}

} // namespace dispatch_fuzz

void dispatch_fuzz_psx_exe_input(const uint8_t* data, std::size_t size)
{
    std::string error;
    std::optional<Korvane::PS1Executable> exe =
        Korvane::PS1ExeParser::parse_buffer(std::vector<uint8_t>(data, data + size), error);
    if (!fuzz_scratch::dir().empty()) {
        // The file path has its own error text, so the buffer parser's message is kept apart. Only
        // acceptance is compared, not the parsed contents.
        std::string file_error;
        const std::optional<Korvane::PS1Executable> from_file =
            Korvane::PS1ExeParser::parse_file(fuzz_scratch::write("game.exe", data, size).string(), file_error);
        /* Both paths judge the same bytes alike. */
        if (from_file.has_value() != exe.has_value())
            std::abort();
    }
    if (!exe)
        return;
    // The verdict is not used: the steps below also run on a header that parses but fails
    // validation.
    exe->validate(error);
    const uint32_t text_bytes = exe->header.text_size();
    Korvane::decode_analysis_guard_bytes(exe->header, text_bytes);
    // The bounds cover zero, an unaligned size, the exact text, both page roundings, one word past
    // the end and 2 MiB. A text of 0x1801 bytes rounds to 0x1000 and 0x2000.
    for (uint32_t n : {0u, 3u, text_bytes, text_bytes & ~4095u, (text_bytes + 4095u) & ~4095u, text_bytes + 4u,
                       0x200000u}) {
        // Each bound starts from a fresh copy, so an earlier cut does not shape the next.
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
        // The two calls that read guest RAM depend on this check; the delay-slot check below also
        // gets the ranges that fail it.
        if (man_structurally_valid(&fn)) {
            overlay_manifest_ram_crc(&fn);
            overlay_manifest_matches_ram(&fn);
        }
        ranges_delay_slots_hashed(fn.range_start, fn.range_length, fn.range_count);
    }
    // The caller owns the array. A null result skips the loop, and free accepts it.
    std::free(functions);
}

void dispatch_fuzz_resident_input(const uint8_t* data, std::size_t size)
{
    dispatch_fuzz::resident_input(data, size);
}

void dispatch_fuzz_capture_store_input(const uint8_t* data, std::size_t size)
{
    dispatch_fuzz::capture_store_input(data, size);
}
