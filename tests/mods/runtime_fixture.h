/* runtime_fixture.h: the mod runtime over a store in the test's own folder:
** a synthetic raw disc image of Mode 2 sectors, manifests of packages
** targeting game "SLUS-00001", and a fixture that opens and commits the
** runtime and leaves no runtime state, guest RAM, dirty-RAM mark or
** environment variable behind. */
#ifndef KORVANE_TESTS_MODS_RUNTIME_FIXTURE_H
#define KORVANE_TESTS_MODS_RUNTIME_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_cwd.h"

namespace runtime_fixture {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kRawSectorBytes = 2352;
inline constexpr uint32_t kUserSectorBytes = 2048;
inline constexpr uint32_t kEntryPc = 0x80010000u;

// Every fourth sector (LBA % 4 == 3) is Mode 2 Form 2, the others Form 1.
bool is_form2(uint32_t lba);
// Raw 2,352-byte Mode 2 sectors: sync, header (mode 2), sub-header (submode
// 0x20 on Form 2), then bytes that differ per sector and position.
Bytes stock_image(uint32_t sectors);
// The user byte at position p of the image's user-data stream.
uint8_t stock_user_byte(uint64_t position);

std::string sha256_hex(const Bytes &bytes);

// A format-6 manifest of `id` 1.0.0 for game "SLUS-00001" (with the
// [[target]] keys `target_keys`) followed by `tables`.
std::string manifest(const std::string &id, const std::string &tables, const std::string &target_keys = "");
// A feature "f" on by default, for `tables` that name it.
std::string enabled_feature(void);

class ModRuntimeTest : public ::testing::Test {
protected:
    void TearDown() override;

    std::filesystem::path mods() const { return cwd_.dir() / "mods"; }
    // Writes mods/installed/<id>/1.0.0/manifest.toml.
    void put(const std::string &id, const std::string &manifest_text) const;
    // Initialises the runtime over ./mods for "SLUS-00001"; the test fails
    // when that fails.
    bool open(const std::filesystem::path &exe = {});
    // Commits; on failure the text is returned in `error` when given.
    bool commit(const std::filesystem::path &disc, std::string *error = nullptr);
    // Writes stock.bin (and stock.cue naming it) of `sectors` sectors.
    std::filesystem::path write_stock(uint32_t sectors);

    TempCwd cwd_;
};

}  // namespace runtime_fixture

#endif
