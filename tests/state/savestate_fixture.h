// savestate_fixture.h: a machine (state_fixture.h) with savestates and
// rewind around it: a temporary saves folder, fake core services that
// record the post-load order, a long-jumping resume and an injected clock,
// and file helpers. TearDown leaves no savestate, rewind, menu or service
// state behind and removes the folder.
#ifndef KORVANE_TESTS_STATE_SAVESTATE_FIXTURE_H
#define KORVANE_TESTS_STATE_SAVESTATE_FIXTURE_H

#include "state_files.h"
#include "state_fixture.h"

#include "core/checksum.h"
#include "core/scheduler.h"
#include "dispatch/interp_decoded.h"
#include "gpu/gpu.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_services.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The guest PC the tests save and resume at.
constexpr uint32_t kPc = 0x80012340u;

// The fake side of the core, the frontend and the clock; reset per test.
struct FakeServices {
    uint32_t site = 0, pump_pc = 0, compiled = 0, last = 0, sticky = 0;
    int safe = 1;
    int hle = 1;
    int netplay = 0, host = 0;
    int64_t now_ms = 1000;
    std::vector<std::string> calls;  // post-load calls and notifications, in order
    std::vector<std::string> osd;    // on-screen texts with their duration
    uint32_t resumed_pc = 0;
    std::jmp_buf *resume_jump = nullptr; // where resume_at long-jumps

    static FakeServices &get()
    {
        static FakeServices fake;
        return fake;
    }
    static SavestateServices table()
    {
        SavestateServices t{};
        t.pump_site = [] { return get().site; };
        t.pump_pc = [] { return get().pump_pc; };
        t.safe_at = [](uint32_t) { return get().safe; };
        t.compiled_resume_pc = [] { return get().compiled; };
        t.last_check_pc = [] { return get().last; };
        t.sticky_pc = [] { return get().sticky; };
        t.hle_scheduler_enabled = [] { return get().hle; };
        t.cycles_resync = [](CPUState *) { get().calls.push_back("cycles_resync"); };
        t.interrupts_resync = [] { get().calls.push_back("interrupts_resync"); };
        t.cdrom_accelerate = [] {
            get().calls.push_back("cdrom_accelerate");
            return 1;
        };
        t.frontend_loaded = [] { get().calls.push_back("frontend_loaded"); };
        t.notify = [](int op, int slot, int ok) {
            get().calls.push_back("notify " + std::to_string(op) + " " + std::to_string(slot) + " " +
                                  std::to_string(ok));
        };
        t.resume_at = [](uint32_t pc) {
            get().calls.push_back("resume_at");
            get().resumed_pc = pc;
            if (get().resume_jump)
                std::longjmp(*get().resume_jump, 1);
        };
        t.mono_ms = [] { return get().now_ms; };
        t.osd_push = [](const char *text, int ms) { get().osd.push_back(std::string(text) + " " + std::to_string(ms)); };
        t.netplay_active = [] { return get().netplay; };
        t.netplay_is_host = [] { return get().host; };
        return t;
    }
};

class SavestateTest : public MachineState {
protected:
    void SetUp() override
    {
        MachineState::SetUp();
        FakeServices::get() = FakeServices{};
        table_ = FakeServices::table();
        savestate_set_services(&table_);
        std::string tmpl = (fs::temp_directory_path() / "korvane_slots_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        memory_install_accessors(&cpu);
    }
    void TearDown() override
    {
        savestate_reset();
        psx_rewind_shutdown();
        psx_savestate_menu_set_state(0, 0);
        psx_savestate_menu_note_slots_changed();
        savestate_set_services(nullptr);
        psx_scheduler_reset_switches();
        for (const char *v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"})
            unsetenv(v);
        std::error_code ec;
        fs::remove_all(root_, ec);
        // A guest run points the core at this test's context record.
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        interp_decoded_reset();
        MachineState::TearDown();
    }

    void configure(const char *token = "scph1001", uint32_t openbios = 0)
    {
        savestate_configure(root_.c_str(), kBios, kEntry, token, openbios);
    }
    fs::path slot_path(int slot)
    {
        char path[1024];
        EXPECT_EQ(savestate_slot_path(slot, path, sizeof path), 1);
        return path;
    }
    fs::path thumb_path(int slot)
    {
        fs::path p = slot_path(slot);
        return p.replace_extension(".thumb");
    }

    // The poll; returns 1 with the PC when it resumed the guest (long jump).
    int poll(uint32_t hint, uint32_t *resumed = nullptr)
    {
        std::jmp_buf jump;
        FakeServices::get().resume_jump = &jump;
        if (setjmp(jump) != 0) {
            FakeServices::get().resume_jump = nullptr;
            if (resumed)
                *resumed = FakeServices::get().resumed_pc;
            return 1;
        }
        savestate_poll(&cpu, hint);
        FakeServices::get().resume_jump = nullptr;
        return 0;
    }
    int rewind_poll(uint32_t hint)
    {
        std::jmp_buf jump;
        FakeServices::get().resume_jump = &jump;
        if (setjmp(jump) != 0) {
            FakeServices::get().resume_jump = nullptr;
            return 1;
        }
        psx_rewind_poll(&cpu, hint);
        FakeServices::get().resume_jump = nullptr;
        return 0;
    }

    std::string status()
    {
        char buffer[256];
        savestate_status_json(buffer, sizeof buffer);
        return buffer;
    }

    // A 320 x 240 15-bit display at VRAM (0, 0), switched on or off.
    static void show_display(bool on)
    {
        gpu_write_gp1(0x08000001u);          // 320 wide, 240 lines, NTSC, 15-bit
        gpu_write_gp1(0x05000000u);          // display start (0, 0)
        gpu_write_gp1(0x06000000u | (0x260u + 320u * 8u) << 12 | 0x260u); // horizontal range
        gpu_write_gp1(0x07000000u | (0x10u + 240u) << 10 | 0x10u);       // vertical range
        gpu_write_gp1(on ? 0x03000000u : 0x03000001u);
    }

    FakeServices &fake() { return FakeServices::get(); }

    SavestateServices table_{};
    fs::path root_;
};

#endif
