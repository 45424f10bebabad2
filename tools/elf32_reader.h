// elf32_reader.h: just enough of a little-endian ELF32 reader for the guest
// program tools: loadable segments, code sections and symbol values.
#ifndef KORVANE_TOOLS_ELF32_READER_H
#define KORVANE_TOOLS_ELF32_READER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Elf32Segment {
    uint32_t vaddr = 0;
    uint32_t file_bytes = 0;
    std::vector<uint8_t> bytes;
};

struct Elf32Section {
    uint32_t addr = 0;
    std::vector<uint8_t> bytes;
};

struct Elf32Image {
    uint32_t entry = 0;
    std::vector<Elf32Segment> loads;
    std::vector<Elf32Section> code_sections; // SHF_EXECINSTR with contents
    std::map<std::string, uint32_t> symbols;

    uint32_t symbol(const std::string &name) const
    {
        auto it = symbols.find(name);
        return it == symbols.end() ? 0 : it->second;
    }
};

// On failure returns false and says why in `error`.
bool elf32_read(const std::string &path, Elf32Image &out, std::string &error);

#endif
