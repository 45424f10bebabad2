// The new-game code in the interpreter: the hook, the cave as the resolver
// fills it and the tail, run on a synthetic progress record, and the intro
// block with and without the stage flag. The resolver's hex text is checked
// against the assembled source first.
#include <cstring>

#include "brolt_later_manifests.h"
#include "dispatch/guest_interface.h"
#include "game_mods/brolt_new_game.h"
#include "guest_code_fixture.h"
#include "tools/guest_runner.h"

namespace {

using namespace game_mods_fixture;
using namespace KorvaneV4::BroltMods::NewGame;

// Runs the new-game machine code in the guest interpreter and compares a whole 0x200-byte record
// with a prediction. A first test ties the hex text to the assembled source, so the later runs
// speak for both. For a run, load() builds an image with the blocks at their addresses and fills
// the record and the caller's data with patterns. run_from() then sets the registers and executes
// until the code returns to address zero. The expected bytes start from a snapshot taken after
// load() and before the run.
constexpr uint32_t kLoadAddress = 0x8001E000u;
constexpr uint32_t kCodeEnd = 0x8007A200u;
constexpr uint32_t kRecord = 0x80100000u;
constexpr uint32_t kCallerData = 0x80120000u;  // $s1
constexpr uint32_t kIntroFlag = 0x800E3130u;   // $t2 + 0x3130
constexpr uint32_t kRa = 31, kA1 = 5, kS1 = 17, kT2 = 10, kT6 = 14;


// Loads the code (hex text patched as given) at its addresses, with
// "jr ra; nop" behind the intro block where the routine would go on.
class NewGameCodeTest : public GuestCodeTest {
protected:
    void SetUp() override
    {
        GuestCodeTest::SetUp();
        fill_later_release_items(release_);
    }
    void load(const Bytes &cave, uint8_t armour_code)
    {
        GuestExe exe;
        exe.entry = kLoadAddress;
        exe.load_address = kLoadAddress;
        exe.stack = 0x801FFF00u;
        exe.text.assign(kCodeEnd - kLoadAddress, 0);
        const auto place = [&](uint32_t address, const Bytes &bytes) {
            std::memcpy(exe.text.data() + (address - kLoadAddress), bytes.data(), bytes.size());
        };
        Bytes intro = decoded(kIntroArmorReplace);
        // The patched byte is the low byte of the block's first little-endian word, which carries
        // the armour code. Byte 0 is also the one the resolver changes.
        intro[0] = armour_code;
        place(kIntroArmorAddress, intro);
        // Returning here keeps the run inside the 40-byte block. The two words end at 0x8001E194,
        // short of the hook at 0x8001E1B4, so the placements do not overlap.
        place(kIntroArmorAddress + kIntroArmorBytes, words({0x03E00008u, 0}));
        place(kHookAddress, decoded(kHookReplace));
        place(kCaveAddress, cave);
        place(kTailAddress, decoded(kTailReplace));
        guest_exe_load(cpu_, exe);
        // No byte value repeats within 256 bytes, so a copy from the wrong offset or a stray store
        // is likely to show in the full comparison.
        for (uint32_t i = 0; i < 0x200; i++)
            *guest_ram(kRecord + i) = static_cast<uint8_t>(0xC3 ^ i);
        for (uint32_t i = 0; i < 68; i++)
            *guest_ram(kCallerData + 0x5874 + i) = static_cast<uint8_t>(0x11 + 3 * i);
    }
    Bytes record(void) const
    {
        return Bytes(guest_ram(kRecord), guest_ram(kRecord) + 0x200);
    }
    void run_from(uint32_t pc)
    {
        // A return address of 0 turns the routine's final return into the JumpToZero stop that is
        // asserted below.
        cpu_.gpr[kRa] = 0;
        cpu_.gpr[kA1] = kRecord;
        cpu_.gpr[kS1] = kCallerData;
        cpu_.gpr[kT2] = 0x800E0000u;
        // The hook loads $t6 with 16 in its delay slot. Starting from another value shows that the
        // code does not lean on what the caller left there.
        cpu_.gpr[kT6] = 0xDEAD;
        const GuestRunResult result = guest_run(cpu_, pc, 10000);
        ASSERT_EQ(result.stop, GuestStop::JumpToZero) << result.error;
        // The caller goes on using $a1 and $s1 after the hook, so the code must hand both back
        // unchanged.
        EXPECT_EQ(cpu_.gpr[kA1], kRecord);
        EXPECT_EQ(cpu_.gpr[kS1], kCallerData);
    }
    // Static, so its contents outlive a single test. A run must go through load() and run_from(),
    // which set up the memory and the registers it depends on.
    static CPUState cpu_;
};

CPUState NewGameCodeTest::cpu_;

TEST_F(NewGameCodeTest, TheHexTextIsTheAssembledSource)
{
    const std::pair<uint32_t, const char *> blocks[] = {{kHookAddress, kHookReplace},
                                                        {kCaveAddress, kTemplateReplace},
                                                        {kTailAddress, kTailReplace},
                                                        {kIntroArmorAddress, kIntroArmorReplace}};
    for (const auto &[address, text] : blocks) {
        SCOPED_TRACE(address);
        EXPECT_EQ(assembled_section(KORVANE_NEW_GAME_CODE_ELF, address), decoded(text));
    }
    // The size constants are used apart from the text: load() finds the end of the intro block
    // with kIntroArmorBytes, so a length that drifted would put the return in the wrong place.
    EXPECT_EQ(decoded(kTemplateReplace).size(), kCaveBytes);
    EXPECT_EQ(decoded(kTailReplace).size(), kTailBytes);
    EXPECT_EQ(decoded(kIntroArmorReplace).size(), kIntroArmorBytes);
}

TEST_F(NewGameCodeTest, HookCaveAndTailFillTheRecordAndReturnToTheCaller)
{
    const KorvaneV4::ModPackage package = read(new_game_manifest());
    // Each kind of cave value is chosen at least once. Where a feature exists for both characters,
    // the two get different settings, so swapped fields would show.
    const KorvaneV4::ModSelection choice =
        selection({{"arvek_life_upgrades", true, {{"count", "16"}}},
                   {"ivrel_life_upgrades", true, {{"count", "3"}}},
                   {"arvek_energy_upgrades", true, {{"count", "8"}}},
                   {"ivrel_energy_upgrades", true, {{"count", "1"}}},
                   {"arvek_starting_rank", true, {{"rank", "UH"}}},
                   {"ivrel_starting_rank", true, {{"rank", "GA"}}},
                   {"life_tank_1"}, {"life_tank_8"}, {"reserve_tank_2"},
                   {"intro_stage_armor", true, {{"armor", "armor_a"}}},
                   {"part_10"}, {"part_15"}, {"part_24"}, {"parts_life_up_3"}, {"parts_energy_up_1"}});
    ASSERT_TRUE(resolve("brolt-new-game", package, choice)) << errors_text();
    ASSERT_GE(writes_.size(), 3u);
    // The resolver emits hook, cave, tail in that order. Checking the address first keeps a
    // changed order from loading another block as the cave.
    ASSERT_EQ(writes_[1].address, kCaveAddress);
    const Bytes cave = writes_[1].replacement;

    // The word at 0x15C selects a branch. When it is zero, bytes 0x5E and 0x38 keep their old
    // contents; when it is 0x2F they become 47 - 11 = 36 and 47 - 15 = 32.
    for (uint32_t word_15c : {0u, 0x2Fu}) {
        SCOPED_TRACE(word_15c);
        load(cave, 3);
        std::memcpy(guest_ram(kRecord + 0x15C), &word_15c, 4);
        Bytes expected = record();
        run_from(kHookAddress);
        // Life is 32 + 2 * count, giving 64 for 16 and 38 for 3. Energy is 48 + 2 * count, giving
        // 64 for 8 and 50 for 1.
        expected[0x5B] = 64;
        expected[0x5C] = 38;
        // This byte is merged with OR, so bits already in the record survive. The tank and parts
        // fields below are overwritten instead.
        expected[0x5F] |= 0x05;
        expected[0x61] = 64;
        expected[0x62] = 50;
        expected[0x69] = 0x0F;
        expected[0x6B] = 0x20;
        expected[0x6C] = 0x81;
        expected[0x6D] = 0x04;
        expected[0x6F] = 0x01;
        expected[0x8D] = 0;
        expected[0x8E] = 2;
        const uint16_t ranks[2] = {9999, 1200};
        std::memcpy(&expected[0xD2], ranks, 4);
        // The three chosen parts together: part_10 is 0x8000, and part_15 and part_24 supply the
        // two bits of the upper half, 0x0210.
        const uint32_t parts = 0x02108000u;
        std::memcpy(&expected[0x70], &parts, 4);
        // The 68 bytes are copied from $s1 + 0x5874, the area load() filled with its own pattern.
        std::memcpy(&expected[0xD8], guest_ram(kCallerData + 0x5874), 68);
        if (word_15c) {
            expected[0x5E] = static_cast<uint8_t>(word_15c - 11);
            expected[0x38] = static_cast<uint8_t>(word_15c - 15);
        }
        EXPECT_EQ(record(), expected);
    }
}

TEST_F(NewGameCodeTest, IntroBlockStoresTheArmourCodeOrTheStageFlagValues)
{
    // Values on both sides of the special one: 5 behaves like 0, so the block tests for equality
    // with 4 and not for a minimum.
    for (uint32_t flag : {0u, 4u, 5u}) {
        SCOPED_TRACE(flag);
        load(decoded(kTemplateReplace), 2);
        std::memcpy(guest_ram(kIntroFlag), &flag, 4);
        Bytes expected = record();
        run_from(kIntroArmorAddress);
        if (flag == 4) {
            // With the flag at 4 the armour code 2 goes to 0x5F with 8 added, and 0x5E receives 4.
            // For other flags the code itself goes to 0x5E and 0x5F is left alone.
            expected[0x5F] = 2 + 8;
            expected[0x5E] = 4;
        } else {
            expected[0x5E] = 2;
        }
        EXPECT_EQ(record(), expected);
    }
}

}  // namespace
