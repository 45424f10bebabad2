/* The block general-foundations writes at 0x80076ACC for the second soul
** routine, run in the interpreter: the byte the scene gate tests is set
** from $v1 and the routine returns to its caller. */
#include <gtest/gtest.h>

#include <cstring>

#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_decoded.h"
#include "game_mods_fixture.h"
#include "tools/guest_runner.h"

namespace {

using namespace game_mods_fixture;

constexpr uint32_t kBlock = 0x80076ACC;
constexpr uint32_t kRecord = 0x80100000;

class SoulsBlockRunTest : public GameModsTest {
protected:
    void TearDown() override
    {
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        dirty_ram_reset_for_boot();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        interp_decoded_reset();
        psx_icache_reset();
        interrupts_init();
        GameModsTest::TearDown();
    }
};

TEST_F(SoulsBlockRunTest, SecondRoutineBlockStoresTheSoulMarkAndReturns)
{
    // The resolver's own bytes for the block, from a reveal threshold change.
    ManifestBuilder manifest("brolt.tweaks.general-foundations", "1.3.0", "builtin:brolt-general-foundations");
    manifest.target("SLUS-04417", kSyntheticDiscDigest);
    for (const char *feature : {"armor_c_rank_unlock", "armor_d_rank_unlock", "normalize_unarmored_arvek_defense",
                                "normalize_ivrel_defense", "boss_q_revealed_souls", "boss_q_revealed_refight_souls"})
        manifest.feature(feature);
    manifest.integer_option("boss_q_revealed_souls", "souls", 256, 256, 9999)
        .integer_option("boss_q_revealed_refight_souls", "souls", 256, 256, 9999);
    // Only the items the soul writes read, of their lengths.
    auto &items = release_["brolt.tweaks.general-foundations"];
    const std::pair<const char *, size_t> soul_items[] = {
        {"souls gate first routine guard main_exe:0x8001e41c", 12},
        {"souls gate first routine main_exe:0x8001e41c", 12},
        {"souls hook first routine guard main_exe:0x8001e45c", 4},
        {"souls gate second routine guard main_exe:0x8001f168", 12},
        {"souls gate second routine main_exe:0x8001f168", 12},
        {"souls hook second routine guard main_exe:0x8001f1b4", 4},
        {"souls gate third routine guard main_exe:0x800347a4", 88},
        {"souls gate disc routine guard disc_user:0x19e06d78", 16},
        {"souls gate disc routine disc_user:0x19e06d78", 16},
        {"souls hook disc routine guard disc_user:0x19e06dc0", 4}};
    for (const auto &[item, length] : soul_items)
        items[item] = std::string(2 * length, '1');
    Bytes third(88, 0x22);
    third[52] = 0xB8, third[53] = 0x0B;
    items["souls gate third routine main_exe:0x800347a4"] = hex(third);
    ASSERT_TRUE(resolve("brolt-general-foundations", read(manifest),
                        selection({{"boss_q_revealed_souls", true, {{"souls", "5000"}}}})))
        << errors_text();
    Bytes block;
    for (const KorvaneV4::ModResolution::Write &write : writes_)
        if (write.address == kBlock)
            block = write.replacement;
    ASSERT_EQ(block.size(), 12u);

    GuestExe exe;
    exe.entry = exe.load_address = kBlock;
    exe.stack = 0x801FFF00u;
    exe.text = block;
    CPUState cpu{};
    guest_exe_load(cpu, exe);
    memory_get_ram_ptr()[(kRecord & 0x1FFFFFu) + 0x15A] = 0xEE;
    cpu.gpr[3] = 0x20;     // $v1
    cpu.gpr[5] = kRecord;  // $a1: the record
    cpu.gpr[31] = 0;       // return to 0 ends the run
    const GuestRunResult run = guest_run(cpu, kBlock, 100);
    ASSERT_EQ(run.stop, GuestStop::JumpToZero) << run.error;
    EXPECT_EQ(run.instructions, 3u);
    EXPECT_EQ(memory_get_ram_ptr()[(kRecord & 0x1FFFFFu) + 0x15A], 0x1C);
    EXPECT_EQ(memory_get_ram_ptr()[(kRecord & 0x1FFFFFu) + 0x159], 0x00);
    EXPECT_EQ(cpu.gpr[3], 0x20u);  // the routine's $v1 is kept
}

}  // namespace
