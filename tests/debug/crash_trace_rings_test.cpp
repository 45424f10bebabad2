// crash_trace_rings_test.cpp: the unknown-dispatch and BIOS-call rings with
// their distinct tables, the crash report's readers and the hooks that
// record something. The rings have no reset (nothing clears them), so each
// test reads them relative to where it found them, and a test that fills a
// table does so in a child process.
#include "debug/crash_trace_rings.h"
#include "debug/gpu_trace_hooks.h"
#include "debug/hooks.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The distinct-table count of one physical address (0 when it is not held).
uint64_t unknown_count_of(uint32_t physical)
{
    for (uint32_t slot = 0; slot < CRASH_TRACE_UNKNOWN_UNIQUE; slot++) {
        uint32_t p = 0;
        uint64_t count = 0;
        if (crash_trace_unknown_unique_get(slot, &p, &count) && p == physical)
            return count;
    }
    return 0;
}

TEST(UnknownDispatchRing, RecordsEachDispatchWithItsRegistersAndFrame)
{
    const uint64_t seq = crash_trace_unknown_seq_get();
    const uint64_t saved_frame = s_frame_count;
    s_frame_count = 0x100000007ull; // the record keeps the low 32 bits
    psx_unknown_dispatch_record(0x80A10000, 0x00A10000, 0x80010010, 0x11, 0x22);
    s_frame_count = saved_frame;
    EXPECT_EQ(crash_trace_unknown_seq_get(), seq + 1);
    PsxUnknownDispatchRecord r;
    ASSERT_EQ(crash_trace_unknown_get(seq, &r), 1);
    EXPECT_EQ(r.seq, seq);
    EXPECT_EQ(r.address, 0x80A10000u);
    EXPECT_EQ(r.phys, 0x00A10000u);
    EXPECT_EQ(r.ra, 0x80010010u);
    EXPECT_EQ(r.a0, 0x11u);
    EXPECT_EQ(r.a1, 0x22u);
    EXPECT_EQ(r.frame, 7u);
    EXPECT_EQ(crash_trace_unknown_get(seq, nullptr), 0);
}

TEST(UnknownDispatchRing, TheRingWrapsWhileTheCounterAndTheAddressCountGoOn)
{
    const uint64_t start = crash_trace_unknown_seq_get();
    const uint32_t unique = crash_trace_unknown_unique_count();
    const uint32_t phys = 0x00A20000;
    const uint64_t before = unknown_count_of(phys);
    for (uint32_t i = 0; i <= CRASH_TRACE_UNKNOWN_RING; i++) // 65,537 dispatches
        psx_unknown_dispatch_record(0x80000000u | phys, phys, i, 0, 0);
    EXPECT_EQ(crash_trace_unknown_seq_get(), start + CRASH_TRACE_UNKNOWN_RING + 1);
    PsxUnknownDispatchRecord r;
    crash_trace_unknown_get(start, &r); // the first record's slot now holds the 65,537th
    EXPECT_EQ(r.seq, start + CRASH_TRACE_UNKNOWN_RING);
    EXPECT_EQ(r.ra, CRASH_TRACE_UNKNOWN_RING);
    EXPECT_EQ(unknown_count_of(phys), before + CRASH_TRACE_UNKNOWN_RING + 1);
    EXPECT_EQ(crash_trace_unknown_unique_count(), unique + (before == 0 ? 1u : 0u));
}

TEST(UnknownDispatchRing, AFullDistinctTableCountsNoNewAddress)
{
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; crash_trace_unknown_unique_count() < CRASH_TRACE_UNKNOWN_UNIQUE; i++)
                psx_unknown_dispatch_record(0x80000000u, 0x00400000u + i * 4, 0, 0, 0);
            const uint64_t seq = crash_trace_unknown_seq_get();
            psx_unknown_dispatch_record(0x80000000u, 0x01F00000u, 0, 0, 0);
            const bool ok = crash_trace_unknown_unique_count() == CRASH_TRACE_UNKNOWN_UNIQUE &&
                            unknown_count_of(0x01F00000u) == 0 && crash_trace_unknown_seq_get() == seq + 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BiosCallRing, RecordsCallsWithTheirContextAndCountsDistinctPairs)
{
    const uint64_t seq = crash_trace_bioscall_seq_get();
    const uint32_t unique = crash_trace_bioscall_unique_count();
    const uint32_t saved_func = g_debug_current_func_addr;
    g_debug_current_func_addr = 0x80055550;
    psx_bioscall_record(0xB0, 0x3F7, 0xBFC00B00, 1, 2, 3, 4, 0x80010020);
    psx_bioscall_record(0xB0, 0x3F7, 0xBFC00B00, 5, 6, 7, 8, 0x80010020);
    psx_bioscall_record(0xC0, 0x3F7, 0xBFC00C00, 0, 0, 0, 0, 0);
    g_debug_current_func_addr = saved_func;
    EXPECT_EQ(crash_trace_bioscall_seq_get(), seq + 3);
    PsxBiosCallRecord r;
    crash_trace_bioscall_get(seq + 1, &r);
    EXPECT_EQ(r.seq, seq + 1);
    EXPECT_EQ(r.table, 0xB0u);
    EXPECT_EQ(r.index, 0x3F7u);
    EXPECT_EQ(r.func, 0xBFC00B00u);
    EXPECT_EQ(r.a0, 5u);
    EXPECT_EQ(r.a3, 8u);
    EXPECT_EQ(r.ra, 0x80010020u);
    EXPECT_EQ(r.current_func, 0x80055550u);
    EXPECT_EQ(r.in_exc, 0);

    // 0x3F7 in table B0 and in table C0 are two entries; B0's count is 2
    // (or more, when an earlier test made the same call).
    uint64_t b0 = 0, c0 = 0;
    for (uint32_t slot = 0; slot < CRASH_TRACE_BIOSCALL_UNIQUE; slot++) {
        uint32_t table = 0, index = 0;
        uint64_t count = 0;
        if (!crash_trace_bioscall_unique_get(slot, &table, &index, &count) || index != 0x3F7)
            continue;
        (table == 0xB0 ? b0 : c0) = count;
    }
    EXPECT_GE(b0, 2u);
    EXPECT_GE(c0, 1u);
    EXPECT_LE(crash_trace_bioscall_unique_count(), unique + 2);
}

TEST(CrashTraceReaders, TheDispatchRingIsEmpty)
{
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
    EXPECT_EQ(crash_trace_dispatch_ring_get(0), 0u);
    EXPECT_EQ(crash_trace_dispatch_ring_get(12345), 0u);
}

TEST(CeProfileJson, WritesTheFixedTextOrNothingWithoutRoom)
{
    const std::string want = "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
                             "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    char buf[512];
    EXPECT_EQ(ce_profile_json(buf, sizeof buf), (int)want.size());
    EXPECT_EQ(std::string(buf), want);
    char small[10];
    EXPECT_EQ(ce_profile_json(small, sizeof small), 9); // the length actually in the buffer
    EXPECT_EQ(std::string(small), want.substr(0, 9));
    EXPECT_EQ(ce_profile_json(nullptr, 10), 0);
}

TEST(DebugGuestRegisters, ReadTheRegisteredContextOrZero)
{
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_guest_ra(), 0u);
    EXPECT_EQ(debug_guest_sp(), 0u);
    CPUState cpu{};
    cpu.gpr[31] = 0x80012345;
    cpu.gpr[29] = 0x801FFF00;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_guest_ra(), 0x80012345u);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    debug_server_set_cpu(nullptr);
}

TEST(DebugHooks, CallEntryNotesTheFunctionTheSamplerReads)
{
    const uint32_t saved = __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED);
    debug_server_log_call_entry_fn(0x80033330);
    EXPECT_EQ(__atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED), 0x80033330u);
    debug_server_log_call_entry_fn(saved);
}

TEST(DebugHooks, FmvQuietNeedsItsSwitch)
{
    // The switch is read once per process: each case in a child of its own.
    EXPECT_EXIT(
        {
            ScopedEnv env("PSX_DEBUG_FMV_QUIET", nullptr);
            debug_server_set_fmv_quiet(1);
            const int on = debug_server_fmv_quiet();
            debug_server_set_fmv_quiet(0);
            std::exit(on == 1 && debug_server_fmv_quiet() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ScopedEnv env("PSX_DEBUG_FMV_QUIET", "0");
            debug_server_set_fmv_quiet(1);
            std::exit(debug_server_fmv_quiet() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(debug_server_fmv_quiet(), 0); // nothing sets it in this process
}

} // namespace
