// elf32_reader.cpp: reads the parts of an ELF32 little-endian file the guest
// program tools need. Every offset is checked against the file size.
#include "tools/elf32_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Loads a whole ELF file into memory and turns it into an Elf32Image: the entry point, loadable
// segments, code sections and named symbol values. elf32_read takes its header and table fields
// through Reader, whose reads past the end yield 0 and clear ok for good, so one test after the
// loops catches a cut-off table. Contents are range-checked with span before they are copied.
struct Reader {
    const std::vector<uint8_t> &data;
    bool ok = true;

    uint32_t u32(size_t at)
    {
        if (at + 4 > data.size()) {
            ok = false;
            return 0;
        }
        // The top byte is widened first because a plain uint8_t promotes to int, where shifting by
        // 24 could reach the sign bit.
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    uint16_t u16(size_t at)
    {
        if (at + 2 > data.size()) {
            ok = false;
            return 0;
        }
        return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    }
    // Subtracting instead of adding at + n avoids wraparound: with 100 bytes, at 90 and n 20, 20
    // <= 10 fails.
    bool span(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
};

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHF_EXECINSTR = 4;

} // namespace

bool elf32_read(const std::string &path, Elf32Image &out, std::string &error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open";
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // 52 bytes is the full ELF32 header, so the fixed-offset reads below stay in range.
    if (data.size() < 52 || std::memcmp(data.data(), "\x7f" "ELF", 4) != 0 || data[4] != 1 || data[5] != 1) {
        error = "not a little-endian ELF32 file";
        return false;
    }
    Reader r{data};
    Elf32Image img;
    img.entry = r.u32(24);
    uint32_t phoff = r.u32(28), shoff = r.u32(32);
    uint16_t phentsize = r.u16(42), phnum = r.u16(44), shentsize = r.u16(46), shnum = r.u16(48);

    for (uint32_t i = 0; i < phnum; i++) {
        size_t ph = phoff + static_cast<size_t>(i) * phentsize;
        if (r.u32(ph) != PT_LOAD)
            continue;
        Elf32Segment seg;
        uint32_t offset = r.u32(ph + 4);
        seg.vaddr = r.u32(ph + 8);
        seg.file_bytes = r.u32(ph + 16);
        // A bad segment fails the whole read, whereas a section outside the file is merely left
        // out.
        if (!r.span(offset, seg.file_bytes)) {
            error = "segment outside the file";
            return false;
        }
        seg.bytes.assign(data.begin() + offset, data.begin() + offset + seg.file_bytes);
        img.loads.push_back(std::move(seg));
    }

    for (uint32_t i = 0; i < shnum; i++) {
        size_t sh = shoff + static_cast<size_t>(i) * shentsize;
        uint32_t type = r.u32(sh + 4), flags = r.u32(sh + 8), addr = r.u32(sh + 12);
        uint32_t offset = r.u32(sh + 16), size = r.u32(sh + 20), link = r.u32(sh + 24);
        uint32_t entsize = r.u32(sh + 36);
        if (!r.ok)
            break;
        if ((flags & SHF_EXECINSTR) && type != SHT_NOBITS && size && r.span(offset, size)) {
            Elf32Section sec;
            sec.addr = addr;
            sec.bytes.assign(data.begin() + offset, data.begin() + offset + size);
            img.code_sections.push_back(std::move(sec));
        }
        // An entry size of at least 16 covers the name and value fields and keeps the symbol loop
        // advancing.
        if (type == SHT_SYMTAB && entsize >= 16 && link < shnum && r.span(offset, size)) {
            size_t strsh = shoff + static_cast<size_t>(link) * shentsize;
            uint32_t stroff = r.u32(strsh + 16), strsize = r.u32(strsh + 20);
            if (!r.span(stroff, strsize))
                continue;
            for (uint32_t s = 0; s + entsize <= size; s += entsize) {
                uint32_t name = r.u32(offset + s);
                if (name >= strsize)
                    continue;
                const char *p = reinterpret_cast<const char *>(data.data() + stroff + name);
                // Bounds the name by its string table, in case no terminator follows: strsize 10
                // and name 7 leave 3 bytes.
                size_t max = strsize - name;
                // A repeated name keeps the value of its last entry.
                img.symbols[std::string(p, strnlen(p, max))] = r.u32(offset + s + 4);
            }
        }
    }
    if (!r.ok) {
        error = "truncated headers";
        return false;
    }
    // Reached only on success, so a failed read leaves out untouched.
    out = std::move(img);
    return true;
}
