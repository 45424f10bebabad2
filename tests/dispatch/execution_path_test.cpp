// The execution path with the game's tables and text image registered:
// translated code first, hand-offs from interpreted code to intact
// translations, changed game functions interpreted in place (deep guest
// recursion included), loads in a call's delay slot reaching the callee, the
// text scan after a RAM restore, and interrupts taken at interpreted
// transfers.
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/interpreter.h"
#include "dispatch/kernel_bless.h"
#include "dispatch/overlay_services.h"
#include "fake_clocks.h"
#include "machine_fixture.h"
#include "mips_encode.h"
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace mips;

namespace {

constexpr uint32_t SP = 0x801FFF00u;
constexpr uint32_t TEXT = 0x80050000u; // the game's text: physical [0x50000, 0x52000)
constexpr uint32_t PATH_TEXT_BYTES = 0x2000u;
constexpr uint32_t FN = TEXT;           // jr ra; nop
constexpr uint32_t JMP = TEXT + 0x40;   // addiu v1, zero, 5; j HAND; nop
constexpr uint32_t SEQ = TEXT + 0x80;   // addiu v1, zero, 6; addiu v1, v1, 1; (runs into HAND)
constexpr uint32_t HAND = TEXT + 0x88;  // jr ra; nop
constexpr uint32_t REC = TEXT + 0x1000; // recursive count of a0 levels into v0
constexpr uint32_t KCODE = 0x80002000u; // kernel-area code
constexpr uint32_t KDATA = 0x80003000u;
constexpr uint32_t BIOS_FN = 0xBFC01000u;
constexpr uint32_t NATIVE = 0x80120000u; // a native overlay function

struct Callee {
    int runs;
    uint32_t a0_seen;
};
Callee g_fn, g_bios_fn;
int g_hand_runs, g_rec_runs, g_other_runs;

// Translated callees in the generated-code shape: JR RA leaves R31 as the
// transfer PC. FN and the BIOS row take a0 and answer 0xBEEF in a0.
void translated_fn(CPUState *cpu)
{
    g_fn.runs++;
    g_fn.a0_seen = cpu->gpr[A0];
    cpu->gpr[A0] = 0xBEEFu;
    cpu->pc = cpu->gpr[RA];
}

void bios_fn(CPUState *cpu)
{
    g_bios_fn.runs++;
    g_bios_fn.a0_seen = cpu->gpr[A0];
    cpu->gpr[A0] = 0xBEEFu;
    cpu->pc = cpu->gpr[RA];
}

void translated_hand(CPUState *cpu)
{
    g_hand_runs++;
    cpu->pc = cpu->gpr[RA];
}

void translated_rec(CPUState *cpu)
{
    g_rec_runs++;
    cpu->pc = cpu->gpr[RA];
}

void translated_other(CPUState *cpu)
{
    g_other_runs++;
    cpu->pc = cpu->gpr[RA];
}

const PsxGameCodeRange k_ranges[] = {
    {FN, 8}, {JMP, 12}, {SEQ, 8}, {HAND, 8}, {REC, 0x28},
};
const PsxGameDispatchEntry k_rows[] = {
    {FN, 0, 0, 1, translated_fn},    {JMP, 0, 1, 1, translated_other}, {SEQ, 0, 2, 1, translated_other},
    {HAND, 0, 3, 1, translated_hand}, {REC, 0, 4, 1, translated_rec},
};
const PsxGameTables k_tables = {k_rows, 5, k_ranges, 5, TEXT & 0x1FFFFFFFu, (TEXT + PATH_TEXT_BYTES) & 0x1FFFFFFFu};

const PsxBiosDispatchEntry k_bios_rows[] = {{0x1FC01000u, 0, bios_fn}};
const PsxDispatchLoopConfig k_path_loop = {k_bios_rows, 1,          0x30000,    0x40000, 0x1FC18000,
                                      0x1FC10000,  0x1FC10100, 0x500, 0x600};

void path_dispatch(CPUState *cpu, uint32_t pc)
{
    psx_dispatch_loop_run(&k_path_loop, cpu, pc);
}

void path_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    psx_dispatch_loop_call(&k_path_loop, cpu, pc, return_pc);
}

const PsxKernelBody k_path_bodies[] = {{0x500, 0x500, 0x540}};
const PsxBiosImage k_path_image = {0x500, 0x600, 0x10000, 0, 0, 0x80000, 0, 0, "", "PATHTEST", 0};
const PsxBiosBackend k_path_backend = {&k_path_image, path_dispatch, path_dispatch_call, k_path_bodies, 1};

uint8_t g_text_image[PATH_TEXT_BYTES];

void put(uint32_t address, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        psx_write_word(address, w);
        address += 4;
    }
}

// REC(a0): one more guest call level per a0, counted back up in v0. Its
// call is JAL REC or JALR t9 (t9 = REC).
void put_rec(bool by_jalr)
{
    put(REC, {addiu(SP_REG, SP_REG, 0xFFF8), sw(RA, SP_REG, 0), beq(A0, 0, 4), addiu(A0, A0, 0xFFFF),
              by_jalr ? jalr(RA, T9) : jal(REC), NOP, addiu(V0, V0, 1), lw(RA, SP_REG, 0), jr(RA),
              addiu(SP_REG, SP_REG, 8)});
}

// The game's text as translated: the image is RAM as it stands now.
void register_text()
{
    std::memcpy(g_text_image, memory_get_ram_ptr() + (TEXT & 0x1FFFFFFFu), PATH_TEXT_BYTES);
    ASSERT_NE(dirty_ram_register_text_image(TEXT & 0x1FFFFFFFu, g_text_image, PATH_TEXT_BYTES), 0u);
    ASSERT_TRUE(psx_game_tables_register(&k_tables));
}

void reset_counts()
{
    g_fn = {};
    g_bios_fn = {};
    g_hand_runs = g_rec_runs = g_other_runs = 0;
}

class ExecutionPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        psx_kernel_bless_reset_for_boot();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        cpu.gpr[SP_REG] = SP;
        g_psx_call_bail = 0;
        ASSERT_TRUE(psx_bios_activate(&k_path_backend));
        reset_counts();
        put(FN, {jr(RA), NOP});
        put(JMP, {addiu(V1, 0, 5), j(HAND), NOP});
        put(SEQ, {addiu(V1, 0, 6), addiu(V1, V1, 1)});
        put(HAND, {jr(RA), NOP});
        put_rec(false);
        register_text();
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        dirty_ram_unregister_text_image();
        overlay_services_reset();
        g_psx_call_bail = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

TEST_F(ExecutionPathTest, IntactGameTextRunsTranslatedAndNeverTheInterpreter)
{
    uint64_t insns = g_dirty_ram_insns_run;
    cpu.gpr[RA] = 0;
    psx_dispatch(&cpu, FN);
    EXPECT_EQ(g_fn.runs, 1);
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    EXPECT_EQ(cpu.pc, 0u);
}

// A changed function in a page loaded at run time (dirty) is interpreted; it
// reaches the intact HAND by running into it or by a jump, and HAND's
// translation takes over there.
TEST_F(ExecutionPathTest, InterpretedCodeHandsOffToAnIntactTranslation)
{
    const struct {
        uint32_t entry, patch;
    } cases[] = {
        {SEQ, addiu(V1, 0, 7)}, // 7 + 1
        {JMP, addiu(V1, 0, 8)},
    };
    dirty_ram_mark_executable_range(TEXT & 0x1FFFFFFFu, 0x1000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        reset_counts();
        psx_write_word(c.entry, c.patch);
        cpu.gpr[V1] = 0;
        cpu.gpr[RA] = 0;
        uint64_t handoffs = g_dirty_ram_native_handoffs;
        uint64_t insns = g_dirty_ram_insns_run;
        psx_dispatch(&cpu, c.entry);
        EXPECT_EQ(g_other_runs, 0) << "the changed function's translation must not run";
        EXPECT_EQ(cpu.gpr[V1], 8u);
        EXPECT_EQ(g_hand_runs, 1);
        EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
        EXPECT_LE(g_dirty_ram_insns_run - insns, 3u) << "HAND itself is not interpreted";
        EXPECT_EQ(cpu.pc, 0u);
    }
}

// 300 guest call levels inside a changed (not dirty) game function, called
// by JAL and by JALR: each level is interpreted in place, so no host
// dispatch loop nests per level and the recursion guard stays quiet.
TEST_F(ExecutionPathTest, DeepRecursionInAChangedGameFunctionCompletes)
{
    for (bool by_jalr : {false, true}) {
        SCOPED_TRACE(by_jalr ? "jalr" : "jal");
        reset_counts();
        put_rec(by_jalr);
        register_text();
        psx_write_word(REC + 0x14, addu(0, 0, 0)); // the game patches the call's delay slot
        ASSERT_FALSE(psx_game_text_native_ok(REC));
        ASSERT_FALSE(dirty_ram_is_dirty(REC & 0x1FFFFFFFu));
        cpu.gpr[A0] = 300;
        cpu.gpr[V0] = 0;
        cpu.gpr[T9] = REC;
        cpu.gpr[RA] = 0;
        psx_dispatch(&cpu, REC);
        EXPECT_EQ(cpu.gpr[V0], 300u);
        EXPECT_EQ(cpu.gpr[SP_REG], SP);
        EXPECT_EQ(g_rec_runs, 0);
        EXPECT_EQ(g_psx_dispatch_depth, 0);
        EXPECT_EQ(cpu.pc, 0u);
    }
}

// Kernel-area code with the load delay: `jal FN; lw a0, 0(t1)`. The callee
// (translated, a BIOS row reached through a call dispatch, or a native
// overlay function of a fixture library) must see the loaded argument, and
// its answer must survive the return.
TEST_F(ExecutionPathTest, ALoadInACallsDelaySlotReachesTheCallee)
{
    // The native function keeps the a0 it saw in v1, counts its runs in t3
    // and answers 0xBEEF in a0. Its guest code is `jr ra; nop`.
    overlay_services_reset();
    put(NATIVE, {jr(RA), NOP});
    overlay_test::PrivateFolder folder;
    overlay_test::LibrarySpec spec;
    spec.entries = {NATIVE};
    spec.body = "cpu[3] = cpu[4]; cpu[11] += 1u; cpu[4] = 0xBEEFu; cpu[32] = cpu[31];";
    const uint32_t native_phys = NATIVE & 0x1FFFFFFFu;
    const std::string manifest =
        overlay_test::manifest_text({{NATIVE, overlay_test::ram_crc(native_phys, 8), {{NATIVE, 8}}}});
    ASSERT_NO_FATAL_FAILURE(overlay_test::load_library(folder.path, "00120000_00000001.so", spec, manifest));

    const struct {
        const char *name;
        uint32_t call;
        const Callee *callee; // null: the native function, which reports through registers
    } cases[] = {
        {"translated", jal(FN), &g_fn},
        {"call dispatch", jalr(RA, T2), &g_bios_fn},
        {"native overlay", jal(NATIVE), nullptr},
    };
    psx_write_word(KDATA, 0x1234u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_counts();
        put(KCODE, {c.call, lw(A0, T1, 0), jr(0), NOP});
        cpu.gpr[A0] = 0;
        cpu.gpr[V1] = 0;
        cpu.gpr[T3] = 0;
        cpu.gpr[T1] = KDATA;
        cpu.gpr[T2] = BIOS_FN;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, KCODE, 0), 1);
        const Callee seen = c.callee ? *c.callee : Callee{static_cast<int>(cpu.gpr[T3]), cpu.gpr[V1]};
        EXPECT_EQ(seen.runs, 1);
        EXPECT_EQ(seen.a0_seen, 0x1234u);
        EXPECT_EQ(cpu.gpr[A0], 0xBEEFu) << "the held load overwrote the callee's result";
    }
}

// After a RAM restore the text bitmaps start again from a compare of RAM with
// the image: game code the game had patched stays refused.
TEST_F(ExecutionPathTest, AfterARestorePatchedGameCodeStaysRefused)
{
    psx_write_word(FN + 4, addiu(V0, 0, 0x42)); // jr ra; addiu v0, zero, 0x42
    ASSERT_FALSE(psx_game_text_native_ok(FN));
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_FALSE(psx_game_text_native_ok(FN));
    uint32_t page = (FN & 0x1FFFFFFFu) >> 12, rec_page = (REC & 0x1FFFFFFFu) >> 12;
    EXPECT_TRUE(dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31u) & 1u);
    EXPECT_FALSE(dirty_ram_text_modified_bitmap_word(rec_page >> 5) >> (rec_page & 31u) & 1u)
        << "a page equal to the image stays unmarked";

    cpu.gpr[RA] = 0;
    psx_dispatch(&cpu, FN);
    EXPECT_EQ(g_fn.runs, 0);
    EXPECT_EQ(cpu.gpr[V0], 0x42u);
}

// Interrupts taken at an interpreted transfer, on the console with the
// synthetic BIOS and its handler.
class TransferInterruptTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        poke(TEST_BIOS_HANDLER_COUNT, 0); // RAM holds what earlier tests left
        poke(TEST_BIOS_HANDLER_NO_RFE, 0);
        test_bios_handler_hook = [](CPUState *c) { s_a0_in_handler = c->gpr[A0]; };
        s_a0_in_handler = 0;
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        dirty_ram_unregister_text_image();
        psx_irq_set_cause_ptr(nullptr); // the context record goes with the test
        MachineTest::TearDown();
    }
    static void register_text_from_ram(const PsxGameTables &tables)
    {
        std::memcpy(g_text_image, memory_get_ram_ptr() + (TEXT & 0x1FFFFFFFu), PATH_TEXT_BYTES);
        ASSERT_NE(dirty_ram_register_text_image(TEXT & 0x1FFFFFFFu, g_text_image, PATH_TEXT_BYTES), 0u);
        ASSERT_TRUE(psx_game_tables_register(&tables));
    }
    static uint32_t s_a0_in_handler;
};
uint32_t TransferInterruptTest::s_a0_in_handler;

// Kernel-area code jumping with a load in the delay slot: the handler
// taken at the jump's target sees the load in flight.
TEST_F(TransferInterruptTest, AnInterruptAtATransferSeesTheLoadInItsDelaySlot)
{
    poke(KDATA, 0x1234u);
    // sw t2, 0(t3) unmasks the pending controller-port interrupt; then
    // j KCODE + 0x100; lw a0, 0(t1).
    poke(KCODE, sw(T2, T3, 0));
    poke(KCODE + 4, j(KCODE + 0x100));
    poke(KCODE + 8, lw(A0, T1, 0));
    poke(KCODE + 12, NOP);
    dirty_ram_mark_executable_range(KCODE & 0x1FFFFFFFu, 0x200);
    poke(TEST_BIOS_HANDLER_ACK, 1u << 7);
    i_mask = 0;
    psx_irq_raise(7, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[T1] = KDATA;
    cpu.gpr[T2] = 1u << 7;
    cpu.gpr[T3] = 0x1F801074u;
    cpu.gpr[SP_REG] = SP;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, KCODE, 0), 1);
    ASSERT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
    EXPECT_EQ(s_a0_in_handler, 0x1234u);
    EXPECT_EQ(cpu.gpr[A0], 0x1234u);
}

// In a changed game function, an interrupt that became deliverable is taken
// at the next transfer, resuming at the transfer's target.
TEST_F(TransferInterruptTest, AChangedGameFunctionTakesAnInterruptAtItsNextTransfer)
{
    constexpr uint32_t F = TEXT + 0x800, T = F + 0x100;
    static const PsxGameCodeRange ranges[] = {{F, 12}};
    static const PsxGameDispatchEntry rows[] = {{F, 0, 0, 1, translated_other}};
    const PsxGameTables tables = {rows, 1, ranges, 1, TEXT & 0x1FFFFFFFu, (TEXT + PATH_TEXT_BYTES) & 0x1FFFFFFFu};
    poke(F, NOP);
    poke(F + 4, NOP);
    poke(F + 8, NOP);
    register_text_from_ram(tables);
    poke(F, sw(T2, T3, 0)); // the game's version unmasks the pending interrupt
    poke(F + 4, j(T));
    poke(TEST_BIOS_HANDLER_ACK, 1u << 7);
    i_mask = 0;
    psx_irq_raise(7, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[T2] = 1u << 7;
    cpu.gpr[T3] = 0x1F801074u;
    cpu.gpr[SP_REG] = SP;
    g_other_runs = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, F, 0), 1);
    EXPECT_EQ(g_other_runs, 0);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), T);
    EXPECT_EQ(cpu.pc, T);
}

} // namespace
