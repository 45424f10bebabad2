/* bios_profile.cpp: the BIOS profile reader. Nothing in the runtime calls it;
** it exists for tools that describe a BIOS image. Reading stops at the first
** problem; messages start with the profile's absolute path. */
#include "config/bios_profile.h"

#include "config/atomic_file.h"
#include "config/config_values.h"
#include "config/toml_text.h"
#include "frontend/bios_resolve.h"

#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <toml.hpp>

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Looks up a quoted string by `key`, while `field` only names it in the error message. parse_hex
// yields 64 bits and the cast keeps the low 32, so "0x1BFC00000" becomes 0xBFC00000 and "-1"
// becomes 0xFFFFFFFF. A missing key or a value that is not a string throws from toml::find.
uint32_t hex32(const toml::value &t, const char *key, const char *field)
{
    return static_cast<uint32_t>(parse_hex(toml::find<std::string>(t, key), field));
}

// Takes a bare TOML integer, unlike hex32, which needs quoted text. The value wraps modulo 2^32
// rather than being range-checked: -1 is stored as 0xFFFFFFFF.
uint32_t int32_low(const toml::value &t, const char *key)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(toml::find<int64_t>(t, key)));
}

// An optional key: absent gives the default, a value of the wrong type still
// fails with the TOML library's error.
template <typename T>
T optional_key(const toml::value &t, const char *key, T fallback)
{
    return t.contains(key) ? toml::find<T>(t, key) : fallback;
}

// A missing or unusable image path falls back to a ROM with the same model
// token beside it, then in the "bios" folder there.
fs::path resolve_image(const fs::path &candidate)
{
    std::error_code ec;
    // The error_code form keeps a failed probe, such as a folder that may not be searched, from
    // throwing here; it counts as unusable and leads to the fallback search.
    fs::file_status st = fs::status(candidate, ec);
    // A directory at the path is turned down too, because an image path that names a folder cannot
    // be read as a ROM.
    if (!ec && fs::exists(st) && !fs::is_directory(st))
        return candidate;
    const std::string token = bios_model_token(candidate);
    const fs::path parent = candidate.parent_path();
    // The candidate's own folder is tried first, so a match there wins over one in "bios".
    fs::path hit = find_bios_in_folder(token, parent);
    if (hit.empty())
        hit = find_bios_in_folder(token, parent / "bios");
    // With no match the original path goes back unchanged and no error is raised, so image_path
    // may name a file that does not exist.
    return hit.empty() ? candidate : hit;
}

// Needs p.project_root to be set already, since the seeds and output paths are joined to it.
// `image_text` is the path as written in the profile, not the resolved image, so a fallback ROM
// does not change the output stem.
void read_recompiler(const toml::value &rec, const std::string &where, const std::string &image_text, BiosProfile &p)
{
    if (!rec.contains("seeds"))
        throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", where));
    // Joining with `/` lets an absolute path in the profile replace the project root altogether.
    // fs::absolute does not check that the result exists.
    p.seeds_path = fs::absolute(p.project_root / toml::find<std::string>(rec, "seeds"));
    p.out_dir = fs::absolute(p.project_root / optional_key<std::string>(rec, "out_dir", "generated"));
    p.strict = optional_key<bool>(rec, "strict", true);
    // Without an explicit stem, the image's file name supplies it: "roms/TEST.BIN" gives "TEST".
    if (rec.contains("out_stem"))
        p.out_stem = toml::find<std::string>(rec, "out_stem");
    else
        p.out_stem = derive_out_stem(fs::path(image_text).filename().string());

    // The table lists are optional and keep file order; an absent one leaves its vector empty,
    // while an entry lacking a required key stops the whole load.
    if (rec.contains("bios_vectors"))
        for (const toml::value &v : toml::find<toml::array>(rec, "bios_vectors")) {
            BiosVectorTable t;
            t.ram_addr = hex32(v, "ram_addr", "bios_vectors.ram_addr");
            t.index_reg = int32_low(v, "index_reg");
            t.table_rom_addr = hex32(v, "table_rom_addr", "bios_vectors.table_rom_addr");
            t.table_count = int32_low(v, "table_count");
            if (v.contains("table_ram_addr"))
                t.table_ram_addr = hex32(v, "table_ram_addr", "bios_vectors.table_ram_addr");
            p.bios_vectors.push_back(t);
        }
    if (rec.contains("bios_aliases"))
        for (const toml::value &v : toml::find<toml::array>(rec, "bios_aliases")) {
            BiosAlias a;
            a.ram_addr = hex32(v, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = hex32(v, "target_key", "bios_aliases.target_key");
            p.bios_aliases.push_back(a);
        }
    if (rec.contains("address_model")) {
        const toml::value &model = toml::find(rec, "address_model");
        // The mask is only checked, never stored: a profile may omit it, but one that states it
        // must agree with the single accepted value.
        if (model.contains("normalize_mask") &&
            hex32(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            throw std::runtime_error(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
        if (model.contains("copy"))
            for (const toml::value &v : toml::find<toml::array>(model, "copy")) {
                BiosAddrCopy c;
                c.name = toml::find<std::string>(v, "name");
                c.rom_lo = hex32(v, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex32(v, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex32(v, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex32(v, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(v, "dispatch_key");
                // The comparison is case-sensitive, so "RAM" is refused rather than taken as the
                // ROM case.
                if (key != "ram" && key != "rom")
                    throw std::runtime_error(fmt::format(
                        "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", where,
                        c.name, key));
                c.dispatch_key_is_ram = key == "ram";
                c.kernel_bless = optional_key<bool>(v, "kernel_bless", false);
                p.address_copies.push_back(c);
            }
    }
    // Each entry is a table with a ram_addr key, not a bare string; only the address is kept.
    if (rec.contains("install_slots"))
        for (const toml::value &v : toml::find<toml::array>(rec, "install_slots"))
            p.install_slots.push_back(hex32(v, "ram_addr", "install_slots.ram_addr"));
    if (rec.contains("runtime_exports")) {
        const toml::value &ex = toml::find(rec, "runtime_exports");
        // The two exports are independent: leaving one out keeps its field at 0, which switches
        // off that feature alone.
        if (ex.contains("shell_entry_phys"))
            p.shell_entry_phys = hex32(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (ex.contains("deliver_event_ret"))
            p.deliver_event_ret = hex32(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
}

}  // namespace

// Fills a local profile and returns it only after every block has been read, so a caller never
// sees a half-read one. The order matters: the project root comes before any relative path, and
// the [program] image text before the recompiler block that may derive its stem from it.
BiosProfile load_bios_config(const fs::path &file)
{
    BiosProfile p;
    p.config_path = fs::absolute(file);
    const std::string where = p.config_path.string();
    if (!fs::exists(p.config_path))
        throw std::runtime_error(fmt::format("config file not found: {}", where));
    p.project_root = find_project_root(p.config_path);

    // Only a regular file is read: a FIFO or device would block.
    bool unreadable = false;
    std::string error;
    std::optional<std::string> text = read_whole_file(p.config_path, unreadable, error, kBiosProfileMaxBytes);
    // An empty result without `unreadable` means the file vanished after the existence check
    // above, hence the same "not found" message.
    if (unreadable || !text)
        throw std::runtime_error(unreadable ? error : fmt::format("config file not found: {}", where));
    toml::value root;
    try {
        root = parse_toml_text(*text, where);
    } catch (const toml::syntax_error &e) {
        // Only syntax errors are reworded to carry the path; other exceptions pass through
        // unchanged.
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", where, e.what()));
    }
    if (root.contains("runtime"))
        throw std::runtime_error(fmt::format(
            "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
            "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
            "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
            "kernel-call HLE tier.)",
            where));

    // When both blocks are present, [program] wins and [game] is ignored.
    const char *prog_key = root.contains("program") ? "program" : root.contains("game") ? "game" : nullptr;
    if (!prog_key)
        throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", where));
    const toml::value &prog = toml::find(root, prog_key);
    p.name = toml::find<std::string>(prog, "name");
    p.id = optional_key<std::string>(prog, "id", "");

    // "rom" likewise takes precedence over "exe".
    const char *image_key = prog.contains("rom") ? "rom" : prog.contains("exe") ? "exe" : nullptr;
    if (!image_key)
        throw std::runtime_error(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
    const std::string image_text = toml::find<std::string>(prog, image_key);
    p.image_path = resolve_image(fs::absolute(p.project_root / image_text));

    p.load_address = hex32(prog, "load_address", "program.load_address");
    // load_address has to be read first, as it doubles as the default entry point.
    p.entry_pc = prog.contains("entry_pc") ? hex32(prog, "entry_pc", "program.entry_pc") : p.load_address;
    p.text_size = hex32(prog, "text_size", "program.text_size");
    // This is the nested [program.image] table; without it the hash stays empty and
    // redistributable stays false.
    if (prog.contains("image")) {
        const toml::value &img = toml::find(prog, "image");
        p.image_sha256 = optional_key<std::string>(img, "sha256", "");
        p.redistributable = optional_key<bool>(img, "redistributable", false);
    }

    if (!root.contains("recompiler"))
        throw std::runtime_error(fmt::format("{}: missing [recompiler] block", where));
    read_recompiler(toml::find(root, "recompiler"), where, image_text, p);
    return p;
}

}  // namespace KorvaneV4
