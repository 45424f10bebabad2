// core_ring_commands_test.cpp: the commands over the rings the core and the
// dispatch trace write: the watched word (a store by guest code run through
// the interpreter and the bus), the thread-context ring (the scheduler's
// TCB saves and restores), the interrupt-context ring (deliveries on the
// synthetic BIOS) and the stack-domain ring (the per-dispatch hook).
#include "core/scheduler.h"
#include "core/store_path.h"
#include "debug_commands_fixture.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/fntrace.h"
#include "dispatch/interpreter.h"
#include "fake_clocks.h"
#include "machine_fixture.h"
#include "mips_encode.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mips;

namespace {

constexpr uint32_t CODE = 0x80100000u;

class CoreRingCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        FakeClocks::boot();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        dirty_ram_ld_delay_discard();
        std::memcpy(saved_d44_, g_d44_ring, sizeof saved_d44_);
        saved_d44_seq_ = g_d44_seq;
        saved_store_pc_ = g_debug_last_store_pc;
        psx_thread_ctx_ring_reset();
        fntrace_reset();
    }
    void TearDown() override
    {
        fntrace_reset();
        psx_thread_ctx_ring_reset();
        std::memcpy(g_d44_ring, saved_d44_, sizeof saved_d44_);
        g_d44_seq = saved_d44_seq_;
        g_debug_last_store_pc = saved_store_pc_;
        dirty_ram_reset_for_boot(); // the guest code's pages were marked changed
        FakeClocks::uninstall();
        DebugCommands::TearDown();
    }

    // Places the words at CODE and interprets them until the closing jump to 0.
    void run_guest(const std::vector<uint32_t> &words)
    {
        for (size_t i = 0; i < words.size(); i++)
            psx_write_word(CODE + 4u * (uint32_t)i, words[i]);
        cpu.gpr[RA] = 0;
        uint32_t pc = CODE;
        ASSERT_EQ(interp_run_straight(&cpu, &pc, g_dirty_ram_insns_run, 1000, 1u << 30), PSX_STRAIGHT_TRANSFERRED);
        ASSERT_EQ(cpu.pc, 0u);
    }

    CPUState cpu{};

private:
    PsxWatchedWordRecord saved_d44_[PSX_D44_RING_LEN];
    uint64_t saved_d44_seq_ = 0;
    uint32_t saved_store_pc_ = 0;
};

TEST_F(CoreRingCommands, AGuestWordStoreToTheWatchedWordShowsWithOldAndNewValueAndItsPc)
{
    std::memset(g_d44_ring, 0, sizeof g_d44_ring);
    g_d44_seq = 0;
    psx_write_word(0x80079D44u, 0x0BADF00Du);
    g_d44_seq = 0; // that store was the set-up, not the guest's
    s_frame_count = 77;
    run_guest({
        lui(T0, 0x8008), addiu(T0, T0, 0x9D44),   // t0 = 0x80079D44
        lui(T1, 0x1234), addiu(T1, T1, 0x5678),   // t1 = 0x12345678
        sw(T1, T0, 0),                            // CODE + 0x10
        lui(T2, 0xCAFE),
        sh(T2, T0, 0),                            // a half store is not watched
        sw(T2, T0, 0),                            // CODE + 0x1C
        sw(T1, T0, 4),                            // the next word is not watched
        jr(RA), NOP,
    });
    const std::string reply = run(R"({"cmd":"d44_ring","id":12})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "total"), "2");
    EXPECT_EQ(reply_numbers(reply, "seq"), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(reply_values(reply, "old"), (std::vector<std::string>{"0x0BADF00D", "0x12340000"}));
    EXPECT_EQ(reply_values(reply, "new"), (std::vector<std::string>{"0x12345678", "0xCAFE0000"}));
    EXPECT_EQ(reply_values(reply, "store_pc"), (std::vector<std::string>{"0x80100010", "0x8010001C"}));
    EXPECT_EQ(reply_values(reply, "frame"), (std::vector<std::string>{"77", "77"}));
    EXPECT_EQ(reply_values(reply, "dma_ch"), (std::vector<std::string>{"-1", "-1"})); // signed: no channel
}

TEST_F(CoreRingCommands, TheWatchedWordListsTheNewest32Stores)
{
    std::memset(g_d44_ring, 0, sizeof g_d44_ring);
    g_d44_seq = 0;
    for (uint32_t i = 0; i < 40; i++)
        psx_write_word(0x80079D44u, i);
    const std::string reply = run(R"({"cmd":"d44_ring"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "total"), "40");
    EXPECT_EQ(reply_numbers(reply, "seq"), seq_run(8, 32));
}

TEST_F(CoreRingCommands, ThreadContextRingKeepsTheNewest256SavesAndRestores)
{
    const uint32_t tcb = 0x80120000u;
    for (uint32_t i = 0; i < 257; i++) {
        cpu.gpr[29] = 0x801F0000u + 16u * i;
        cpu.gpr[31] = 0x80030000u + i;
        if (i % 2 == 0)
            psx_save_context_to_tcb(&cpu, tcb, 0x80040000u + 4u * i);
        else
            psx_restore_context_from_tcb(&cpu, tcb);
    }
    ASSERT_EQ(psx_thread_ctx_ring_seq(), 257u);

    const std::string reply = run(R"({"cmd":"thread_ctx_ring","count":256,"id":3})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "total"), "257");
    EXPECT_EQ(reply_value(reply, "available"), "256");
    EXPECT_EQ(reply_numbers(reply, "seq"), seq_run(1, 256));
    const std::vector<std::string> ops = reply_values(reply, "op");
    ASSERT_EQ(ops.size(), 256u);
    EXPECT_EQ(ops[0], "restore"); // record 1 restored what record 0 saved
    EXPECT_EQ(ops[1], "save");
    // Record 256 saved with the registers of its step.
    EXPECT_EQ(reply_values(reply, "resume_pc").back(), "0x80040400");
    EXPECT_EQ(reply_values(reply, "sp").back(), "0x801F1000");
    EXPECT_EQ(reply_values(reply, "tcb").back(), "0x80120000");
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n") << "the reply ends with an empty line";

    const std::string none = run(R"({"cmd":"thread_ctx_ring","count":0,"id":3})");
    EXPECT_EQ(none, "{\"id\":3,\"ok\":true,\"total\":257,\"available\":256,\"entries\":[]}\n\n");
    EXPECT_EQ(reply_numbers(run(R"({"cmd":"thread_ctx_ring"})"), "seq"), seq_run(193, 64)); // default 64
    EXPECT_EQ(reply_numbers(run(R"({"cmd":"thread_ctx_ring","count":999})"), "seq").size(), 256u);
}

TEST_F(CoreRingCommands, StackDomainRingListsDispatchesThatMovedTheStackToAnotherRegion)
{
    psx_write_word(0x80000108u, 0x80000200u); // the kernel's current-thread pointer
    psx_write_word(0x80000200u, 0x80120000u);
    const struct {
        uint32_t sp, target;
    } dispatches[] = {
        {0x801FFF00u, 0x80010000u}, // the first sets the baseline
        {0x801FFE00u, 0x80010100u}, // same region: nothing, and not the new baseline
        {0x800F0000u, 0x80010200u},
        {0x801FFF00u, 0x80010300u},
    };
    for (const auto &d : dispatches) {
        cpu.gpr[29] = d.sp;
        cpu.gpr[31] = d.target + 8;
        fntrace_record(&cpu, d.target);
    }
    const std::string all = run(R"({"cmd":"sp_ring","id":1})");
    ASSERT_TRUE(reply_is_json(all)) << all;
    EXPECT_EQ(reply_value(all, "total"), "2");
    EXPECT_EQ(reply_values(all, "prev_sp"), (std::vector<std::string>{"0x801FFF00", "0x800F0000"}));
    EXPECT_EQ(reply_values(all, "target"), (std::vector<std::string>{"0x80010200", "0x80010300"}));
    EXPECT_EQ(reply_values(all, "tcb"), (std::vector<std::string>{"0x80120000", "0x80120000"}));
    // count 0 reads as 1: the newest.
    EXPECT_EQ(reply_values(run(R"({"cmd":"sp_ring","count":0})"), "new_sp"), (std::vector<std::string>{"0x801FFF00"}));
}

// Interrupt deliveries on the synthetic BIOS, one record each.
class IrqCtxRingCommand : public MachineTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(debug_reply_init(), 1);
        saved_ram_.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
        saved_frame_ = s_frame_count;
        MachineTest::SetUp();
    }
    void TearDown() override
    {
        MachineTest::TearDown();
        std::memcpy(memory_get_ram_ptr(), saved_ram_.data(), PSX_RAM_SIZE);
        s_frame_count = saved_frame_;
    }
    // One vblank interrupt taken at a check, in host frame `frame`.
    void deliver(uint32_t frame)
    {
        interrupts_init(); // no cooldown left from the previous delivery
        s_frame_count = frame;
        i_mask = 1;
        psx_irq_raise(0, 0);
        poke(TEST_BIOS_HANDLER_ACK, 1);
        cpu.cop0[PSX_COP0_SR] = 0x401; // IEc and IM2
        psx_check_interrupts_at(&cpu, 0x80010000u);
    }

private:
    std::vector<uint8_t> saved_ram_;
    uint64_t saved_frame_ = 0;
};

TEST_F(IrqCtxRingCommand, ListsOnlyTheNewestCountRecordsThenFiltersTheirFrames)
{
    const uint64_t first = g_irqctx_seq;
    const uint32_t frames[] = {10, 10, 10, 9, 12, 10, 13, 14};
    for (uint32_t f : frames)
        deliver(f);
    ASSERT_EQ(g_irqctx_seq, first + 8);
    const struct {
        const char *keys;
        std::vector<uint64_t> offsets; // record numbers from `first`
    } rows[] = {
        {R"("count":0)", {7}},                       // at most one record: the newest
        {R"("frame_lo":10,"count":5)", {4, 5, 6, 7}}, // the older frame-10 records are outside the five
        {R"("frame_hi":12,"count":8)", {0, 1, 2, 3, 4, 5}},
        {R"("frame_lo":10,"frame_hi":10,"count":8)", {0, 1, 2, 5}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = debug_run_line(std::string(R"({"cmd":"irqctx_ring",)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_value(reply, "total"), std::to_string(first + 8));
        std::vector<uint64_t> want;
        for (uint64_t o : row.offsets)
            want.push_back(first + o);
        EXPECT_EQ(reply_numbers(reply, "seq"), want);
        EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(want.size()));
    }
    const std::string newest = debug_run_line(R"({"cmd":"irqctx_ring","count":1})");
    EXPECT_EQ(reply_value(newest, "vblank"), "1");
    EXPECT_EQ(reply_value(newest, "istat"), "0x00000001");
    EXPECT_EQ(reply_value(newest, "take_pc"), "0x80010000");
    EXPECT_EQ(reply_value(newest, "dma_depth"), "0");
}

// The ring's records are longer than the 410 bytes per record its budget
// allows: the list stops short, and what is sent is still whole JSON.
TEST_F(IrqCtxRingCommand, AFullRingStopsAtItsTextBudgetWithAWholeReply)
{
    for (uint32_t i = 0; i < PSX_IRQCTX_RING_SIZE; i++)
        deliver(1000000 + i);
    const std::string reply = debug_run_line(R"({"cmd":"irqctx_ring","count":99999})");
    ASSERT_TRUE(reply_is_json(reply)) << reply.substr(reply.size() - 200);
    const long listed = reply_array_length(reply, "entries");
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, (long)PSX_IRQCTX_RING_SIZE);
    EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(listed));
    // Oldest first from the newest 4,096.
    EXPECT_EQ(reply_numbers(reply, "seq").front(), g_irqctx_seq - PSX_IRQCTX_RING_SIZE);
}

} // namespace
