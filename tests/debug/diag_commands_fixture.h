// diag_commands_fixture.h: the command fixture with a writable-state folder
// of the test's own (so files commands write land in <state>/debug), guest
// code put into RAM for the interpreter on main, and every diagnostic state
// these commands touch back at its start value afterwards.
#ifndef KORVANE_TESTS_DEBUG_DIAG_COMMANDS_FIXTURE_H
#define KORVANE_TESTS_DEBUG_DIAG_COMMANDS_FIXTURE_H

#include "core/icache.h"
#include "debug/cycle_watch.h"
#include "debug/debug_output_path.h"
#include "debug/dirty_ram_watch.h"
#include "debug_commands_fixture.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/fntrace.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/xprobe.h"
#include "fake_clocks.h"
#include "reply_fields.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

// Each (key, value): the first value of that key in the reply.
inline void expect_members(const std::string &reply,
                           std::initializer_list<std::pair<const char *, const char *>> members)
{
    for (const auto &m : members)
        EXPECT_EQ(reply_value(reply, m.first), m.second) << m.first << " in " << reply;
}

// Code the dirty-RAM commands see as loaded at run time, and game text.
constexpr uint32_t DIRTY_CODE = 0x80100000u; // above the overlay floor
constexpr uint32_t CLEAN_CODE = 0x80050000u; // game text area, not dirty

class DiagCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_diag_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        state_ = root_ / "state";
        std::filesystem::create_directories(state_);
        debug_output_set_state_dir(state_.c_str());
        reset_state();
        FakeClocks::boot();
        psx_icache_reset();
        cpu_ = fresh_cpu();
        memory_install_accessors(&cpu_);
        cpu_.gpr[29] = 0x801FFF00u;
        debug_server_set_cpu(&cpu_);
    }
    void TearDown() override
    {
        reset_state();
        FakeClocks::uninstall();
        debug_output_set_state_dir(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        DebugCommands::TearDown();
    }

    static void reset_state()
    {
        dirty_ram_watch_reset();
        cycle_watch_clear();
        callret_reset();
        fntrace_reset();
        dirty_ram_dispatch_reset();
        dirty_ram_reset_for_boot();
        g_psx_call_bail = 0;
    }

    void put_code(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }

    std::filesystem::path debug_dir() const { return state_ / "debug"; }

    static std::string read_file(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path root_, state_;
    CPUState cpu_{};
};

#endif
