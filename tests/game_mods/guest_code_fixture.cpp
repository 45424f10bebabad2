// guest_code_fixture.cpp: see guest_code_fixture.h.
#include "guest_code_fixture.h"

#include <cstring>
#include <string>

#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_decoded.h"
#include "game_mods/brolt_resolver_support.h"
#include "tools/elf32_reader.h"
#include "tools/guest_runner.h"

namespace game_mods_fixture {

// Puts pieces of guest code into RAM for the interpreter to run, and clears the machine after the
// test. load_code goes through guest_ram for each copy and marks what it wrote as executable. A
// failed ELF read or an absent section records a test failure and returns no bytes, so the calling
// test carries on.
Bytes assembled_section(const char *elf_path, uint32_t address)
{
    Elf32Image image;
    std::string error;
    if (!elf32_read(elf_path, image, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    for (const Elf32Section &section : image.code_sections)
        if (section.addr == address)
            return section.bytes;
    ADD_FAILURE() << "no section at 0x" << std::hex << address << " in " << elf_path;
    return {};
}

Bytes decoded(const char *hex_text)
{
    Bytes bytes;
    KorvaneV4::BroltMods::decode_hex(hex_text, bytes);
    return bytes;
}

uint8_t *guest_ram(uint32_t address)
{
    // Keeps the offset within RAM, which needs a power of two as the size: 0x8007AB3C becomes
    // offset 0x7AB3C.
    return memory_get_ram_ptr() + (address & (PSX_RAM_SIZE - 1));
}

void load_code(CPUState &cpu, const std::vector<CodePiece> &pieces, const std::vector<uint32_t> &exits)
{
    const Bytes exit = {0x08, 0, 0, 0, 0, 0, 0, 0};  // jr $zero; nop
    std::vector<CodePiece> all = pieces;
    for (uint32_t address : exits)
        all.push_back({address, exit});
    GuestExe exe;
    exe.stack = 0x801FFF00u;
    if (!all.empty()) {
        exe.load_address = all[0].address;
        exe.text = all[0].bytes;
    }
    guest_exe_load(cpu, exe);
    // Copying comes after guest_exe_load so that the code lands in the fresh machine. The first
    // piece, which already served as the program's text, goes through the same copy and marking as
    // the rest.
    for (const CodePiece &piece : all) {
        std::memcpy(guest_ram(piece.address), piece.bytes.data(), piece.bytes.size());
        dirty_ram_mark_executable_range(piece.address & 0x1FFFFFFFu, static_cast<uint32_t>(piece.bytes.size()));
    }
}

void GuestCodeTest::TearDown()
{
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    interp_decoded_reset();
    psx_icache_reset();
    interrupts_init();
    GameModsTest::TearDown();
}

}  // namespace game_mods_fixture
