// The overlay fingerprint log — its register CRC and ring — and what the
// execution path logs around a native overlay candidate (a fixture library);
// the resident CRC of the per-address records.
#include "core/checksum.h"
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/overlay_services.h"
#include "fake_clocks.h"
#include "mips_encode.h"
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

using namespace mips;

namespace {

constexpr uint32_t OVERLAY = 0x80100000u; // above the overlay floor
constexpr uint32_t GAME_TEXT_CODE = 0x80050000u;

// The native function at OVERLAY, in a fixture library: sets v0, counts its
// runs in t7 and returns to R31. Its manifest covers the three words of code
// and the word after them, so changing that word makes it stale without
// changing what the interpreter runs.
const char *const k_native_body = "cpu[2] = 0x77u; cpu[15] += 1u; cpu[32] = cpu[31];";

class OverlayFpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        overlay_fp_log_reset();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        cpu.gpr[29] = 0x801FFF00u;
        g_psx_call_bail = 0;
    }
    void TearDown() override
    {
        unsetenv("PSX_OVERLAY_FP_LOG");
        overlay_fp_log_reset();
        overlay_services_reset();
        g_overlay_last_crc = 0;
        FakeClocks::uninstall();
    }
    void put(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    // Puts code at OVERLAY and loads a library whose function there matches
    // it; the loader is then active.
    void load_native(std::initializer_list<uint32_t> code)
    {
        overlay_services_reset();
        put(OVERLAY, code);
        put(OVERLAY + 12, {NOP});
        overlay_test::LibrarySpec spec;
        spec.entries = {OVERLAY};
        spec.body = k_native_body;
        const uint32_t phys = OVERLAY & 0x1FFFFFFFu;
        const std::string manifest =
            overlay_test::manifest_text({{OVERLAY, overlay_test::ram_crc(phys, 16), {{OVERLAY, 16}}}});
        overlay_test::load_library(folder.path, "00100000_00000001.so", spec, manifest);
    }
    // The word after the code differs from the manifest's: stale.
    void make_stale() { put(OVERLAY + 12, {addiu(9, 9, 1)}); }
    void make_valid() { put(OVERLAY + 12, {NOP}); }

    overlay_test::PrivateFolder folder;
    CPUState cpu{};
};

TEST_F(OverlayFpTest, TheRegisterCrcCoversGpr1To31HiAndLoButNotR0)
{
    uint32_t regs[OVERLAY_FP_REGS];
    for (uint32_t i = 0; i < 32; i++)
        cpu.gpr[i] = 0x01010101u * i + 0x10203040u;
    cpu.hi = 0xAABBCCDDu;
    cpu.lo = 0x11223344u;
    overlay_regs_snap(regs, &cpu);
    EXPECT_EQ(regs[31], cpu.gpr[31]);
    EXPECT_EQ(regs[32], cpu.hi);
    EXPECT_EQ(regs[33], cpu.lo);
    uint8_t bytes[132];
    for (uint32_t i = 1; i < OVERLAY_FP_REGS; i++)
        for (uint32_t b = 0; b < 4; b++)
            bytes[(i - 1) * 4 + b] = static_cast<uint8_t>(regs[i] >> (8 * b));
    uint32_t crc = overlay_regs_crc(regs);
    EXPECT_EQ(crc, crc32_compute(bytes, sizeof bytes));
    regs[0] = 0xFFFFFFFFu;
    EXPECT_EQ(overlay_regs_crc(regs), crc);
    regs[33] ^= 1;
    EXPECT_NE(overlay_regs_crc(regs), crc);
}

TEST_F(OverlayFpTest, TheRingKeepsTheNewest65536Records)
{
    uint32_t regs[OVERLAY_FP_REGS] = {};
    for (uint32_t i = 0; i <= OVERLAY_FP_LOG_RECORDS; i++) {
        cpu.gpr[4] = i;
        overlay_fp_log(0x80000000u | i * 4, regs, &cpu, 1);
    }
    EXPECT_EQ(overlay_fp_log_count(), OVERLAY_FP_LOG_RECORDS + 1u);
    EXPECT_EQ(overlay_fp_log_record(0), nullptr);
    const OverlayFpRecord *oldest = overlay_fp_log_record(1);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->seq, 1u);
    EXPECT_EQ(oldest->address, 4u);
    EXPECT_EQ(oldest->regs_out[4], 1u);
    const OverlayFpRecord *newest = overlay_fp_log_record(OVERLAY_FP_LOG_RECORDS);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->regs_out[4], OVERLAY_FP_LOG_RECORDS);
    EXPECT_EQ(overlay_fp_log_record(OVERLAY_FP_LOG_RECORDS + 1u), nullptr);
}

TEST_F(OverlayFpTest, TheSwitchCountsWhenSetAndNotStartingWithZero)
{
    const struct {
        const char *value;
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_OVERLAY_FP_LOG", c.value, 1);
        else
            unsetenv("PSX_OVERLAY_FP_LOG");
        overlay_fp_log_reset();
        EXPECT_EQ(overlay_fp_enabled(), c.on);
    }
}

// With the log on, a native candidate is logged with native flag 1 when its
// code ran, and with flag 0 after the interpreter ran the block instead (the
// candidate gone stale).
TEST_F(OverlayFpTest, TheExecutionPathLogsNativeRunsAndTheInterpretedRunsThatReplacedThem)
{
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_fp_log_reset();
    ASSERT_NO_FATAL_FAILURE(load_native({addiu(2, 0, 0x55), j(GAME_TEXT_CODE), addiu(3, 0, 0x66)}));
    cpu.gpr[31] = GAME_TEXT_CODE + 0x40;

    EXPECT_EQ(dirty_ram_dispatch(&cpu, OVERLAY, 0), 1);
    ASSERT_EQ(overlay_fp_log_count(), 1u);
    const OverlayFpRecord *r = overlay_fp_log_record(0);
    EXPECT_EQ(r->native, 1);
    EXPECT_EQ(r->address, OVERLAY & 0x1FFFFFFFu);
    EXPECT_EQ(r->regs_in[2], 0u);
    EXPECT_EQ(r->regs_out[2], 0x77u);
    EXPECT_EQ(r->crc_out, overlay_regs_crc(r->regs_out));
    EXPECT_EQ(cpu.pc, GAME_TEXT_CODE + 0x40);
    EXPECT_EQ(cpu.gpr[T7], 1u);

    cpu.gpr[2] = 0;
    make_stale();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, OVERLAY, 0), 1);
    ASSERT_EQ(overlay_fp_log_count(), 2u);
    r = overlay_fp_log_record(1);
    EXPECT_EQ(r->native, 0);
    EXPECT_EQ(r->regs_in[2], 0u);
    EXPECT_EQ(r->regs_out[2], 0x55u); // after the interpreted block
    EXPECT_EQ(r->regs_out[3], 0x66u);
    EXPECT_EQ(cpu.pc, GAME_TEXT_CODE);
    EXPECT_EQ(cpu.gpr[T7], 1u) << "the stale function did not run";
}

TEST_F(OverlayFpTest, WithTheLogOffNothingIsLogged)
{
    ASSERT_NO_FATAL_FAILURE(load_native({j(GAME_TEXT_CODE), NOP, NOP}));
    cpu.gpr[31] = GAME_TEXT_CODE + 0x40;
    make_stale();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, OVERLAY, 0), 1);
    EXPECT_EQ(cpu.pc, GAME_TEXT_CODE);
    make_valid();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, OVERLAY, 0), 1);
    EXPECT_EQ(cpu.pc, GAME_TEXT_CODE + 0x40);
    EXPECT_EQ(cpu.gpr[T7], 1u);
    EXPECT_EQ(overlay_fp_log_count(), 0u);
}

// A fresh interpreted entry keeps the resident CRC and R31; an entry chained
// from the block before keeps the earlier ones.
TEST_F(OverlayFpTest, AFreshEntryRecordsTheResidentCrcAndR31)
{
    uint32_t entry = OVERLAY + 0x200;
    put(entry, {addiu(2, 0, 1), j(GAME_TEXT_CODE), NOP});
    g_overlay_last_crc = 0xCAFEF00Du;
    cpu.gpr[31] = 0x80012340u;
    g_dirty_interp_chain_target = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, entry, 0), 1);
    const DirtyRamPcRecord *rec = nullptr;
    for (uint32_t i = 0; i < 262144u && !rec; i++)
        if (g_dirty_ram_pc_table[i].phys == (entry & 0x1FFFFFFFu))
            rec = &g_dirty_ram_pc_table[i];
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->resident_crc, 0xCAFEF00Du);
    EXPECT_EQ(rec->crc_valid, 0u);
    EXPECT_EQ(rec->ra, 0x80012340u);

    g_overlay_last_crc = 0x12345678u;
    cpu.gpr[31] = 0x80055550u;
    g_dirty_interp_chain_target = entry; // the previous block ended here
    ASSERT_EQ(dirty_ram_dispatch(&cpu, entry, 0), 1);
    EXPECT_EQ(rec->resident_crc, 0xCAFEF00Du);
    EXPECT_EQ(rec->ra, 0x80012340u);
}

} // namespace
