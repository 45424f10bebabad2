// runtime_fixture.cpp: see runtime_fixture.h.
#include "runtime_fixture.h"

#include "sha256_text.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "manifest_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "zip_fixture.h"

namespace runtime_fixture {

namespace fs = std::filesystem;

// Sectors 3, 7, 11 and so on are Form 2, so an image of four or more sectors mixes both forms.
bool is_form2(uint32_t lba)
{
    return lba % 4 == 3;
}

// The value depends on the sector as well as the position, so data read from the wrong place tends
// to show. In sector 0, position 250 gives 250 and position 253 gives 2; each later sector adds 7
// more, wrapping at 256.
uint8_t stock_user_byte(uint64_t position)
{
    return static_cast<uint8_t>((position / kUserSectorBytes) * 7 + position % 251);
}

Bytes stock_image(uint32_t sectors)
{
    Bytes image(static_cast<size_t>(sectors) * kRawSectorBytes);
    for (uint32_t lba = 0; lba < sectors; lba++) {
        uint8_t *sector = image.data() + static_cast<size_t>(lba) * kRawSectorBytes;
        // The twelve sync bytes: 00, ten times FF, 00.
        sector[0] = 0;
        std::memset(sector + 1, 0xFF, 10);
        sector[11] = 0;
        // Header addresses count from two seconds before LBA 0, at 75 frames a second. LBA 0
        // becomes 00:02:00, and LBA 10 is frame 160, whose last part is 10, stored in BCD as 0x10.
        const uint32_t frames = lba + 150;
        const auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
        sector[12] = bcd(frames / 75 / 60);
        sector[13] = bcd(frames / 75 % 60);
        sector[14] = bcd(frames % 75);
        sector[15] = 2;
        const uint8_t submode = is_form2(lba) ? 0x20 : 0x08;
        // The subheader is stored twice, so both copies of the submode must agree: 0x20 marks Form
        // 2, 0x08 marks data.
        sector[18] = sector[22] = submode;
        for (uint32_t i = 0; i < kUserSectorBytes; i++)
            sector[24 + i] = stock_user_byte(static_cast<uint64_t>(lba) * kUserSectorBytes + i);
        // The tail gets a pattern that varies with offset and sector instead of computed check
        // codes, so a test can tell whether these bytes were carried over.
        for (uint32_t i = 24 + kUserSectorBytes; i < kRawSectorBytes; i++)
            sector[i] = static_cast<uint8_t>(0xE0 ^ i ^ lba);
    }
    return image;
}

std::string sha256_hex(const Bytes &bytes)
{
    return sha256_text_of(bytes.data(), bytes.size());
}

// In TOML a key belongs to the table header above it, so `target_keys` must come before `tables`
// to land in [[target]].
std::string manifest(const std::string &id, const std::string &tables, const std::string &target_keys)
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"SLUS-00001\"\n" + target_keys + "\n" + tables;
}

std::string enabled_feature(void)
{
    return "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n";
}

// Runtime state, guest RAM, the dirty-RAM records and the environment all outlive the fixture
// object, so without this the next test in the process would start from this one's leftovers.
void ModRuntimeTest::TearDown()
{
    KorvaneV4::mod_runtime_state() = KorvaneV4::RuntimeMods();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    unsetenv("KORVANE_XDELTA3");
}

void ModRuntimeTest::put(const std::string &id, const std::string &manifest_text) const
{
    // The 1.0.0 folder matches the version that manifest() writes.
    manifest_fixture::write_file((mods() / "installed" / id / "1.0.0" / "manifest.toml").string(), manifest_text);
}

bool ModRuntimeTest::open(const fs::path &exe)
{
    std::string error;
    const bool opened = KorvaneV4::mod_runtime_initialize(mods(), "SLUS-00001", kEntryPc, exe, error);
    // A failure is recorded but does not end the test, so callers need to look at the result
    // before going on.
    EXPECT_TRUE(opened) << error;
    return opened;
}

// Unlike open(), this records no test failure, so a refused commit can be the expected outcome.
// `error` may be null; otherwise it is overwritten on success too.
bool ModRuntimeTest::commit(const fs::path &disc, std::string *error)
{
    std::string text;
    const bool committed = KorvaneV4::mod_runtime_commit(disc, text);
    if (error)
        *error = text;
    return committed;
}

fs::path ModRuntimeTest::write_stock(uint32_t sectors)
{
    zip_fixture::write_bytes(cwd_.dir() / "stock.bin", stock_image(sectors));
    // The cue sheet goes to a relative path, so it lands beside the image only while the working
    // directory is cwd_.dir().
    manifest_fixture::write_file("stock.cue", "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return cwd_.dir() / "stock.bin";
}

}  // namespace runtime_fixture
