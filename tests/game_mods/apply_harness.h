/* apply_harness.h: the game's packages through the real mod runtime: a mods
** folder in the test's own folder, a small disc file whose digest the
** trusted manifests and the synthetic release table name, a synthetic 2 MiB
** guest RAM (the runtime's own RAM, seeded with stock bytes at chosen
** addresses and cleared afterwards) and a synthetic disc source that hands
** the runtime's sector patcher in-memory user-data sectors seeded the same
** way. Leaves no runtime state, RAM contents or dirty-RAM mark behind. */
#ifndef KORVANE_TESTS_GAME_MODS_APPLY_HARNESS_H
#define KORVANE_TESTS_GAME_MODS_APPLY_HARNESS_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "game_mods_fixture.h"

namespace game_mods_fixture {

inline constexpr uint32_t kEntryPc = 0x80010000u;
inline constexpr uint32_t kUserSectorBytes = 2048;

// User-data sectors made in memory: a byte pattern that differs per sector
// and position, with seeded bytes laid over it.
class SyntheticDisc {
public:
    void seed(uint64_t user_offset, const Bytes &bytes);
    Bytes user_sector(uint32_t lba) const;

private:
    std::map<uint64_t, uint8_t> seeded_;
};

class ApplyHarness : public GameModsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs `builder`'s manifest as mods/installed/<id>/<version>.
    void put(const std::string &id, const std::string &version, const ManifestBuilder &builder) const;
    // Opens the runtime over ./mods for the game; the test fails when that fails.
    void open();
    // Turns a feature on and sets its option values in the runtime's selection.
    void choose(const std::string &package_id, const std::string &feature_id,
                const std::map<std::string, std::string> &values = {});
    // Commits for the harness's disc; the refusal text in `error`.
    bool commit(std::string *error = nullptr);

    // Guest RAM.
    void ram_seed(uint32_t address, const Bytes &bytes);
    Bytes ram_read(uint32_t address, size_t count) const;
    // The game's entry point is dispatched: the runtime decides on its writes.
    void enter(void);
    // The sector as the guest would read it, through the sector patcher.
    Bytes read_user_sector(uint32_t lba);

    std::filesystem::path disc_path_;
    std::string disc_digest_;
    SyntheticDisc disc_;
};

}  // namespace game_mods_fixture

#endif
