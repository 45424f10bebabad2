// Shared helpers of the native overlay tests: a private temporary cache,
// fixture libraries compiled with the host C compiler, manifests and guest
// RAM contents.
#ifndef KORVANE_TESTS_DISPATCH_OVERLAY_FIXTURE_H
#define KORVANE_TESTS_DISPATCH_OVERLAY_FIXTURE_H

#include "core/checksum.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace overlay_test {

namespace fs = std::filesystem;

// What a fixture library exports.
struct LibrarySpec {
    uint32_t abi = OVERLAY_ABI_VERSION;
    std::vector<uint32_t> entries;  // KSEG0 entries; func_XXXXXXXX each sets gpr[2] = marker
    uint32_t marker = 1;
    bool has_pair = false;
    uint64_t pair_id = 0;
    bool has_init = true;
    int init_result = 0;
    bool has_flush = true;
    uint32_t missing_entry = 0;  // entry whose export is left out
    // Statements of every func_ on `uint32_t *cpu` (the CPUState's words:
    // cpu[r] is GPR r, cpu[32] the transfer PC); empty: cpu[2] = marker.
    std::string body;
};

inline std::string library_source(const LibrarySpec &spec)
{
    std::string src = "#include <stdint.h>\n";
    src += "static const void *g_table;\n";
    src += "const void *fixture_table(void) { return g_table; }\n";
    src += "uint32_t overlay_abi(void) { return " + std::to_string(spec.abi) + "u; }\n";
    if (spec.has_pair)
        src += "uint64_t overlay_pair_id(void) { return " + std::to_string(spec.pair_id) + "ull; }\n";
    if (spec.has_init)
        src += "int overlay_init(const void *t) { g_table = t; return " + std::to_string(spec.init_result) + "; }\n";
    if (spec.has_flush)
        src += "void overlay_flush_cycles(void) {}\n";
    for (uint32_t e : spec.entries) {
        if (e == spec.missing_entry)
            continue;
        char line[160];
        if (spec.body.empty())
            std::snprintf(line, sizeof line, "void func_%08X(uint32_t *cpu) { cpu[2] = %uu; }\n", e, spec.marker);
        else
            std::snprintf(line, sizeof line, "void func_%08X(uint32_t *cpu) { %s }\n", e, spec.body.c_str());
        src += line;
    }
    return src;
}

inline void write_text(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compiles the library into path; fails the test when the compiler fails.
inline void build_library(const fs::path &path, const LibrarySpec &spec)
{
    const fs::path src = path.string() + ".c";
    write_text(src, library_source(spec));
    const std::string cmd = std::string(KORVANE_HOST_CC) + " -shared -fPIC -O0 -o '" + path.string() + "' '" +
                            src.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove(src);
}

// A library and its manifest written into folder; returns the library's path.
inline fs::path write_library(const fs::path &folder, const std::string &name, const LibrarySpec &spec,
                              const std::string &manifest)
{
    const fs::path lib = folder / name;
    build_library(lib, spec);
    write_text(folder / (name.substr(0, name.size() - 3) + ".ranges"), manifest);
    return lib;
}

// A library written into folder as above and loaded; the loader is then
// active (what a lazy load would leave).
inline void load_library(const fs::path &folder, const std::string &name, const LibrarySpec &spec,
                         const std::string &manifest)
{
    const fs::path lib = write_library(folder, name, spec, manifest);
    ASSERT_GT(load_one_dll(lib.c_str(), nullptr), 0) << overlay_loader_last_msg();
    overlay_loader_mark_active();
}

// A folder of its own under /tmp (mode 0700, so the loader trusts it),
// removed with everything in it.
struct PrivateFolder {
    fs::path path;
    PrivateFolder()
    {
        char tmpl[] = "/tmp/korvane_overlay_XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// One manifest function: entry and ranges in the form written to the file.
struct ManifestFn {
    uint32_t entry;
    uint32_t crc;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

inline std::string manifest_text(const std::vector<ManifestFn> &fns, const std::string &extra = "")
{
    std::string text = extra;
    char line[96];
    for (const ManifestFn &f : fns) {
        std::snprintf(line, sizeof line, "F %08X %08X\n", f.entry, f.crc);
        text += line;
        for (auto [start, length] : f.ranges) {
            std::snprintf(line, sizeof line, "R %08X %X\n", start, length);
            text += line;
        }
    }
    return text;
}

inline void put_ram_words(uint32_t physical, const std::vector<uint32_t> &words)
{
    std::memcpy(memory_get_ram_ptr() + physical, words.data(), words.size() * 4);
}

inline uint32_t ram_crc(uint32_t physical, uint32_t length_bytes)
{
    return crc32_compute(memory_get_ram_ptr() + physical, length_bytes);
}

// addiu v0, zero, 1; jr ra; nop: a leaf whose branch delay slot is covered.
inline const std::vector<uint32_t> &leaf_words()
{
    static const std::vector<uint32_t> w = {0x24020001u, 0x03E00008u, 0x00000000u};
    return w;
}

// Resets every loader table; owns a private temporary folder with a cache
// root inside it.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_floor = g_overlay_region_floor;
        reset_loader();
        char tmpl[] = "/tmp/korvane_overlay_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        root = tmp / "cache";
        fs::create_directories(root);
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
    }
    void TearDown() override
    {
        reset_loader();
        g_overlay_region_floor = saved_floor;
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        std::error_code ec;
        fs::permissions(tmp, fs::perms::owner_all, ec);
        fs::remove_all(tmp, ec);
    }
    static void reset_loader()
    {
        overlay_cache_reset();
        overlay_library_reset();
        overlay_service_reset();
        dirty_ram_reset_for_boot();
        g_overlay_last_crc = 0;
        g_overlay_region_floor = 0;
    }
    // Configures the cache for game id and hash and creates both tier folders.
    void configure(const char *game_id = "SLUS-00001", uint32_t hash = 0x1234ABCDu)
    {
        overlay_cache_configure(root.c_str(), game_id, hash);
        gcc = overlay_cache_tier_dir(OVERLAY_TIER_RANK_GCC);
        tcc = overlay_cache_tier_dir(OVERLAY_TIER_RANK_TCC);
        fs::create_directories(gcc);
        fs::create_directories(tcc);
    }
    // A library and its manifest in folder.
    fs::path add_library(const fs::path &folder, const std::string &name, const LibrarySpec &spec,
                         const std::string &manifest)
    {
        return write_library(folder, name, spec, manifest);
    }
    // The leaf at physical 0x00100000 and a library for it.
    fs::path add_leaf_library(const fs::path &folder, const std::string &name, uint32_t abi = OVERLAY_ABI_VERSION,
                              uint32_t marker = 1)
    {
        put_ram_words(0x100000u, leaf_words());
        LibrarySpec spec;
        spec.abi = abi;
        spec.entries = {0x80100000u};
        spec.marker = marker;
        return add_library(folder, name, spec,
                           manifest_text({{0x80100000u, ram_crc(0x100000u, 12), {{0x80100000u, 12}}}}));
    }

    fs::path tmp, root, gcc, tcc;
    uint32_t saved_floor = 0;
};

// The leaf function the overlay tests load: native code above the overlay floor.
constexpr uint32_t LEAF = 0x80100000u;

// A library for a leaf function at `entry` that runs body (C, with `cpu` the
// CPUState and `table` the service table).
inline std::string leaf_source(const std::string &body, uint32_t entry = LEAF)
{
    char fn[64];
    std::snprintf(fn, sizeof fn, "func_%08X", entry);
    return "#include \"dispatch/guest_interface.h\"\n"
           "static void *const *table;\n"
           "uint32_t overlay_abi(void) { return " +
           std::to_string(OVERLAY_ABI_VERSION) +
           "u; }\n"
           "int overlay_init(const void *t) { table = (void *const *)t; return 0; }\n"
           "void overlay_flush_cycles(void) {}\n"
           "void " +
           fn + "(CPUState *cpu) { " + body + " }\n";
}

}  // namespace overlay_test

#endif
