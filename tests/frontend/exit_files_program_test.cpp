// The files the program writes as a run ends, each with a FIFO or a link put
// at its name beforehand: the run ends as it would without them, the FIFO is
// never waited on and nothing is written through the link.
#include "disc_fixture.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using disc_fixture::Bytes;

void put_word(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A disc whose EXE starts with a BREAK: the interpreter runs it, and the
// trap ends the run with its crash line.
std::string break_disc()
{
    Bytes exe(2048 + 2048, 0);
    const char magic[] = "PS-X EXE";
    std::copy(magic, magic + 8, exe.begin());
    put_word(exe, 0x10, 0x80010000u); // entry
    put_word(exe, 0x18, 0x80010000u); // load address
    put_word(exe, 0x1C, 2048);        // text bytes
    put_word(exe, 2048, 0x0000000Du); // break 0
    const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    const Bytes image = disc_fixture::to_mode2_image(disc_fixture::build_iso(
        "EXITTEST", {{"SYSTEM.CNF", Bytes(cnf.begin(), cnf.end())}, {"MAIN.EXE", exe}}, 40));
    return std::string(image.begin(), image.end());
}

struct ExitRun {
    const char *name;      // the file the run writes as it ends
    const char *program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    const char *end_line;  // printed on the way out, on either stream
};

bool names_a_fifo(const fs::path &p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(ExitFilesProgram, AFifoOrALinkAtAnExitFileNameIsLeftAlone)
{
    const ExitRun runs[] = {
        // Every exit writes the run report, even the first refusal.
        {"psx_last_run_report.json", KORVANE_PROGRAM, {}, {}, 1, "korvane: no BIOS selected; exiting.\n"},
        // The guest's end writes the exit trace.
        {"psx_cps_exit_trace.json", KORVANE_TEST_PROGRAM, {"--headless", "--bios", "rom.bin"},
         {"KORVANE_TEST_BIOS_VBLANKS=2"}, 0, "korvane runtime: execution completed, PC="},
        // A guest trap writes the crash line before the fatal halt.
        {"psx_crash.txt", KORVANE_TEST_PROGRAM, {"--headless", "--bios", "rom.bin", "--disc", "break.bin"}, {}, 1,
         "korvane runtime: fatal: BREAK @ PC=0x80010000, code=0x00000"},
    };
    for (const ExitRun &r : runs) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (fifo ? " as a FIFO" : " as a link"));
            ProgramFolder folder(r.program);
            folder.write("rom.bin", test_bios_rom_image());
            folder.write("break.bin", break_disc());
            const fs::path at = folder.dir() / r.name;
            const fs::path theirs = folder.write("theirs.txt", "a file of the player's\n");
            if (fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                fs::create_symlink("theirs.txt", at);

            // A run that waits on the FIFO is ended by the limit (exit code -1).
            const ProgramResult result = folder.run(r.args, r.env, 120000);
            EXPECT_EQ(result.exit_code, r.exit_code) << result.out << result.err;
            EXPECT_NE((result.out + result.err).find(r.end_line), std::string::npos) << result.out << result.err;
            if (fifo) {
                EXPECT_TRUE(names_a_fifo(at));
            } else {
                EXPECT_TRUE(fs::is_symlink(at));
                EXPECT_EQ(ProgramFolder::read(theirs), "a file of the player's\n");
            }
            // The other exit files of the run are written as usual.
            if (std::string(r.name) != "psx_last_run_report.json") {
                EXPECT_NE(ProgramFolder::read(folder.dir() / "psx_last_run_report.json").find("\"reason\":"),
                          std::string::npos);
            }
        }
    }
}

}  // namespace
