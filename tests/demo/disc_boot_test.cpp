// The synthetic BIOS's disc boot: SYSTEM.CNF and the EXE read through the
// CD-ROM controller into RAM, the hand-over at the EXE's entry, and every
// refusal leaving the CPU as it was.
#include "demo_machine.h"

#include "disc_fixture.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using disc_fixture::Bytes;

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PS-X EXE of text_sectors sectors loaded at load, entry at entry, no
// stack in its header; the text is a recognisable pattern.
Bytes make_exe(uint32_t load, uint32_t entry, uint32_t text_sectors)
{
    Bytes exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, entry);
    put32(exe, 0x14, 0x80077770u);
    put32(exe, 0x18, load);
    put32(exe, 0x1C, text_sectors * 2048u);
    const Bytes text = disc_fixture::pattern(text_sectors * 2048u, 77);
    exe.insert(exe.end(), text.begin(), text.end());
    return exe;
}

class DiscBoot : public DemoMachine {
protected:
    // Mounts a Mode 2 disc holding files (SYSTEM.CNF given as text when not empty).
    void mount_files(const std::string &system_cnf, std::vector<disc_fixture::IsoFile> files)
    {
        if (!system_cnf.empty())
            files.insert(files.begin(), {"SYSTEM.CNF", Bytes(system_cnf.begin(), system_cnf.end())});
        const Bytes image = disc_fixture::to_mode2_image(disc_fixture::build_iso("BOOTTEST", files, 40));
        mount(dir_.write("boot.bin", image).string());
    }

    disc_fixture::TempDir dir_;
};

TEST_F(DiscBoot, LoadsTheDemoExeFromItsDiscAndHandsOverAtItsEntry)
{
    mount(std::string(KORVANE_DEMO_DIR) + "/demo.cue");
    const Bytes exe = read_file(KORVANE_DEMO_EXE);
    ASSERT_GT(exe.size(), 2048u);
    const uint32_t load = 0x80010000u, entry = 0x80010000u;
    const uint64_t before = psx_cycle_count;

    ASSERT_EQ(test_bios_disc_boot(&cpu), TEST_BIOS_BOOT_OK);
    EXPECT_EQ(cpu.pc, entry);
    EXPECT_EQ(cpu.gpr[29], 0x801FFF00u); // the header's stack
    EXPECT_EQ(cpu.gpr[30], 0x801FFF00u);
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + (load & 0x1FFFFFu), exe.data() + 2048, exe.size() - 2048), 0);
    // Eight sectors or more went through the drive at its own pace (PVD,
    // root twice, SYSTEM.CNF, the header, the text): far more than a
    // sector period of guest time.
    EXPECT_GT(psx_cycle_count - before, 8u * 225792u);
}

TEST_F(DiscBoot, ReadsTheBootLineInItsCommonSpellings)
{
    struct Case {
        const char *cnf;
        uint32_t stack; // expected SP (the header names none)
    } cases[] = {
        {"BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\n", TEST_BIOS_BOOT_DEFAULT_STACK},
        {"boot=cdrom:main.exe;1\n", TEST_BIOS_BOOT_DEFAULT_STACK},      // lower case, no spaces
        {"\tBOOT  =  cdrom:/MAIN.EXE\r\n", TEST_BIOS_BOOT_DEFAULT_STACK}, // forward slash, no version
        {"STACK = 801F0000\r\nBOOT = cdrom:\\MAIN.EXE;1\r\n", 0x801F0000u},
    };
    const Bytes exe = make_exe(0x80020000u, 0x80020800u, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cnf);
        mount_files(c.cnf, {{"MAIN.EXE", exe}});
        cpu.pc = 0;
        ASSERT_EQ(test_bios_disc_boot(&cpu), TEST_BIOS_BOOT_OK);
        EXPECT_EQ(cpu.pc, 0x80020800u);
        EXPECT_EQ(cpu.gpr[28], 0x80077770u);
        EXPECT_EQ(cpu.gpr[29], c.stack);
        EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x20000, exe.data() + 2048, 2 * 2048), 0);
    }
}

TEST_F(DiscBoot, RefusesWithoutTouchingTheCpu)
{
    const char *const cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    Bytes bad_magic = make_exe(0x80020000u, 0x80020000u, 1);
    bad_magic[0] = 'X';
    Bytes text_past_file = make_exe(0x80020000u, 0x80020000u, 1);
    put32(text_past_file, 0x1C, 2 * 2048); // claims two sectors, holds one
    struct Case {
        const char *what;
        const char *cnf;
        std::vector<disc_fixture::IsoFile> files;
        int outcome;
    } cases[] = {
        {"no SYSTEM.CNF", "", {{"MAIN.EXE", make_exe(0x80020000u, 0x80020000u, 1)}}, TEST_BIOS_BOOT_NO_SYSTEM_CNF},
        {"no BOOT line", "TCB = 4\r\n", {{"MAIN.EXE", make_exe(0x80020000u, 0x80020000u, 1)}},
         TEST_BIOS_BOOT_BAD_SYSTEM_CNF},
        {"boot file in a subdirectory", "BOOT = cdrom:\\BIN\\MAIN.EXE;1\r\n",
         {{"MAIN.EXE", make_exe(0x80020000u, 0x80020000u, 1)}}, TEST_BIOS_BOOT_BAD_SYSTEM_CNF},
        {"boot file missing", cnf, {{"OTHER.EXE", make_exe(0x80020000u, 0x80020000u, 1)}}, TEST_BIOS_BOOT_NO_EXE},
        {"not a PS-X EXE", cnf, {{"MAIN.EXE", bad_magic}}, TEST_BIOS_BOOT_BAD_EXE},
        {"text longer than the file", cnf, {{"MAIN.EXE", text_past_file}}, TEST_BIOS_BOOT_BAD_EXE},
        {"text over the kernel area", cnf, {{"MAIN.EXE", make_exe(0x80000000u, 0x80000000u, 1)}},
         TEST_BIOS_BOOT_BAD_EXE},
        {"text past the end of RAM", cnf, {{"MAIN.EXE", make_exe(0x801FF800u, 0x801FF800u, 2)}},
         TEST_BIOS_BOOT_BAD_EXE},
        {"entry outside the text", cnf, {{"MAIN.EXE", make_exe(0x80020000u, 0x80030000u, 1)}},
         TEST_BIOS_BOOT_BAD_EXE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mount_files(c.cnf, c.files);
        cpu.pc = 0x12340000u;
        for (int r = 0; r < 32; r++)
            cpu.gpr[r] = 0xA0000000u + static_cast<uint32_t>(r);
        const CPUState before = cpu;
        EXPECT_EQ(test_bios_disc_boot(&cpu), c.outcome);
        EXPECT_EQ(cpu.pc, before.pc);
        EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0);
        // The text area was not written for a refused header.
        EXPECT_EQ(ram_word(0x80020000u), 0u);
    }
}

TEST_F(DiscBoot, WithoutADiscTheResetCodeKeepsItsCard)
{
    cdrom_init(nullptr);
    EXPECT_EQ(test_bios_disc_boot(&cpu), TEST_BIOS_BOOT_NO_DISC);
    setenv("KORVANE_TEST_BIOS_VBLANKS", "3", 1);
    run_from_reset(nullptr, 100);
    EXPECT_FALSE(stopped_by_limit_);
    EXPECT_EQ(frames_, 3);
    EXPECT_EQ(pixel(test_bios_card_areas[0].x + 1, test_bios_card_areas[0].y + 1), test_bios_card_areas[0].rgb15);
    EXPECT_EQ(ram_word(DEMO_STATUS_ADDR), 0u);
}

} // namespace
