// psxexe_tool.cpp: turns a linked MIPS ELF into a PS-X EXE, and checks that
// its code holds only MIPS I (R3000) instructions.
//   psxexe_tool wrap ELF OUT.exe
//   psxexe_tool check-mips1 ELF
// Both read the ELF themselves so no other tool is needed between them.
// wrap refuses an ELF the console cannot load: a segment outside its 2 MiB
// of RAM (a program linked at the toolchain's default address) or text
// spanning more than 2 MiB.
#include "tools/elf32_reader.h"
#include "tools/mips1_check.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t k_header_bytes = 2048;
constexpr uint32_t k_stack_top = 0x801FFF00u;

constexpr uint32_t k_ram_bytes = 0x200000;

// A segment the console can load: in RAM through KUSEG, KSEG0 or KSEG1,
// ending inside the same 2 MiB.
bool segment_in_ram(const Elf32Segment &seg)
{
    const uint32_t view = seg.vaddr >> 29;
    const uint64_t phys = seg.vaddr & 0x1FFFFFFFu;
    return (view == 0 || view == 4 || view == 5) && phys + seg.file_bytes <= k_ram_bytes;
}

void put32(std::vector<uint8_t> &buf, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int wrap(const char *elf_path, const char *out_path)
{
    std::string error;
    Elf32Image elf;
    if (!elf32_read(elf_path, elf, error)) {
        std::fprintf(stderr, "psxexe_tool: %s: %s\n", elf_path, error.c_str());
        return 1;
    }
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Elf32Segment &seg : elf.loads) {
        if (seg.file_bytes == 0)
            continue;
        if (!segment_in_ram(seg)) {
            std::fprintf(stderr,
                         "psxexe_tool: %s: segment at 0x%08X (%u bytes) lies outside the 2 MiB of guest RAM; "
                         "link the program at 0x80010000\n",
                         elf_path, seg.vaddr, seg.file_bytes);
            return 1;
        }
        lo = std::min(lo, seg.vaddr);
        hi = std::max(hi, seg.vaddr + seg.file_bytes);
    }
    if (lo == UINT32_MAX) {
        std::fprintf(stderr, "psxexe_tool: %s: no loadable bytes\n", elf_path);
        return 1;
    }
    if (hi - lo > k_ram_bytes) {
        std::fprintf(stderr, "psxexe_tool: %s: text from 0x%08X to 0x%08X is over 2 MiB\n", elf_path, lo, hi);
        return 1;
    }
    uint32_t text_bytes = (hi - lo + k_header_bytes - 1) / k_header_bytes * k_header_bytes;
    std::vector<uint8_t> out(k_header_bytes + text_bytes, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    put32(out, 0x10, elf.entry);
    put32(out, 0x14, elf.symbol("_gp"));
    put32(out, 0x18, lo);
    put32(out, 0x1C, text_bytes);
    uint32_t bss_start = elf.symbol("__bss_start"), bss_end = elf.symbol("__bss_end");
    if (bss_start && bss_end > bss_start) {
        put32(out, 0x28, bss_start);
        put32(out, 0x2C, bss_end - bss_start);
    }
    put32(out, 0x30, k_stack_top);
    const char marker[] = "Korvane test program";
    std::memcpy(out.data() + 0x4C, marker, sizeof marker);
    for (const Elf32Segment &seg : elf.loads)
        if (seg.file_bytes)
            std::memcpy(out.data() + k_header_bytes + (seg.vaddr - lo), seg.bytes.data(), seg.file_bytes);

    std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) {
        std::fprintf(stderr, "psxexe_tool: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}

int check_mips1(const char *elf_path)
{
    std::string error;
    Elf32Image elf;
    if (!elf32_read(elf_path, elf, error)) {
        std::fprintf(stderr, "psxexe_tool: %s: %s\n", elf_path, error.c_str());
        return 1;
    }
    size_t words = 0, bad = 0;
    for (const Elf32Section &sec : elf.code_sections) {
        for (size_t i = 0; i + 4 <= sec.bytes.size(); i += 4) {
            uint32_t w = sec.bytes[i] | sec.bytes[i + 1] << 8 | sec.bytes[i + 2] << 16 |
                         static_cast<uint32_t>(sec.bytes[i + 3]) << 24;
            words++;
            if (!is_mips1(w)) {
                bad++;
                std::fprintf(stderr, "psxexe_tool: %s: not MIPS I at 0x%08X: 0x%08X\n", elf_path,
                             sec.addr + static_cast<uint32_t>(i), w);
            }
        }
    }
    std::printf("%s: %zu instruction words, %zu outside MIPS I\n", elf_path, words, bad);
    return bad == 0 && words > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "wrap") == 0)
        return wrap(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "check-mips1") == 0)
        return check_mips1(argv[2]);
    std::fprintf(stderr, "usage: psxexe_tool wrap ELF OUT.exe | check-mips1 ELF\n");
    return 2;
}
