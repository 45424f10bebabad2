/* bios_profile.h: the BIOS profile file, a TOML description of one console
** BIOS image for the recompiler and the runtime (image, code placement,
** recompiler inputs, call tables, aliases, copied ROM regions, install slots
** and the two entry points that gate the high-level BIOS tier). */
#ifndef KORVANE_CONFIG_BIOS_PROFILE_H
#define KORVANE_CONFIG_BIOS_PROFILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneV4 {

// One BIOS call table.
struct BiosVectorTable {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;  // index register number
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;
    uint32_t table_ram_addr = 0;  // 0 when absent
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

// One ROM region the BIOS copies into RAM.
struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_key_is_ram = false;  // dispatch keyed by RAM address (else ROM address)
    bool kernel_bless = false;
};

struct BiosProfile {
    std::filesystem::path config_path;   // absolute path of the profile
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path image_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;  // load_address when not given
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;  // "generated" under the project root by default
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> address_copies;
    std::vector<uint32_t> install_slots;
    uint32_t shell_entry_phys = 0;   // 0: no boot skip
    uint32_t deliver_event_ret = 0;  // 0: no kernel-call tier
};

// The largest profile read (its call tables run to a few hundred entries).
inline constexpr uint64_t kBiosProfileMaxBytes = 4ull << 20;

// Reads a profile; throws std::runtime_error (or the TOML / file-system
// library's own error) on the first problem. Keeps no state, writes nothing.
BiosProfile load_bios_config(const std::filesystem::path &file);

}  // namespace KorvaneV4

#endif
