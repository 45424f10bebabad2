// korvane_run_exe.cpp: runs a PS-X EXE in the guest interpreter, for tests
// and developers.
//   korvane-run-exe [--max-instructions N] [--dump ADDR:LEN]... FILE.exe
// Loads the EXE's text into guest RAM, starts at its entry with its GP and
// stack, and interprets until the guest jumps to address 0 or the limit is
// reached. Prints one "exit" line, the registers, and each requested dump.
// Exit status: 0 the guest jumped to 0, 2 the instruction limit, 1 a fatal
// stop (bad arguments, unreadable EXE, a refused instruction, a PC outside
// RAM).
#include "core/cycles.h"
#include "core/icache.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interpreter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t k_header_bytes = 2048;
constexpr uint64_t k_default_max_instructions = 1000000000ull;
constexpr uint32_t k_max_dump_bytes = PSX_RAM_SIZE;

struct ExeImage {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t load_address = 0;
    uint32_t stack = 0;
    std::vector<uint8_t> text;
};

struct Dump {
    uint32_t address;
    uint32_t length_bytes;
};

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The header words this runner needs, each checked against the file before
// use. The text must fit in RAM from its load address.
bool read_exe(const std::vector<uint8_t> &file, ExeImage &exe, std::string &error)
{
    if (file.size() < k_header_bytes + 4) {
        error = "file too small for a PS-X EXE (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    if (std::memcmp(file.data(), "PS-X EXE", 8) != 0) {
        error = "not a PS-X EXE (magic missing)";
        return false;
    }
    uint32_t text_bytes = le32(file, 0x1C);
    uint32_t load = le32(file, 0x18);
    uint32_t load_phys = load & 0x1FFFFFFFu;
    if (text_bytes == 0 || text_bytes > file.size() - k_header_bytes) {
        error = "text size " + std::to_string(text_bytes) + " does not fit the file";
        return false;
    }
    if (load_phys >= PSX_RAM_SIZE || text_bytes > PSX_RAM_SIZE - load_phys) {
        error = "text does not fit in RAM from its load address";
        return false;
    }
    exe.entry = le32(file, 0x10);
    exe.gp = le32(file, 0x14);
    exe.load_address = load;
    uint32_t stack_base = le32(file, 0x30);
    exe.stack = stack_base ? stack_base + le32(file, 0x34) : 0x801FFF00u;
    exe.text.assign(file.begin() + k_header_bytes, file.begin() + k_header_bytes + text_bytes);
    return true;
}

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
    std::fprintf(stderr, "usage: korvane-run-exe [--max-instructions N] [--dump ADDR:LEN]... FILE.exe\n");
    return 1;
}

void print_state(const char *reason, const CPUState &cpu, uint32_t pc, const std::vector<Dump> &dumps)
{
    std::printf("exit reason=%s instructions=%" PRIu64 " cycles=%" PRIu64 "\n", reason, g_dirty_ram_insns_run,
                psx_get_cycle_count());
    for (int i = 0; i < 32; i++)
        std::printf("r%d=0x%08x\n", i, cpu.gpr[i]);
    std::printf("hi=0x%08x\nlo=0x%08x\npc=0x%08x\n", cpu.hi, cpu.lo, pc);
    for (const Dump &d : dumps) {
        std::printf("dump 0x%08x ", d.address);
        for (uint32_t i = 0; i < d.length_bytes; i++)
            std::printf("%02x", psx_read_byte(d.address + i) & 0xFFu);
        std::printf("\n");
    }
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

    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "korvane-run-exe: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ExeImage exe;
    std::string error;
    if (!read_exe(file, exe, error)) {
        std::fprintf(stderr, "korvane-run-exe: %s: %s\n", path, error.c_str());
        return 1;
    }

    static CPUState cpu;
    memory_install_accessors(&cpu);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    dirty_ram_reset_for_boot();
    uint32_t load_phys = exe.load_address & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + load_phys, exe.text.data(), exe.text.size());
    // Code the runner loaded counts as code loaded at run time: calls into it
    // are interpreted in place.
    dirty_ram_mark_executable_range(load_phys, static_cast<uint32_t>(exe.text.size()));
    cpu.gpr[28] = exe.gp;
    cpu.gpr[29] = exe.stack;
    cpu.gpr[30] = exe.stack;
    g_dirty_interp_active = 1;

    uint32_t pc = exe.entry;
    const char *reason;
    int status;
    for (;;) {
        if (pc == 0) {
            reason = "jump-to-zero";
            status = 0;
            break;
        }
        if (g_dirty_ram_insns_run >= max_instructions) {
            reason = "instruction-limit";
            status = 2;
            break;
        }
        if ((pc & 3u) || (pc & 0x1FFFFFFFu) >= PSX_RAM_SIZE) {
            std::fprintf(stderr, "korvane-run-exe: PC 0x%08X is outside RAM\n", pc);
            reason = "fatal";
            status = 1;
            break;
        }
        uint32_t next;
        g_unsupported_seen = 0;
        int transferred = exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next);
        g_dirty_ram_insns_run++;
        if (g_unsupported_seen) {
            std::fprintf(stderr, "korvane-run-exe: refused instruction 0x%08X at 0x%08X (%s)\n", g_unsupported_insn,
                         g_unsupported_pc, g_unsupported_reason);
            reason = "fatal";
            status = 1;
            break;
        }
        if (transferred) {
            pc = cpu.pc;
            cpu.pc = 0;
        } else {
            pc = next;
        }
    }
    dirty_ram_ld_delay_flush(&cpu);
    psx_cyc_batch_flush();
    print_state(reason, cpu, pc, dumps);
    return status;
}
