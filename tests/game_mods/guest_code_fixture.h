/* guest_code_fixture.h: running the code the game's resolvers install in
** the interpreter: the assembled source it must equal, and a test that
** leaves no guest RAM, interpreter or interrupt state behind. */
#ifndef KORVANE_TESTS_GAME_MODS_GUEST_CODE_FIXTURE_H
#define KORVANE_TESTS_GAME_MODS_GUEST_CODE_FIXTURE_H

#include <cstdint>

#include "dispatch/guest_interface.h"
#include "game_mods_fixture.h"

namespace game_mods_fixture {

// The bytes of the code section placed at `address` in the assembled ELF
// at `elf_path` (empty, with a test failure, when there is none).
Bytes assembled_section(const char *elf_path, uint32_t address);

// Decoded hex text (empty for a malformed one).
Bytes decoded(const char *hex_text);

// Guest RAM byte at a KSEG0 address.
uint8_t *guest_ram(uint32_t address);

// A fresh machine as the guest runner loads one (tools/guest_runner.h), with
// each piece of code at its KSEG0 address, marked as code loaded at run
// time, and "jr $zero; nop" at each address of `exits`, where a run ends.
struct CodePiece {
    uint32_t address;
    Bytes bytes;
};
void load_code(CPUState &cpu, const std::vector<CodePiece> &pieces, const std::vector<uint32_t> &exits);

class GuestCodeTest : public GameModsTest {
protected:
    void TearDown() override;
};

}  // namespace game_mods_fixture

#endif
