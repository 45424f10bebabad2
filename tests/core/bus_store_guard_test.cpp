// The RAM store path: the configured word-store guards after game start, the
// card-event protection, the watched word and the code-change tracking.
#include "core/dma_bus_hooks.h"
#include "core/memory.h"
#include "core/memory_game_config.h"
#include "core/store_path.h"
#include "debug/card_data_writes.h"
#include "debug/parity_trace.h"
#include "dispatch/code_guard_bus_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/fntrace.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kGameEntry = 0x80010000;

// RAM, dirty pages, game start and guard configuration are globals of the emulator, so every test
// begins and ends with them at their defaults.
class BusStoreGuards : public ::testing::Test {
protected:
    // The game must count as not started, because the guards act only after the start; each test
    // decides for itself when that happens.
    void SetUp() override
    {
        memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        dirty_ram_reset_for_boot();
        fntrace_reset(); // game not started
        PsxBusGameConfig cfg;
        psx_bus_game_config_defaults(&cfg);
        memory_set_game_config(&cfg);
        fntrace_set_game_range(kGameEntry, 0);
    }
    // Also restores the configuration after a test that moved the guards, so that later suites see
    // the usual addresses.
    void TearDown() override
    {
        PsxBusGameConfig cfg;
        psx_bus_game_config_defaults(&cfg);
        memory_set_game_config(&cfg);
        fntrace_reset();
        dirty_ram_reset_for_boot();
    }
};

// Reaching the entry address is what marks the game as started. The start also clears the first
// words of RAM, so a test has to put its own values there afterwards. A failed ASSERT leaves this
// helper only, not the calling test.
void start_game()
{
    fntrace_set_game_range(kGameEntry, 0);
    fntrace_maybe_mark_game_started(nullptr, kGameEntry);
    ASSERT_TRUE(fntrace_is_game_started());
}

// The guards judge a store by the PC noted last, not by an argument, so it has to be set before
// the write. It stays set and also applies to later plain psx_write_ calls.
void store_word_from(uint32_t pc, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = pc;
    psx_write_word(address, value);
}

TEST_F(BusStoreGuards, LowRamGuardDropsWordStoresOnlyAfterGameStart)
{
    store_word_from(0xBFC10A00, 0x80000000, 0x12345678);
    EXPECT_EQ(psx_read_word(0x80000000), 0x12345678u); // the BIOS owns low RAM before the game

    start_game(); // the game start clears the boot scratch words
    EXPECT_EQ(psx_read_word(0x80000000), 0u);
    store_word_from(0xBFC10A00, 0x80000000, 0xAAAAAAAA);
    EXPECT_EQ(psx_read_word(0x80000000), 0u);
    store_word_from(0xBFC10A00, 0x80000008, 0xAAAAAAAA);
    EXPECT_EQ(psx_read_word(0x80000008), 0u);
    store_word_from(0xBFC10A00, 0x80000010, 0xAAAAAAAA); // past offset 0xF
    EXPECT_EQ(psx_read_word(0x80000010), 0xAAAAAAAAu);
    // Same PC as the dropped word stores, so the width is the only difference.
    g_debug_last_store_pc = 0xBFC10A00;
    psx_write_half(0x80000000, 0xBEEF); // halfword stores have no guard
    // The halfword replaces the low half; the upper half is 0 from the clearing at game start.
    EXPECT_EQ(psx_read_word(0x80000000), 0x0000BEEFu);
}

TEST_F(BusStoreGuards, RamWordZeroGuardCoversOnlyOffsetZero)
{
    start_game();
    // A sample of the default list, which holds ten addresses.
    const uint32_t pcs[] = {0x80012434, 0x800125AC, 0xBFC04E90, 0xBFC41C50};
    for (uint32_t pc : pcs) {
        SCOPED_TRACE(pc);
        // The PC doubles as the stored value, so each round writes a different number and a value
        // left over from the round before cannot pass for a new one.
        store_word_from(pc, 0x80000000, pc);
        EXPECT_EQ(psx_read_word(0x80000000), 0u);
        store_word_from(pc, 0x80000004, pc);
        EXPECT_EQ(psx_read_word(0x80000004), pc);
    }
    store_word_from(0x80012438, 0x80000000, 7); // a PC outside the list
    EXPECT_EQ(psx_read_word(0x80000000), 7u);
}

TEST_F(BusStoreGuards, GuardAddressesComeFromTheGameConfiguration)
{
    PsxBusGameConfig cfg;
    psx_bus_game_config_defaults(&cfg);
    EXPECT_EQ(cfg.low_ram_guard_pc, 0xBFC10A00u);
    EXPECT_EQ(cfg.ram_word0_guard_count, 10u);
    // Moves the low RAM guard to another PC and empties the list for word 0. The old addresses
    // must then store freely, which the two stores after the game start check.
    cfg.low_ram_guard_pc = 0x80020000;
    cfg.ram_word0_guard_count = 0;
    ASSERT_TRUE(memory_set_game_config(&cfg));
    start_game();
    store_word_from(0xBFC10A00, 0x80000004, 1);
    EXPECT_EQ(psx_read_word(0x80000004), 1u);
    store_word_from(0x80012434, 0x80000000, 2);
    EXPECT_EQ(psx_read_word(0x80000000), 2u);
    store_word_from(0x80020000, 0x80000004, 3);
    // The store from the new guard PC was dropped, so the 1 written before it is still there.
    EXPECT_EQ(psx_read_word(0x80000004), 1u);

    // One entry more than the list can hold. The whole configuration is refused, not just
    // shortened.
    PsxBusGameConfig bad = cfg;
    bad.ram_word0_guard_count = PSX_RAM_WORD0_GUARD_MAX + 1;
    EXPECT_FALSE(memory_set_game_config(&bad));
    EXPECT_FALSE(memory_set_game_config(nullptr));
    EXPECT_EQ(memory_get_game_config()->low_ram_guard_pc, 0x80020000u); // a refusal changes nothing
}

// `status_address` is the second word of the block: the class lies 4 bytes before it, the event
// kind 4 after and the mode 8 after. The tests then try to change the status from 0x4000 to
// 0x2000.
void put_event_block(uint32_t status_address, uint32_t kind)
{
    psx_write_word(status_address - 4, 0xF0000011);
    psx_write_word(status_address, 0x4000);
    psx_write_word(status_address + 4, kind);
    psx_write_word(status_address + 8, 0x2000);
}

TEST_F(BusStoreGuards, CardEventProtectionKeepsTheBlockStatusWhenSwitchedOn)
{
    setenv("PSX_QUARN_CARD_EVCB_PROTECT", "1", 1);
    // The switch is remembered once read, so a change of the environment takes effect only after
    // this reset. The same pair at the end keeps the setting out of later tests.
    psx_store_path_reset_switches();
    start_game();
    put_event_block(0x80070004, 0x100);
    // PC, status and event kind all fit the protected case, so the store is dropped and 0x4000
    // stays.
    store_word_from(0xBFC117E4, 0x80070004, 0x2000);
    EXPECT_EQ(psx_read_word(0x80070004), 0x4000u);
    put_event_block(0x80070104, 0x1000); // another event kind: the store lands
    store_word_from(0xBFC117E4, 0x80070104, 0x2000);
    EXPECT_EQ(psx_read_word(0x80070104), 0x2000u);
    // The status is at 0x801FFFF8, so the mode word would be at 0x80200000, just past the 2 MB of
    // RAM.
    put_event_block(0x801FFFF8, 0x100); // block runs past the end of RAM: not protected
    store_word_from(0xBFC117E4, 0x801FFFF8, 0x2000);
    EXPECT_EQ(psx_read_word(0x801FFFF8), 0x2000u);
    unsetenv("PSX_QUARN_CARD_EVCB_PROTECT");
    psx_store_path_reset_switches();
}

TEST_F(BusStoreGuards, CardEventProtectionIsOffByDefault)
{
    unsetenv("PSX_QUARN_CARD_EVCB_PROTECT");
    // Makes the store path read the environment again, in case an earlier test left the switch
    // remembered as on.
    psx_store_path_reset_switches();
    start_game();
    put_event_block(0x80070004, 0x100);
    // The same block, PC and value as in the protected case; only the switch differs, and the
    // store lands.
    store_word_from(0xBFC117E4, 0x80070004, 0x2000);
    EXPECT_EQ(psx_read_word(0x80070004), 0x2000u);
}

TEST_F(BusStoreGuards, WatchedWordRecordsOldAndNewValueWithTheDmaAttribution)
{
    store_word_from(0x80030000, 0x80079D44, 0x11);
    // Sets by hand what a running DMA on channel 3 would show, so that the next record has
    // something to copy.
    g_dma_exec_depth = 1;
    g_dma_cur_ch = 3;
    g_dma_cur_madr = 0x79D44;
    store_word_from(0x80030004, 0x80079D44, 0x22);
    // Back to the idle values, or later stores would be put down to a transfer that is over.
    g_dma_exec_depth = 0;
    g_dma_cur_ch = -1;
    psx_write_half(0x80079D44, 0x33); // words only
    // Two word stores, two records: the halfword added none. Records count from 0, so the second
    // one has seq 1.
    ASSERT_EQ(g_d44_seq, 2u);
    EXPECT_EQ(g_d44_ring[0].old_value, 0u);
    EXPECT_EQ(g_d44_ring[0].new_value, 0x11u);
    EXPECT_EQ(g_d44_ring[1].seq, 1u);
    EXPECT_EQ(g_d44_ring[1].old_value, 0x11u);
    EXPECT_EQ(g_d44_ring[1].store_pc, 0x80030004u);
    EXPECT_EQ(g_d44_ring[1].dma_cur_ch, 3u);
    EXPECT_EQ(g_d44_ring[1].dma_cur_madr, 0x79D44u);
}

// The trace wants a function that reads guest words; this one gives 0 for any address, as the test
// looks only at the noted store PC.
uint32_t read_no_word(CPUState *, uint32_t)
{
    return 0;
}

// The store path skips the debug watchers while none is armed: armed, each
// still sees the stores made through the bus, and disarmed it sees none.
TEST_F(BusStoreGuards, ArmedStoreWatchersSeeTheStoresMadeThroughTheBus)
{
    card_data_writes_reset();
    g_debug_last_store_pc = 0x80030010;
    card_data_writes_arm(0x5A, 10, 5, 1);
    psx_write_byte(0x80100000, 0x11);
    // Low byte 0x5A is the armed value, so this store is the one recorded; the byte store before
    // it holds 0x11 and does not match.
    psx_write_half(0x80100002, 0x125A);
    psx_write_word(0x80100004, 0x5A); // disarmed by the halfword
    const CardDataWrite *ring = nullptr;
    uint64_t seq = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &seq, nullptr), 1u);
    // The record has the RAM offset without the segment bits of the guest address.
    EXPECT_EQ(ring[0].addr, 0x100002u);
    EXPECT_EQ(ring[0].value, 0x125Au);
    EXPECT_EQ(ring[0].width, 2u);
    EXPECT_EQ(ring[0].store_pc, 0x80030010u);
    card_data_writes_reset();

    const uint32_t watch[] = {0x80100010u};
    parity_trace_config(0, 0, 0, 0, watch, 1);
    parity_trace_arm(1);
    g_debug_last_store_pc = 0x80030020;
    psx_write_word(0x80100010, 7);
    parity_trace_arm(0);
    g_debug_last_store_pc = 0x80030024;
    psx_write_word(0x80100010, 8); // not noted: disarmed
    // Armed again only to take a record. No store follows, so the PC in it must come from the
    // first armed period.
    parity_trace_arm(1);
    parity_trace_record(PARITY_KIND_DISPATCH, 0x80020000, 0, 0, 0x80020000, read_no_word, nullptr);
    ParityRecord r{};
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    // The PC of the armed store, 0x80030020; the later one at 0x80030024 would show up here if the
    // disarmed watcher had still been listening.
    EXPECT_EQ(r.wwpc[0], 0x80030020u);
    parity_trace_arm(0);
    parity_trace_reset();
    // Takes the watch list away as well, since `watch` is local to this test.
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
}

TEST_F(BusStoreGuards, StoreAcrossAPageMarksOnlyItsFirstPageChanged)
{
    // The generation is compared relative to this value, because resetting the dirty pages need
    // not set it back to a fixed number.
    uint32_t gen = g_dirty_ram_code_gen;
    // The four bytes run from 0xFFFE to 0x10001, two on each side of the page border.
    psx_write_word(0x8000FFFE, 0xFFFFFFFF);
    EXPECT_TRUE(dirty_ram_page_is_dirty(0xF000));
    EXPECT_FALSE(dirty_ram_page_is_dirty(0x10000));
    // Going from clean to dirty raises the generation once. Further stores to the same page leave
    // it alone, as the byte store below shows.
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x8000F000, 1); // page already dirty: same generation
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // The data itself does cross the border, although the second page is not marked.
    EXPECT_EQ(psx_read_half(0x80010000), 0xFFFFu);
}

TEST_F(BusStoreGuards, ClearingTheLowBootScratchBypassesTheGuards)
{
    // Words at the start and at the end of the cleared range, and one just behind it at 0x10,
    // which must survive.
    psx_write_word(0x80000000, 1);
    psx_write_word(0x8000000C, 2);
    psx_write_word(0x80000010, 3);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(psx_read_word(0x80000000), 0u);
    EXPECT_EQ(psx_read_word(0x8000000C), 0u);
    EXPECT_EQ(psx_read_word(0x80000010), 3u);
}

} // namespace
