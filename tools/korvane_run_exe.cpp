// korvane_run_exe.cpp: runs a PS-X EXE in the guest interpreter, for tests
// and developers.
//   korvane-run-exe [--max-instructions N] [--dump ADDR:LEN]... FILE.exe
// Loads the EXE's text into guest RAM, starts at its entry with its GP and
// stack, and interprets until the guest jumps to address 0 or the limit is
// reached. Prints one "exit" line, the registers, and each requested dump, at
// every end of a run, the runtime's fatal halt included (a SYSCALL or BREAK
// with no handler), which ends the process from inside the run.
// Exit status: 0 the guest jumped to 0, 2 the instruction limit, 1 a fatal
// stop (bad arguments, unreadable EXE, a refused instruction, a PC outside
// RAM, a fatal halt).
#include "tools/guest_runner.h"

#include "core/cycles.h"
#include "core/fatal_halt.h"
#include "core/memory.h"
#include "dispatch/interpreter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t k_default_max_instructions = 1000000000ull;
constexpr uint32_t k_max_dump_bytes = PSX_RAM_SIZE;

struct Dump {
    uint32_t address;
    uint32_t length_bytes;
};

bool parse_u32(const char *text, uint32_t &out)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end || errno || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_u64(const char *text, uint64_t &out)
{
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end || errno || text[0] == '-')
        return false;
    out = v;
    return true;
}

bool parse_dump(const char *text, Dump &d)
{
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    std::string addr(text, colon);
    return parse_u32(addr.c_str(), d.address) && parse_u32(colon + 1, d.length_bytes) && d.length_bytes > 0 &&
           d.length_bytes <= k_max_dump_bytes;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: korvane-run-exe [--max-instructions N] [--dump ADDR:LEN]... FILE.exe\n"
                 "Interprets the PS-X EXE until it jumps to address 0 (status 0), runs N instructions\n"
                 "(status 2, default 1000000000) or stops fatally (status 1), then prints the exit line,\n"
                 "the registers and each dump of LEN bytes at guest address ADDR.\n"
                 "The guest's exceptions enter its own handler at 0x80000080: a program without one\n"
                 "there loops until the instruction limit after an exception; a SYSCALL or BREAK\n"
                 "without one stops fatally.\n");
    return 1;
}

void print_state(const char *reason, const CPUState &cpu, const GuestRunResult &run, const std::vector<Dump> &dumps)
{
    std::printf("exit reason=%s instructions=%" PRIu64 " cycles=%" PRIu64 "\n", reason, run.instructions,
                psx_get_cycle_count());
    for (int i = 0; i < 32; i++)
        std::printf("r%d=0x%08x\n", i, cpu.gpr[i]);
    std::printf("hi=0x%08x\nlo=0x%08x\npc=0x%08x\n", cpu.hi, cpu.lo, run.pc);
    for (const Dump &d : dumps) {
        std::printf("dump 0x%08x ", d.address);
        for (uint32_t i = 0; i < d.length_bytes; i++)
            std::printf("%02x", psx_read_byte(d.address + i) & 0xFFu);
        std::printf("\n");
    }
}

// What the fatal halt's exit needs to print the run's end.
struct ActiveRun {
    const CPUState *cpu = nullptr;
    const std::vector<Dump> *dumps = nullptr;
    uint64_t start_instructions = 0;
};
ActiveRun s_active;

// The fatal halt ends the process from inside the run; its exit runs this.
void print_state_after_fatal_halt()
{
    if (!s_active.cpu || !g_psx_fatal_reason)
        return;
    GuestRunResult run;
    run.stop = GuestStop::Fatal;
    run.pc = s_active.cpu->pc;
    run.instructions = g_dirty_ram_insns_run - s_active.start_instructions;
    print_state("fatal", *s_active.cpu, run, *s_active.dumps);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t max_instructions = k_default_max_instructions;
    std::vector<Dump> dumps;
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--max-instructions") && i + 1 < argc) {
            if (!parse_u64(argv[++i], max_instructions))
                return usage();
        } else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) {
            Dump d;
            if (!parse_dump(argv[++i], d))
                return usage();
            dumps.push_back(d);
        } else if (argv[i][0] == '-' || path) {
            return usage();
        } else {
            path = argv[i];
        }
    }
    if (!path)
        return usage();

    GuestExe exe;
    std::string error;
    if (!guest_exe_read_file(path, exe, error)) {
        std::fprintf(stderr, "korvane-run-exe: %s: %s\n", path, error.c_str());
        return 1;
    }
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    s_active.cpu = &cpu;
    s_active.dumps = &dumps;
    s_active.start_instructions = g_dirty_ram_insns_run;
    std::atexit(print_state_after_fatal_halt);
    GuestRunResult run = guest_run(cpu, exe.entry, max_instructions);
    s_active.cpu = nullptr;
    const char *reason = "fatal";
    int status = 1;
    if (run.stop == GuestStop::JumpToZero) {
        reason = "jump-to-zero";
        status = 0;
    } else if (run.stop == GuestStop::InstructionLimit) {
        reason = "instruction-limit";
        status = 2;
    } else {
        std::fprintf(stderr, "korvane-run-exe: %s\n", run.error.c_str());
    }
    print_state(reason, cpu, run, dumps);
    return status;
}
