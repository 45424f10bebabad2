// Shared set-up of the overlay capture tests: a booted machine, clean
// evidence bitmaps, a private temporary folder, and capture made active the
// way the running system does it (game started, then one DMA block).
#ifndef KORVANE_TESTS_DISPATCH_OVERLAY_CAPTURE_FIXTURE_H
#define KORVANE_TESTS_DISPATCH_OVERLAY_CAPTURE_FIXTURE_H

#include "core/icache.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dma_dirty_hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/interpreter.h"
#include "dispatch/overlay_capture.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Gives each test a freshly booted machine, an empty temporary folder and helpers to make and
// inspect capture evidence. SetUp saves the process-wide counters and the overlay floor that tests
// may change, and TearDown puts them back after resetting capture and tracing, so no test sees
// another's state. A test normally calls activate first, then run_code, which sets evidence bits
// by really interpreting instructions. The set_ helpers write the bitmaps directly when no code
// needs to run, and the _bit readers check what a capture left set.
class OverlayCaptureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        dirty_ram_reset_for_boot();
        saved_floor = g_overlay_region_floor;
        saved_frames = s_frame_count;
        saved_insns = g_dirty_ram_insns_run;
        saved_dispatches = g_dirty_window_dispatches;
        g_dirty_ram_insns_run = g_dirty_window_dispatches = 0;
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // string literal. If it fails, the fatal assertion skips the test body, but TearDown still
        // runs.
        char pattern[] = "/tmp/korvane_capture_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        overlay_autocapture_reset();
        overlay_capture_reset();
        fntrace_reset();
        dirty_ram_reset_for_boot();
        g_overlay_region_floor = saved_floor;
        s_frame_count = saved_frames;
        g_dirty_ram_insns_run = saved_insns;
        g_dirty_window_dispatches = saved_dispatches;
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        FakeClocks::uninstall();
    }

    std::string capture_file() const { return (dir / "overlay_captures.json").string(); }

    // Enabled and active: the game has started and one DMA block arrived.
    void activate(const std::string &path)
    {
        // A fatal assertion in a helper returns only from the helper; the test that called it
        // carries on.
        ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_mark_game_started(&cpu);
        const uint8_t block[4] = {1, 2, 3, 4};
        // This block stays recorded, so overlay_capture_count() already includes it when a test
        // adds its own blocks.
        overlay_capture_on_dma(0x80150000u, sizeof block, block);
        ASSERT_TRUE(overlay_capture_is_active());
    }

    // Interprets straight-line code at address, one instruction per word.
    void run_code(uint32_t address, std::initializer_list<uint32_t> words)
    {
        uint32_t pc = address;
        for (uint32_t w : words) {
            psx_write_word(pc, w);
            pc += 4;
        }
        // The next address is discarded and pc advances by 4 regardless, so a branch among the
        // words would not be followed.
        uint32_t next = 0;
        for (pc = address; pc < address + 4 * words.size(); pc += 4)
            exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next);
    }

    static bool exec_bit(uint32_t address)
    {
        // The mask drops the segment bits and the byte offset. Each bitmap word covers 32
        // instructions, or 128 bytes: 0x80100004 gives p = 0x100004, word 0x2000, bit 1.
        uint32_t p = address & 0x1FFFFCu;
        return (g_dirty_ram_exec_pc_bitmap[p >> 7] >> ((p >> 2) & 31u)) & 1u;
    }
    static bool dispatch_bit(uint32_t address)
    {
        uint32_t p = address & 0x1FFFFCu;
        return (g_dirty_ram_dispatch_pc_bitmap[p >> 7] >> ((p >> 2) & 31u)) & 1u;
    }
    static void set_dispatch_bit(uint32_t address)
    {
        uint32_t p = address & 0x1FFFFCu;
        g_dirty_ram_dispatch_pc_bitmap[p >> 7] |= 1u << ((p >> 2) & 31u);
    }
    static void set_exec_bit(uint32_t address)
    {
        uint32_t p = address & 0x1FFFFCu;
        g_dirty_ram_exec_pc_bitmap[p >> 7] |= 1u << ((p >> 2) & 31u);
        // The page bitmap must agree with the word bitmap, so the page is marked too: 0x80097FFC
        // marks page 0x97.
        dirty_ram_exec_page_set(p >> 12);
    }
    // Takes a page number, not an address: page 0x100 is bit 0 of word 8.
    static bool page_bit(uint32_t page) { return (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31u)) & 1u; }

    static std::string read_file(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::vector<std::string> lines_of(const std::string &text)
    {
        std::vector<std::string> out;
        std::stringstream ss(text);
        // getline drops the newline, and a final newline adds no empty line, so the line count
        // equals the number of terminated lines.
        for (std::string line; std::getline(ss, line);)
            out.push_back(line);
        return out;
    }
    std::vector<std::filesystem::path> files_in(const std::filesystem::path &folder) const
    {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        // With the error_code, a missing folder gives an empty list instead of an exception. The
        // order of entries is unspecified.
        for (const auto &e : std::filesystem::directory_iterator(folder, ec))
            out.push_back(e.path());
        return out;
    }

    CPUState cpu{};
    std::filesystem::path dir;
    uint32_t saved_floor = 0;
    uint64_t saved_frames = 0, saved_insns = 0, saved_dispatches = 0;
};

#endif
