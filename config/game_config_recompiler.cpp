/* game_config_recompiler.cpp: [recompiler], [[recompiler.patch]], [data_shards].
** Owns: the recompiler's inputs and output naming, the guarded instruction
** patches and the function lists code generation treats specially. Only the
** patches and the load-charge lists change anything this runtime builds (the
** overlay configuration hash); the rest is validated and stored.
*/
#include "config/config_values.h"
#include "config/game_config_internal.h"

#include <fmt/format.h>

#include <set>

namespace KorvaneV4::game_toml {

namespace {

/* One patch site per physical word: KUSEG/KSEG0/KSEG1 forms of an address
** name the same instruction, so two of them would fight over it. */
void read_patches(const toml::value &rec, GameConfig &cfg)
{
    const toml::value *list = child(rec, "patch");
    if (!list)
        return;
    const std::string &path_text = cfg.config_path.string();
    std::set<std::string> ids;
    std::set<uint32_t> physical_addresses;
    for (const toml::value &entry : list->as_array()) {
        RecompilerPatch patch;
        patch.id = read_string(entry, "id");
        patch.address = read_hex(entry, "address", "recompiler.patch.address");
        patch.expected = read_hex(entry, "expected", "recompiler.patch.expected");
        patch.replacement = read_hex(entry, "replacement", "recompiler.patch.replacement");
        if (entry.contains("note"))
            patch.note = read_string(entry, "note");

        if (patch.id.empty())
            fail("recompiler.patch.id must not be empty");
        if (patch.address % 4 != 0)
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                             path_text, patch.id, patch.address));
        if (!ids.insert(patch.id).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", path_text, patch.id));
        const uint32_t physical = patch.address & PHYS_MASK;
        if (!physical_addresses.insert(physical).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} "
                             "(KUSEG/KSEG aliases are one site)",
                             path_text, physical));
        cfg.patches.push_back(std::move(patch));
    }
}

void read_function_lists(const toml::value &root, const toml::value &rec, GameConfig &cfg)
{
    if (const toml::value *shards = child(root, "data_shards"); shards && shards->contains("funcs"))
        cfg.data_shard_funcs = read_hex_list(*shards, "funcs", "data_shards.funcs");
    if (rec.contains("mod_function_entry_funcs"))
        cfg.mod_function_entry_funcs =
            read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    if (rec.contains("hot_funcs"))
        cfg.hot_funcs = read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
    if (rec.contains("load_charge_batch"))
        cfg.load_charge_batch = read_bool(rec, "load_charge_batch");
    if (rec.contains("load_charge_batch_funcs"))
        cfg.load_charge_batch_funcs =
            read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // Batching with no list of its own batches the hot functions.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty())
        cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

}  // namespace

void read_recompiler_sections(const toml::value &root, const std::string &exe_text, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    const toml::value *rec = child(root, "recompiler");
    if (!rec)
        fail(fmt::format("{}: missing [recompiler] block", path_text));
    if (!rec->contains("seeds"))
        fail(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));

    cfg.seeds_path = project_path(cfg.project_root, read_string(*rec, "seeds"));
    if (rec->contains("bios_thunks"))
        cfg.bios_thunks_path = project_path(cfg.project_root, read_string(*rec, "bios_thunks"));
    if (rec->contains("bios_config"))
        cfg.bios_config_path = project_path(cfg.project_root, read_string(*rec, "bios_config"));
    cfg.out_dir = project_path(cfg.project_root,
                               rec->contains("out_dir") ? read_string(*rec, "out_dir") : "generated");
    if (rec->contains("strict"))
        cfg.strict = read_bool(*rec, "strict");
    if (rec->contains("discovery")) {
        cfg.discovery = read_string(*rec, "discovery");
        if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
            fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'",
                             path_text));
    }
    if (rec->contains("out_stem"))
        cfg.out_stem = read_string(*rec, "out_stem");
    else
        cfg.out_stem = derive_out_stem(std::filesystem::path(exe_text).filename().string());

    read_patches(*rec, cfg);

    // [video] offer_vulkan sits here in the reading order; the runtime block
    // reads the same key again into runtime.offer_vulkan.
    if (const toml::value *video = child(root, "video"); video && video->contains("offer_vulkan"))
        cfg.offer_vulkan = read_bool(*video, "offer_vulkan");

    read_function_lists(root, *rec, cfg);
}

}  // namespace KorvaneV4::game_toml
