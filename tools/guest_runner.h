// guest_runner.h: loads a PS-X EXE into guest RAM and interprets it until
// the guest jumps to address 0; shared by korvane-run-exe and the benchmarks.
#ifndef KORVANE_TOOLS_GUEST_RUNNER_H
#define KORVANE_TOOLS_GUEST_RUNNER_H

#include "dispatch/guest_interface.h"

#include <cstdint>
#include <string>
#include <vector>

struct GuestExe {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t load_address = 0;
    uint32_t stack = 0;
    std::vector<uint8_t> text;
};

enum class GuestStop { JumpToZero, InstructionLimit, Fatal };

struct GuestRunResult {
    GuestStop stop = GuestStop::Fatal;
    uint32_t pc = 0;           // where execution stood (0 after a jump to 0)
    uint64_t instructions = 0; // interpreted, delay slots included
    std::string error;         // why a fatal stop happened
};

// The EXE through the PS-X EXE parser (validated header, text within RAM).
bool guest_exe_read(const std::vector<uint8_t> &file, GuestExe &exe, std::string &error);
bool guest_exe_read_file(const char *path, GuestExe &exe, std::string &error);

// Fresh boot state, the text in RAM (marked as code loaded at run time) and
// the EXE's GP and stack in a zeroed context record.
void guest_exe_load(CPUState &cpu, const GuestExe &exe);

// Interprets from pc until a jump to 0, max_instructions, or a fatal stop.
GuestRunResult guest_run(CPUState &cpu, uint32_t pc, uint64_t max_instructions);

#endif
