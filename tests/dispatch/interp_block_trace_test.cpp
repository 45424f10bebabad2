// The interpreter's block trace: the decoded and the reference run of one
// program give the same entries at the same instruction counts, with block
// ends inside straight runs as well as at transfers; and a fault put into
// one block of the decoded run (a register, HI, the cycle count, a cache
// tag, an executed-PC bit, a stored value) is named as that block, with both
// states printed.
#include "block_trace_compare.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/interp_block_trace.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"
#include "mips_encode.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mips;

namespace {

constexpr uint32_t CODE = 0x80100000u;
constexpr uint32_t DATA = 0x80180000u;
constexpr uint32_t FAULT_BLOCK = 9; // the block the faults are put into

// Ten turns of a loop longer than one decoded block, with a store in each of
// its blocks; r5 counts, r16 walks the data.
std::vector<uint32_t> long_loop()
{
    std::vector<uint32_t> p = {lui(16, DATA >> 16), addiu(18, 0, 10)};
    const int32_t top = static_cast<int32_t>(p.size());
    p.push_back(sw(5, 16, 0));
    for (int i = 0; i < 36; i++)
        p.push_back(addiu(5, 5, 1 + i % 3));
    p.push_back(mult(5, 18));
    p.push_back(sw(5, 16, 4));
    p.push_back(addiu(16, 16, 8));
    p.push_back(addiu(18, 18, 0xFFFF));
    p.push_back(bne(18, 0, top - static_cast<int32_t>(p.size()) - 1));
    p.push_back(NOP);
    p.push_back(jr(0));
    p.push_back(NOP);
    return p;
}

class InterpBlockTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!block_trace_compiled_in())
            GTEST_SKIP() << "the block trace is compiled into the Debug build only";
        interp_decoded_reset();
        g_psx_icache_active = 1;
        std::vector<uint32_t> words = long_loop();
        exe.entry = CODE;
        exe.load_address = CODE;
        exe.stack = 0x801FFF00u;
        exe.text.resize(words.size() * 4);
        std::memcpy(exe.text.data(), words.data(), exe.text.size());
    }
    void TearDown() override
    {
        interp_block_trace_set_probe(nullptr);
        interp_block_trace_clear();
        interp_reset_reference_mode();
        interp_decoded_reset();
        psx_icache_reset();
        g_psx_icache_active = -1;
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    BlockTrace traced(bool reference, const BlockTrace *follow, size_t capture = SIZE_MAX)
    {
        return block_trace_run(
            cpu, reference, follow, capture,
            [&] {
                // Both runs count their instructions to the next pump from
                // their start, whatever an earlier test ran unpumped.
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                interp_decoded_reset();
                std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
                guest_exe_load(cpu, exe);
            },
            [&] { ASSERT_EQ(guest_run(cpu, exe.entry, 100000).stop, GuestStop::JumpToZero); });
    }

    GuestExe exe;
    static inline CPUState cpu{};
};

TEST_F(InterpBlockTraceTest, BothPathsGiveTheSameEntriesAtBlockEndsAndTransfers)
{
    BlockTrace dec = traced(false, nullptr);
    BlockTrace ref = traced(true, &dec);
    ASSERT_GT(dec.entries.size(), 20u);
    EXPECT_EQ(interp_block_trace_first_difference(dec.entries.data(), dec.entries.size(), ref.entries.data(),
                                                  ref.entries.size()),
              SIZE_MAX)
        << block_trace_report(dec, ref, 0, nullptr, nullptr);
    size_t block_ends = 0, transfers = 0;
    for (const InterpTraceEntry &e : dec.entries) {
        block_ends += e.how == INTERP_TRACE_BLOCK_END;
        transfers += e.how == PSX_STRAIGHT_TRANSFERRED;
    }
    EXPECT_GE(block_ends, 10u) << "a turn is longer than one decoded block";
    EXPECT_GE(transfers, 10u);
    // Without the followed entries the reference has no block ends inside
    // its runs: that is what following them is for.
    BlockTrace alone = traced(true, nullptr);
    EXPECT_LT(alone.entries.size(), dec.entries.size());
}

// ---- Faults put into one block of the decoded run --------------------------

// The block the probe is about to close began where the last entry stopped.
uint32_t closing_block_pc()
{
    size_t n = 0;
    const InterpTraceEntry *e = interp_block_trace_entries(&n);
    return n ? e[n - 1].pc : CODE;
}

CPUState *s_fault_cpu;
void (*s_saved_write32)(uint32_t, uint32_t);

// One store with its lowest bit flipped, then the store path is given back.
void flip_one_store(uint32_t address, uint32_t value)
{
    s_fault_cpu->write32 = s_saved_write32;
    s_saved_write32(address, value ^ 1u);
}

struct Fault {
    const char *name;
    void (*probe)(CPUState *cpu, size_t index);
};

const Fault k_faults[] = {
    {"a register", [](CPUState *cpu, size_t i) {
         if (i == FAULT_BLOCK)
             cpu->gpr[7] ^= 1u;
     }},
    {"HI", [](CPUState *cpu, size_t i) {
         if (i == FAULT_BLOCK)
             cpu->hi ^= 0x100u;
     }},
    {"the cycle count", [](CPUState *, size_t i) {
         if (i == FAULT_BLOCK)
             psx_cycle_count++;
     }},
    {"an instruction-cache tag", [](CPUState *, size_t i) {
         if (i == FAULT_BLOCK)
             g_psx_icache_tv[(closing_block_pc() >> 2) & (PSX_ICACHE_WORDS - 1u)] ^= 2u;
     }},
    {"an executed-PC bit", [](CPUState *, size_t i) {
         if (i == FAULT_BLOCK) {
             uint32_t w = (closing_block_pc() & 0x1FFFFFu) >> 2;
             g_dirty_ram_exec_pc_bitmap[w >> 5] ^= 1u << (w & 31u);
         }
     }},
    {"a stored value", [](CPUState *cpu, size_t i) {
         if (i == FAULT_BLOCK - 1) { // armed as the block before closes
             s_fault_cpu = cpu;
             s_saved_write32 = cpu->write32;
             cpu->write32 = flip_one_store;
         }
     }},
};

TEST_F(InterpBlockTraceTest, AFaultInOneDecodedBlockIsNamedAsThatBlock)
{
    for (const Fault &f : k_faults) {
        SCOPED_TRACE(f.name);
        interp_block_trace_set_probe(f.probe);
        BlockTrace dec = traced(false, nullptr);
        BlockTrace dec_at = traced(false, nullptr, FAULT_BLOCK);
        interp_block_trace_set_probe(nullptr);
        BlockTrace ref = traced(true, &dec);
        BlockTrace ref_at = traced(true, &dec, FAULT_BLOCK);
        size_t k = interp_block_trace_first_difference(dec.entries.data(), dec.entries.size(), ref.entries.data(),
                                                       ref.entries.size());
        EXPECT_EQ(k, FAULT_BLOCK);
        ASSERT_TRUE(dec_at.captured && ref_at.captured);
        std::string report = block_trace_report(dec, ref, k, &dec_at, &ref_at);
        EXPECT_NE(report.find("first differing block: 9 "), std::string::npos) << report;
        EXPECT_NE(report.find("decoded:   block 0x"), std::string::npos) << report;
        EXPECT_NE(report.find("reference: block 0x"), std::string::npos) << report;
        EXPECT_NE(report.find("  r0  00000000 r1 "), std::string::npos) << "both states in full\n" << report;
    }
}

TEST_F(InterpBlockTraceTest, AShorterTraceDiffersWhereItEnds)
{
    BlockTrace dec = traced(false, nullptr);
    ASSERT_GT(dec.entries.size(), 5u);
    const InterpTraceEntry *e = dec.entries.data();
    EXPECT_EQ(interp_block_trace_first_difference(e, 5, e, dec.entries.size()), 5u);
    EXPECT_EQ(interp_block_trace_first_difference(e, dec.entries.size(), e, 5), 5u);
    EXPECT_EQ(interp_block_trace_first_difference(e, 5, e, 5), SIZE_MAX);
    EXPECT_EQ(interp_block_trace_first_difference(nullptr, 0, nullptr, 0), SIZE_MAX);
}

TEST_F(InterpBlockTraceTest, TheStoreCallbacksAreGivenBackWhenTheTraceStops)
{
    CPUState c{};
    memory_install_accessors(&c);
    ASSERT_EQ(interp_block_trace_start(&c, nullptr, 0, SIZE_MAX), 1);
    EXPECT_NE(c.write32, psx_write_word);
    EXPECT_EQ(interp_block_trace_start(&c, nullptr, 0, SIZE_MAX), 0) << "one trace at a time";
    interp_block_trace_stop();
    EXPECT_EQ(c.write32, psx_write_word);
    EXPECT_EQ(c.write16, psx_write_half);
    EXPECT_EQ(c.write8, psx_write_byte);
}

} // namespace
