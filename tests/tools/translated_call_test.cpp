// A guest EXE calls (JAL) a function that also exists as translated code
// registered with a text image: translated code runs while the guest bytes
// are intact, the interpreter once the guest changed one byte of it.
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "tools/elf32_reader.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t NATIVE_RUNS = 0x80180010u;
constexpr uint32_t INTERPRETED_RUNS = 0x80180014u;

// The translated form of marked_fn, in the generated-code shape: its JR RA
// leaves the return address as the transfer PC.
void translated_marked_fn(CPUState *cpu)
{
    cpu->pc = 0;
    cpu->write32(NATIVE_RUNS, cpu->read32(NATIVE_RUNS) + 1);
    cpu->pc = cpu->gpr[31];
}

TEST(TranslatedCall, TranslatedCodeRunsUntilTheGuestChangesItsBytesThenTheInterpreterDoes)
{
    Elf32Image elf;
    std::string error;
    ASSERT_TRUE(elf32_read(KORVANE_GUEST_TRANSLATED_CALL_ELF, elf, error)) << error;
    uint32_t fn = elf.symbol("marked_fn"), end = elf.symbol("marked_fn_end");
    ASSERT_NE(fn, 0u);
    ASSERT_GT(end, fn);

    GuestExe exe;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_TRANSLATED_CALL_EXE, exe, error)) << error;
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    psx_write_word(NATIVE_RUNS, 0);
    psx_write_word(INTERPRETED_RUNS, 0);

    // The game's tables and its text image, as start-up registers them.
    static std::vector<uint8_t> image;
    image = exe.text;
    uint32_t lo = exe.load_address & 0x1FFFFFFFu;
    ASSERT_NE(dirty_ram_register_text_image(lo, image.data(), static_cast<uint32_t>(image.size())), 0u);
    static const PsxGameCodeRange ranges[] = {{fn, end - fn}};
    static const PsxGameDispatchEntry rows[] = {{fn, 0, 0, 1, translated_marked_fn}};
    const PsxGameTables tables = {rows, 1, ranges, 1, fn & 0x1FFFFFFFu, end & 0x1FFFFFFFu};
    ASSERT_TRUE(psx_game_tables_register(&tables));

    GuestRunResult r = guest_run(cpu, exe.entry, 1000000);
    psx_game_tables_register(nullptr);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    EXPECT_EQ(psx_read_word(NATIVE_RUNS), 1u) << "the first call runs the translated function";
    EXPECT_EQ(psx_read_word(INTERPRETED_RUNS), 1u) << "the second call interprets the changed guest code";
    EXPECT_EQ(psx_read_word(end - 4), 0x00000020u);
}

} // namespace
