/* overlay_hash.cpp: overlay_codegen_config_hash, the name of a native overlay cache.
** Owns: the reduction of exactly those game.toml settings that change
** generated overlay code to one 32-bit FNV-1a value.
** The one idea: the value must be stable across runs, machines and file
** orderings, so every list is fed sorted and every record list is fed with
** its name and count; changing what is fed, or the order, renames every
** existing cache (hence the "-v1" tag at the start of the stream).
** Stream: tag, 21 named value lists (sorted, repeats dropped), flags, then
** the record lists (signed-x bounds, keep, angle, aspect cone with its
** seventeen cone-wide words, instruction patches) and the load-charge batch.
*/
#include "config/game_config.h"

#include <algorithm>
#include <string_view>
#include <tuple>

namespace KorvaneV4 {

namespace {

constexpr uint32_t FNV_OFFSET_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 0x01000193u;
constexpr uint32_t PHYS_MASK = 0x1FFFFFFFu;

struct ConfigHash {
    uint32_t state = FNV_OFFSET_BASIS;

    void byte(uint8_t b) { state = (state ^ b) * FNV_PRIME; }

    /* Text with its terminating zero, so "ab"+"c" differs from "a"+"bc". */
    void text(std::string_view t)
    {
        for (char c : t)
            byte(static_cast<uint8_t>(c));
        byte(0);
    }

    void u32(uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            byte(static_cast<uint8_t>(v >> shift));
    }

    void flag(bool f) { u32(f ? 1u : 0u); }

    /* A named value list as a set: sorted, repeats dropped. */
    void words(std::string_view name, const std::vector<uint32_t> &list)
    {
        std::vector<uint32_t> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        text(name);
        u32(static_cast<uint32_t>(sorted.size()));
        for (uint32_t v : sorted)
            u32(v);
    }
};

/* A sorted copy of a record list; `key` gives the sort tuple. */
template <typename T, typename Key>
std::vector<T> sorted_by(const std::vector<T> &records, Key key)
{
    std::vector<T> sorted = records;
    std::sort(sorted.begin(), sorted.end(), [&key](const T &a, const T &b) { return key(a) < key(b); });
    return sorted;
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig &c)
{
    ConfigHash h;
    h.text("korvane-overlay-config-v1");

    h.words("sprite_tag_funcs", c.ws_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    h.words("cull_bias", c.cull_bias_sites);
    h.words("cull_range", c.cull_range_sites);
    h.words("cull_a1", c.cull_a1_sites);
    h.words("cull_screen_x", c.cull_screen_x_sites);
    h.words("cull_slti", c.cull_slti_sites);
    h.words("cull_slti_lower", c.cull_slti_lower_sites);
    h.words("cull_bltz", c.cull_bltz_sites);
    h.words("cull_negsub", c.cull_negsub_sites);
    h.words("cull_vxrange", c.cull_vxrange_sites);
    h.words("cull_depth", c.cull_depth_sites);
    h.words("cull_plane_nx", c.cull_plane_nx_sites);
    h.words("cull_xclip_load", c.cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.cull_branch_keep_sites);
    h.words("cull_w_imms", c.cull_screen_w_imms);
    h.words("cull_h_imms", c.cull_screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

    h.text("flags");
    h.flag(c.cull_auto_screen_x);
    h.flag(c.cull_auto_backdrop);
    h.u32(c.bg2d_init_func);
    h.u32(static_cast<uint32_t>(c.cull_guard_pixels));
    h.u32(static_cast<uint32_t>(c.cull_activation_guard_pixels));

    h.text("signed_x_bounds");
    h.u32(static_cast<uint32_t>(c.ws_signed_x_bounds.size()));
    for (const WidescreenSignedBoundSite &s :
         sorted_by(c.ws_signed_x_bounds, [](const auto &s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
    }

    h.text("cull_keep");
    h.u32(static_cast<uint32_t>(c.cull_keep.size()));
    for (const WidescreenCullKeepSite &s : sorted_by(c.cull_keep, [](const auto &s) {
             return std::tuple(s.address, s.expected, static_cast<uint32_t>(s.result));
         })) {
        h.u32(s.address);
        h.u32(s.expected);
        h.u32(static_cast<uint32_t>(s.result));
    }

    h.text("cull_angle");
    h.u32(static_cast<uint32_t>(c.cull_angle.size()));
    for (const WidescreenAngleSite &s :
         sorted_by(c.cull_angle, [](const auto &s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
    }

    h.text("aspect_cone");
    h.u32(static_cast<uint32_t>(c.aspect_cone_sites.size()));
    for (const WidescreenAspectConeSite &s :
         sorted_by(c.aspect_cone_sites, [](const auto &s) { return std::tuple(s.address, s.expected); })) {
        h.u32(s.address);
        h.u32(s.expected);
        h.u32(static_cast<uint32_t>(s.cosine_threshold));
        h.u32(static_cast<uint32_t>(s.object_reg));
        h.u32(static_cast<uint32_t>(s.x_reg));
        h.u32(static_cast<uint32_t>(s.z_reg));
        h.u32(static_cast<uint32_t>(s.y_reg));
        h.flag(s.queue_guard);
    }
    h.u32(c.aspect_cone_forward_addr);
    h.u32(c.aspect_cone_object_type_offset);
    h.u32(static_cast<uint32_t>(c.aspect_cone_object_reg));
    h.u32(static_cast<uint32_t>(c.aspect_cone_x_reg));
    h.u32(static_cast<uint32_t>(c.aspect_cone_z_reg));
    h.u32(static_cast<uint32_t>(c.aspect_cone_y_reg));
    h.u32(static_cast<uint32_t>(c.aspect_cone_hysteresis_pixels));
    h.u32(static_cast<uint32_t>(c.aspect_cone_queue_reserve));
    for (uint32_t a : c.aspect_cone_queue_count_addrs)
        h.u32(a);
    for (int32_t cap : c.aspect_cone_queue_capacities)
        h.u32(static_cast<uint32_t>(cap));
    for (uint32_t m : c.aspect_cone_queue_type_masks)
        h.u32(m);

    // Segment bits, id and note do not change the generated code.
    h.text("instruction_patches");
    h.u32(static_cast<uint32_t>(c.patches.size()));
    for (const RecompilerPatch &p : sorted_by(c.patches, [](const auto &p) {
             return std::tuple(p.address & PHYS_MASK, p.expected, p.replacement);
         })) {
        h.u32(p.address & PHYS_MASK);
        h.u32(p.expected);
        h.u32(p.replacement);
    }

    // Repeats are fed here, unlike the named lists above.
    h.text("load_charge_batch");
    h.flag(c.load_charge_batch);
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.u32(static_cast<uint32_t>(batch.size()));
    for (uint32_t f : batch)
        h.u32(f);

    return h.state;
}

}  // namespace KorvaneV4
