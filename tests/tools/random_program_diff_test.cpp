// Differential test of the interpreter: random MIPS I programs (ALU,
// shifts, multiply and divide with HI/LO moves, loads and stores on a
// scratch buffer, forward branches with filled delay slots), each built as a
// guest EXE run through the interpreter and as a static Linux program run by
// qemu-mipsel. The scratch buffer, r1-r25, HI and LO must come out the same.
#include "core/memory.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr size_t SCRATCH_BYTES = 256;
constexpr size_t REGISTERS = 25; // r1-r25
constexpr size_t BUFFER_BYTES = SCRATCH_BYTES + 4 * (REGISTERS + 2);

std::string program_path(int seed, const char *suffix)
{
    return std::string(KORVANE_RANDOM_MIPS_DIR) + "/random_mips_" + std::to_string(seed) + suffix;
}

// What qemu-mipsel's run wrote to its standard output; empty on failure.
std::vector<uint8_t> qemu_buffer(const std::string &program)
{
    const std::string command = std::string("'") + KORVANE_QEMU_MIPSEL + "' '" + program + "'";
    std::vector<uint8_t> out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    uint8_t chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out.clear();
    return out;
}

std::string word_name(size_t index)
{
    if (index < SCRATCH_BYTES / 4)
        return "scratch word " + std::to_string(index);
    index -= SCRATCH_BYTES / 4;
    if (index < REGISTERS)
        return "r" + std::to_string(index + 1);
    return index == REGISTERS ? "HI" : "LO";
}

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(RandomProgramDiff, InterpreterAndQemuAgreeOnRegistersHiLoAndMemory)
{
    if (KORVANE_QEMU_MIPSEL[0] == '\0')
        GTEST_SKIP() << "qemu-mipsel was not found at configure time";
    for (int seed = 1; seed <= KORVANE_RANDOM_MIPS_COUNT; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<uint8_t> want = qemu_buffer(program_path(seed, ".linux"));
        ASSERT_EQ(want.size(), BUFFER_BYTES) << "qemu-mipsel run failed";

        GuestExe exe;
        std::string error;
        ASSERT_TRUE(guest_exe_read_file(program_path(seed, ".exe").c_str(), exe, error)) << error;
        static CPUState cpu;
        guest_exe_load(cpu, exe);
        const GuestRunResult r = guest_run(cpu, exe.entry, 1000000);
        ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
        const uint32_t buffer = cpu.gpr[2]; // main returns the buffer's address
        std::vector<uint8_t> got(BUFFER_BYTES);
        for (size_t i = 0; i < BUFFER_BYTES; i++)
            got[i] = static_cast<uint8_t>(psx_read_byte(buffer + static_cast<uint32_t>(i)));

        int differences = 0;
        for (size_t w = 0; w < BUFFER_BYTES / 4 && differences < 8; w++) {
            const uint32_t ours = le32(&got[4 * w]), qemu = le32(&want[4 * w]);
            if (ours != qemu) {
                ADD_FAILURE() << word_name(w) << ": interpreter 0x" << std::hex << ours << ", qemu 0x" << qemu;
                differences++;
            }
        }
    }
}

} // namespace
