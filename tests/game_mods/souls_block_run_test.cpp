/* The blocks general-foundations writes behind the soul routines' closing
** hooks: the resolver's bytes are the assembled source, and the second
** routine's block, run in the interpreter, sets the byte the scene gate
** tests from $v1 and returns to the routine's caller. */
#include <gtest/gtest.h>

#include "guest_code_fixture.h"
#include "tools/guest_runner.h"

namespace {

using namespace game_mods_fixture;

constexpr uint32_t kBlock = 0x80076ACC;
constexpr uint32_t kSoulsRecord = 0x80100000;

class SoulsBlockRunTest : public GuestCodeTest {};

TEST_F(SoulsBlockRunTest, BlocksAreTheAssembledSourceAndTheSecondStoresTheSoulMarkAndReturns)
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
    for (uint32_t address : {0x80076AC0u, kBlock, 0x80076AD8u}) {
        SCOPED_TRACE(address);
        const KorvaneV4::ModResolution::Write *write = write_at(writes_, address);
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->replacement, assembled_section(KORVANE_SOULS_CODE_ELF, address));
    }
    const Bytes block = write_at(writes_, kBlock)->replacement;
    ASSERT_EQ(block.size(), 12u);

    GuestExe exe;
    exe.entry = exe.load_address = kBlock;
    exe.stack = 0x801FFF00u;
    exe.text = block;
    CPUState cpu{};
    guest_exe_load(cpu, exe);
    *guest_ram(kSoulsRecord + 0x15A) = 0xEE;
    cpu.gpr[3] = 0x20;     // $v1
    cpu.gpr[5] = kSoulsRecord;  // $a1: the record
    cpu.gpr[31] = 0;       // return to 0 ends the run
    const GuestRunResult run = guest_run(cpu, kBlock, 100);
    ASSERT_EQ(run.stop, GuestStop::JumpToZero) << run.error;
    EXPECT_EQ(run.instructions, 3u);
    EXPECT_EQ(*guest_ram(kSoulsRecord + 0x15A), 0x1C);
    EXPECT_EQ(*guest_ram(kSoulsRecord + 0x159), 0x00);
    EXPECT_EQ(cpu.gpr[3], 0x20u);  // the routine's $v1 is kept
}

}  // namespace
