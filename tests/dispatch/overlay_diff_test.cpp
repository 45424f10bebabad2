// The native-versus-interpreter shadow comparison: passes, divergences and
// the records and dumps they leave.
#include "overlay_fixture.h"

#include "dispatch/overlay_control.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_shadow_diff.h"
#include "dispatch/overlay_stats.h"
#include "tools/guest_runner.h"

using namespace overlay_test;

namespace {

// Compiles small native versions of a guest leaf and dispatches them with shadow comparison on,
// where the interpreter's result is the one that stands. SetUp loads a guest program and puts the
// leaf's words in RAM, load_leaf builds and registers a library and turns comparison on, and
// call_leaf makes one dispatch. The guest leaf sets v0 to 1, so a native body that writes 1 passes
// and one that writes 3 diverges. The tests then read the summary, the candidate's fields and the
// records.
constexpr uint32_t LEAF_RETURN = 0x80100100u; // where the leaf returns to
// The leaf's cache-line fetch and three cycles, charged through the service
// table as generated code does.
#define CHARGE                                                                                             \
    "((void (*)(CPUState *, uint32_t))table[21])(cpu, 0x80100000u); ((void (*)(uint32_t))table[3])(3u); "

class OverlayDiffTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        configure();
        overlay_service_table_fill();
        GuestExe exe;
        std::string error;
        ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_OVERLAY_CALL_EXE, exe, error)) << error;
        guest_exe_load(cpu, exe);
        // The words must be in RAM before load_leaf runs, because the manifest takes its CRC from
        // them.
        put_ram_words(0x100000u, leaf_words());
    }
    void TearDown() override
    {
        overlay_shadow_reset();
        overlay_dispatch_reset();
        OverlayTest::TearDown();
    }
    void load_leaf(const std::string &body)
    {
        const fs::path lib = gcc / "00100000_00000001.so";
        write_text(lib.string() + ".c", leaf_source(body));
        const std::string cmd = std::string(KORVANE_HOST_CC) + " -shared -fPIC -O0 -I'" KORVANE_SOURCE_DIR "' -o '" +
                                lib.string() + "' '" + lib.string() + ".c'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // The 12 bytes are the leaf's three words. The manifest is written before the load so that
        // the library can be registered with its entry, range and CRC.
        write_text(gcc / "00100000_00000001.ranges",
                   manifest_text({{LEAF, ram_crc(0x100000u, 12), {{LEAF, 12}}}}));
        ASSERT_GT(load_one_dll(lib.c_str(), nullptr), 0) << overlay_loader_last_msg();
        overlay_loader_mark_active();
        overlay_loader_set_diff_mode(1);
    }
    // One call of the leaf as the dispatch makes it; v0 afterwards.
    uint32_t call_leaf()
    {
        // Clearing v0 proves that the value returned comes from this call. The return address is
        // set again because both the guest leaf and the native body jump through it.
        cpu.gpr[2] = 0;
        cpu.gpr[31] = LEAF_RETURN;
        cpu.pc = 0;
        EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 1);
        return cpu.gpr[2];
    }
    std::string dump()
    {
        char buf[8192];
        overlay_loader_dump_shadow(buf, sizeof buf);
        return buf;
    }
    // The state is shared by the tests of this class, so SetUp loads the guest program into it
    // again for each one.
    static CPUState cpu;
};

CPUState OverlayDiffTest::cpu;

TEST_F(OverlayDiffTest, ACorrectFunctionPassesThirtyTwoComparisonsThenRunsNatively)
{
    load_leaf(CHARGE "cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31];");
    // Of the 40 calls, 32 are compared and the remaining 8 run natively without comparison, which
    // the counters below confirm.
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(call_leaf(), 1u) << i << " " << dump();
    uint64_t calls = 0, divergences = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
    EXPECT_EQ(calls, 32u) << dump();
    EXPECT_EQ(divergences, 0u) << dump();
    EXPECT_EQ(overlay_candidate(0)->diff_passes, 32u);
    EXPECT_EQ(overlay_dispatch_stats()->native, 8u);
}

TEST_F(OverlayDiffTest, AWrongRegisterDivergesAndTheFunctionIsInterpretedAfterwards)
{
    load_leaf(CHARGE "cpu->gpr[2] = 3; cpu->pc = cpu->gpr[31];");
    EXPECT_EQ(call_leaf(), 1u) << "the interpreted result stands";
    uint64_t calls = 0, divergences = 0;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, &first);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divergences, 1u);
    EXPECT_EQ(first, LEAF);
    ASSERT_EQ(overlay_shadow_record_count(), 1);
    const OverlayShadowRecord *r = overlay_shadow_record(0);
    // The record names register 2, v0: the native body wrote 3 while the guest's addiu gave 1.
    EXPECT_EQ(r->kind, 2);
    EXPECT_EQ(r->index, 2);
    EXPECT_EQ(r->reg_native, 3u);
    EXPECT_EQ(r->reg_interp, 1u);
    // A divergence sets this flag, and the dispatch then leaves the function to the interpreter
    // whatever the diff mode is.
    EXPECT_EQ(overlay_candidate(0)->device_touch, 1u);
    EXPECT_EQ(overlay_candidate(0)->diff_passes, 0u);

    // call_leaf cannot be used here, since it expects the dispatch to return 1.
    cpu.gpr[31] = LEAF_RETURN;
    cpu.pc = 0;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0) << "interpreted from now on";
    overlay_loader_set_diff_mode(0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, LEAF), 0) << "also with diffing off";

    char buf[4096];
    // Of the general registers only the differing v0 is listed, while hi and lo appear although
    // both sides agree.
    overlay_loader_dump_shadow_detail(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"captured\":1,\"addr\":\"0x80100000\",\"regs\":[{\"r\":2,\"name\":\"v0\","
                      "\"native\":\"0x00000003\",\"interp\":\"0x00000001\"}],\"hi\":{\"native\":\"0x00000000\","
                      "\"interp\":\"0x00000000\"},\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
    const std::string d = dump();
    // The mode reads 0 because it was switched off above; the call and divergence counts survive
    // that.
    EXPECT_EQ(d.rfind("{\"diff_mode\":0,\"shadow_calls\":1,\"divergences\":1,", 0), 0u) << d;
    EXPECT_NE(d.find("\"kind\":2,\"index\":2,\"reg\":2,\"reg_native\":\"0x00000003\""), std::string::npos) << d;
}

TEST_F(OverlayDiffTest, ADiffAddressKeepsComparingPastThirtyTwoPassesAndSixteenRecordsPerAddress)
{
    load_leaf(CHARGE "cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31];");
    // The address is physical and lies 4 bytes into the 12-byte range, so selection goes by range
    // and not just by entry.
    overlay_dispatch_settings()->diff_address = 0x00100004u; // inside the function's range
    // 34 calls go two past the usual limit of 32, and the native count must still be zero.
    for (int i = 0; i < 34; i++)
        ASSERT_EQ(call_leaf(), 1u);
    uint64_t calls = 0;
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, 34u);
    EXPECT_EQ(overlay_dispatch_stats()->native, 0u);

    overlay_dispatch_settings()->diff_address = 0x00120000u; // unrelated
    EXPECT_FALSE(cand_selected_for_diff(0));
}

TEST_F(OverlayDiffTest, TheSeventeenthDivergenceOfOneAddressAddsNoRecord)
{
    load_leaf(CHARGE "cpu->gpr[2] = 3; cpu->pc = cpu->gpr[31];");
    // The first divergence sets device_touch, which would send the next call straight to the
    // interpreter, so the flag is cleared on each pass.
    for (int i = 0; i < 17; i++) {
        overlay_candidate(0)->device_touch = 0; // compare it again
        ASSERT_EQ(call_leaf(), 1u);
    }
    // The divergence counter goes on to 17 while the records for this address stop at 16.
    uint64_t divergences = 0;
    overlay_loader_get_shadow_summary(nullptr, &divergences, nullptr);
    EXPECT_EQ(divergences, 17u);
    EXPECT_EQ(overlay_shadow_record_count(), 16);
}

} // namespace
