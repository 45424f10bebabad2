// apply_harness.cpp: see apply_harness.h.
#include "apply_harness.h"

#include <cstring>
#include <fstream>

#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "mods/disc_sector_patch.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace game_mods_fixture {

namespace fs = std::filesystem;

// Gives each test a fake disc, guest RAM and a fresh mod runtime, and drives the runtime the way a
// game start would. A test installs manifests with put(), loads them with open(), selects features
// with choose() and fixes the plan with commit(). After that enter() triggers the RAM writes and
// read_user_sector() the disc writes. The runtime state and guest RAM are global, so TearDown()
// has to reset both. Seeds are stored per byte, so a run may cross a sector border and a later
// seed replaces an earlier one.
void SyntheticDisc::seed(uint64_t user_offset, const Bytes &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        seeded_[user_offset + i] = bytes[i];
}

Bytes SyntheticDisc::user_sector(uint32_t lba) const
{
    const uint64_t start = static_cast<uint64_t>(lba) * kUserSectorBytes;
    Bytes sector(kUserSectorBytes);
    // Only the position is taken modulo 251: byte 252 of sector 2 is 14 + 1 = 15.
    for (uint32_t i = 0; i < kUserSectorBytes; i++)
        sector[i] = static_cast<uint8_t>(lba * 7 + i % 251);
    // The map is ordered by offset, so this visits just the seeds inside this sector's 2048 bytes.
    for (auto it = seeded_.lower_bound(start); it != seeded_.end() && it->first < start + kUserSectorBytes; ++it)
        sector[it->first - start] = it->second;
    return sector;
}

void ApplyHarness::SetUp()
{
    GameModsTest::SetUp();
    // The runtime hashes the disc file; its content does not matter.
    disc_path_ = cwd_.dir() / "disc.bin";
    const std::string content(4 * 2352, '\x5A');
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything hashes it. Binary mode keeps its bytes equal to the string digested below.
    std::ofstream(disc_path_, std::ios::binary) << content;
    disc_digest_ = sha256_text(content);
    release_ = synthetic_release_data(disc_digest_);
}

void ApplyHarness::TearDown()
{
    KorvaneV4::mod_runtime_state() = KorvaneV4::RuntimeMods();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    GameModsTest::TearDown();
}

void ApplyHarness::put(const std::string &id, const std::string &version, const ManifestBuilder &builder) const
{
    const fs::path folder = cwd_.dir() / "mods" / "installed" / id / version;
    fs::create_directories(folder);
    std::ofstream(folder / "manifest.toml", std::ios::binary) << builder.text();
}

void ApplyHarness::open()
{
    std::string error;
    EXPECT_TRUE(KorvaneV4::mod_runtime_initialize(cwd_.dir() / "mods", "SLUS-04417", kEntryPc, {}, error)) << error;
}

void ApplyHarness::choose(const std::string &package_id, const std::string &feature_id,
                          const std::map<std::string, std::string> &values)
{
    // The manager belongs to the runtime state, so open() has to come first, and a choice counts
    // only if made before commit().
    KorvaneV4::ModPackageManager &manager = KorvaneV4::mod_runtime_state().manager;
    std::string error;
    EXPECT_TRUE(manager.set_feature_enabled(package_id, feature_id, true, &error)) << error;
    for (const auto &[option, value] : values)
        EXPECT_TRUE(manager.set_feature_option(package_id, feature_id, option, value, &error)) << error;
}

bool ApplyHarness::commit(std::string *error)
{
    std::string text;
    const bool committed = KorvaneV4::mod_runtime_commit(disc_path_, text);
    if (error)
        *error = text;
    return committed;
}

void ApplyHarness::ram_seed(uint32_t address, const Bytes &bytes)
{
    // The mask turns a guest address into a RAM offset: 0x8003D694 becomes 0x3D694. The bytes must
    // end before the end of RAM.
    std::memcpy(memory_get_ram_ptr() + (address & (PSX_RAM_SIZE - 1)), bytes.data(), bytes.size());
}

Bytes ApplyHarness::ram_read(uint32_t address, size_t count) const
{
    const uint8_t *at = memory_get_ram_ptr() + (address & (PSX_RAM_SIZE - 1));
    return Bytes(at, at + count);
}

void ApplyHarness::enter(void)
{
    mod_runtime_on_dispatch(kEntryPc);
}

Bytes ApplyHarness::read_user_sector(uint32_t lba)
{
    mod_runtime_enable_disc_patches();
    Bytes sector = disc_.user_sector(lba);
    // The patcher works on a copy, so disc_ keeps its stock bytes and a test can compare against
    // them.
    mod_runtime_patch_disc_sector(lba, 0, sector.data(), sector.size());
    return sector;
}

}  // namespace game_mods_fixture
