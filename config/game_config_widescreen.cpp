/* game_config_widescreen.cpp: [load_accel.vsync_query] and the [widescreen] tables.
** Owns: the guest-code sites of the vsync-query shortcut and of widescreen
** rendering ([widescreen], [[widescreen.signed_x_bound]], bg2d, backdrop,
** dome), checked for the instruction encodings the patches expect.
** Leaves to others: [widescreen.cull] (game_config_cull.cpp); what the sites
** mean (the core's vsync shortcut and the widescreen machinery).
** Instruction fields: op = bits 31..26, rs = 25..21, rt = 20..16, imm = 15..0.
*/
#include "config/game_config_internal.h"

#include <fmt/format.h>

#include <set>

namespace KorvaneV4::game_toml {

namespace {

// Copies guest-code addresses and switches from the TOML root into a shared GameConfig through two
// independent entry points, read_vsync_query_section and read_widescreen_sections. The latter
// reads the top-level [widescreen] keys and the signed bounds first, then each sub-table that
// exists. Besides parsing, the code enforces rules between keys: groups that must be set together,
// ranges that must not be empty, and instruction words of an expected form. Switches are always
// assigned, from the key or from a fixed fallback, while absent address keys leave the field as it
// was.
constexpr uint32_t OP_ADDIU = 9;
constexpr uint32_t OP_ORI = 13;
constexpr uint32_t OP_LUI = 15;

// The result is assigned directly, so with the key absent `fallback` replaces whatever the
// GameConfig field held before.
bool flag(const toml::value &table, const std::string &key, bool fallback)
{
    return table.contains(key) ? read_bool(table, key) : fallback;
}

void read_signed_x_bounds(const toml::value &ws, GameConfig &cfg)
{
    const toml::value *list = child(ws, "signed_x_bound");
    if (!list)
        return;
    // path::string() returns a temporary; binding it to a const reference keeps it alive until the
    // function ends.
    const std::string &path_text = cfg.config_path.string();
    // Keyed by physical address, so 0x80012340 and 0xA0012340, two views of the same word, count
    // as duplicates.
    std::set<uint32_t> physical_addresses;
    for (const toml::value &entry : list->as_array()) {
        WidescreenSignedBoundSite site;
        site.address = read_hex(entry, "address", "widescreen.signed_x_bound.address");
        site.expected = read_hex(entry, "expected", "widescreen.signed_x_bound.expected");
        // Worked example: 0x24020140 has op 9 (ADDIU), rs 0, rt 2 and imm 0x140, so it loads 320
        // into register 2 and passes all three field tests below.
        const uint32_t op = site.expected >> 26;
        if (op == OP_ADDIU || op == OP_ORI) {
            // The site loads a signed screen edge into a register from $zero.
            if (((site.expected >> 21) & 31) != 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero",
                                 path_text));
            // MIPS discards writes to register 0, so such an instruction could not carry an edge
            // anywhere.
            if (((site.expected >> 16) & 31) == 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero",
                                 path_text));
            if ((site.expected & 0xFFFF) == 0)
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a "
                                 "non-zero signed screen edge",
                                 path_text));
        } else if (op != OP_LUI) {
            // Reached for opcodes other than 9, 13 and 15. A LUI word such as 0x3C020140 is
            // accepted on its opcode alone; its register and immediate fields are not tested.
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI",
                             path_text));
        }
        // insert().second is false when the address is already in the set. The site itself is
        // stored with the address as written, prefix included.
        if (!physical_addresses.insert(site.address & PHYS_MASK).second)
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path_text,
                             site.address));
        cfg.ws_signed_x_bounds.push_back(site);
    }
}

void read_widescreen_top(const toml::value &ws, GameConfig &cfg)
{
    const std::string &path_text = cfg.config_path.string();
    if (ws.contains("sprite_tag_funcs"))
        cfg.ws_sprite_tag_funcs = read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    if (ws.contains("sprite_anchor_addr"))
        cfg.ws_sprite_anchor_addr = read_hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // An anchor of 0 means "not set", so writing sprite_anchor_addr as 0 next to a non-empty
    // function list is refused as well. The test has to follow both reads.
    if (!cfg.ws_sprite_tag_funcs.empty() && cfg.ws_sprite_anchor_addr == 0)
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", path_text));
    cfg.ws_hud_sprt_squash = flag(ws, "hud_sprt_squash", false);
    cfg.ws_auto_ui_squash = flag(ws, "auto_ui_squash", false);
    cfg.ws_full_2d = flag(ws, "full_2d", false);
    cfg.ws_gte_game_mode = flag(ws, "gte_game_mode", false);
    cfg.ws_precise_nclip = flag(ws, "precise_nclip", false);

    const bool has_state_addr = ws.contains("gameplay_state_addr");
    const bool has_state_values = ws.contains("gameplay_state_values");
    if (has_state_addr)
        cfg.ws_gameplay_state_addr = read_hex(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    // Compares presence, not values: exactly one of the two keys is the error, while both or
    // neither pass.
    if (has_state_addr != has_state_values)
        fail(fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together",
                         path_text));
    if (has_state_values) {
        cfg.ws_gameplay_state_values =
            read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
        // An empty list satisfies the pair test above, so it needs its own refusal; otherwise
        // there would be an address with no value to compare against.
        if (cfg.ws_gameplay_state_values.empty())
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", path_text));
    }

    // On unless the file turns it off, as is "offer" further down; the other switches read here
    // default to off.
    cfg.ws_native_wide = flag(ws, "native_wide", true);
    cfg.ws_nw_hud_corners = flag(ws, "nw_hud_corners", false);

    const bool has_lo = ws.contains("nw_left_hud_packet_lo");
    const bool has_hi = ws.contains("nw_left_hud_packet_hi");
    if (has_lo)
        cfg.ws_nw_left_hud_packet_lo =
            read_hex(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    // Once this passes, has_hi implies has_lo, so the low bound is already loaded when the two are
    // compared below.
    if (has_lo != has_hi)
        fail(fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together",
                         path_text));
    if (has_hi) {
        cfg.ws_nw_left_hud_packet_hi =
            read_hex(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // The low bound must be strictly smaller: 0x1000 to 0x1000 counts as empty and is refused.
        if (cfg.ws_nw_left_hud_packet_lo >= cfg.ws_nw_left_hud_packet_hi)
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", path_text));
    }

    cfg.ws_nw_backdrop = flag(ws, "nw_backdrop", false);
    cfg.ws_clear_reveal = flag(ws, "clear_reveal", false);
    cfg.ws_nw_flat_backdrop = flag(ws, "nw_flat_backdrop", false);
    cfg.ws_nw_phase_backdrop = flag(ws, "nw_phase_backdrop", false);
    cfg.ws_nw_textured_edges = flag(ws, "nw_textured_edges", false);
    if (ws.contains("nw_textured_edge_scale")) {
        const int64_t scale = read_int(ws, "nw_textured_edge_scale");
        // 0 is a value of its own outside the range, so 0, 100 and 400 pass while 99, 401 and
        // negative numbers are refused. The cast to int32_t below therefore cannot lose anything.
        if (scale != 0 && (scale < 100 || scale > 400))
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", path_text));
        cfg.ws_nw_textured_edge_scale = static_cast<int32_t>(scale);
    }
    cfg.ws_nw_full_mirror = flag(ws, "nw_full_mirror", false);
    read_signed_x_bounds(ws, cfg);
    cfg.ws_offer = flag(ws, "offer", true);
    cfg.ws_offer_ultrawide = flag(ws, "offer_ultrawide", false);
    cfg.ws_adaptive_view = flag(ws, "adaptive_view", false);
}

// The callers pass the field's current value as `fallback`, so an absent key leaves that field
// unchanged.
uint32_t bg2d_address(const toml::value &bg2d, const std::string &key, uint32_t fallback)
{
    return bg2d.contains(key) ? read_hex(bg2d, key, "widescreen.bg2d." + key) : fallback;
}

uint32_t bg2d_count(const toml::value &bg2d, const std::string &key, uint32_t fallback)
{
    if (!bg2d.contains(key))
        return fallback;
    const int64_t count = read_int(bg2d, key);
    // Refusing 0 also protects the power-of-two test on ring_cols, where 0 & (0 - 1) is 0 and
    // would pass. The upper bound keeps the cast to uint32_t exact.
    if (count < 1 || count > 0xFFFFFFFFll)
        fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(count);
}

void read_bg2d(const toml::value &bg2d, GameConfig &cfg)
{
    cfg.bg2d_count_site = bg2d_address(bg2d, "count_site", cfg.bg2d_count_site);
    cfg.bg2d_startcol_site = bg2d_address(bg2d, "startcol_site", cfg.bg2d_startcol_site);
    cfg.bg2d_startx_site = bg2d_address(bg2d, "startx_site", cfg.bg2d_startx_site);
    cfg.bg2d_stream_left_site = bg2d_address(bg2d, "stream_left_site", cfg.bg2d_stream_left_site);
    cfg.bg2d_stream_right_site = bg2d_address(bg2d, "stream_right_site", cfg.bg2d_stream_right_site);
    cfg.bg2d_bufbase_site = bg2d_address(bg2d, "bufbase_site", cfg.bg2d_bufbase_site);
    cfg.bg2d_cap_site = bg2d_address(bg2d, "cap_site", cfg.bg2d_cap_site);
    cfg.bg2d_layer_base = bg2d_address(bg2d, "layer_base", cfg.bg2d_layer_base);
    cfg.bg2d_ring_base = bg2d_address(bg2d, "ring_base", cfg.bg2d_ring_base);
    cfg.bg2d_map_size_addr = bg2d_address(bg2d, "map_size_addr", cfg.bg2d_map_size_addr);
    cfg.bg2d_layer_stride_addr = bg2d_address(bg2d, "layer_stride_addr", cfg.bg2d_layer_stride_addr);
    // Has to be read before the mask test below. 64 & 63 is 0 and passes; 48 & 47 is 32 and is
    // refused. A kept default goes through that test too.
    cfg.bg2d_ring_cols = bg2d_count(bg2d, "ring_cols", cfg.bg2d_ring_cols);
    cfg.bg2d_layer_count = bg2d_count(bg2d, "layer_count", cfg.bg2d_layer_count);
    cfg.bg2d_layer_struct_stride = bg2d_count(bg2d, "layer_struct_stride", cfg.bg2d_layer_struct_stride);
    cfg.bg2d_packet_cap = bg2d_count(bg2d, "packet_cap", cfg.bg2d_packet_cap);
    // The column ring is indexed with a mask.
    if ((cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) != 0)
        fail("widescreen.bg2d.ring_cols must be a power of two");
    cfg.bg2d_init_func = bg2d_address(bg2d, "init_func", cfg.bg2d_init_func);
}

}  // namespace

// All-or-nothing reader: with none of the five address keys the section is ignored, and with one
// to four it is an error.
void read_vsync_query_section(const toml::value &root, GameConfig &cfg)
{
    static const char *const KEYS[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                       "timer1_cache_addr"};
    const toml::value *accel = child(root, "load_accel");
    // [load_accel] may be missing, so the nested lookup runs only on a non-null parent; either
    // table missing ends in the same early return.
    const toml::value *vq = accel ? child(*accel, "vsync_query") : nullptr;
    if (!vq)
        return;
    int present = 0;
    for (const char *key : KEYS)
        present += vq->contains(key) ? 1 : 0;
    if (present == 0)
        return;  // the event-horizon lists mean nothing without the five addresses
    // The literal 5 is the length of KEYS; a key added there must change this number and the
    // message as well.
    if (present != 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, "
                         "timer1_ptr_addr, and timer1_cache_addr must be set together",
                         cfg.config_path.string()));
    // All five keys are known to exist from here on, so none of these reads can meet a missing
    // key.
    cfg.vsync_query_func = read_hex(*vq, "func", "load_accel.vsync_query.func");
    cfg.vsync_query_counter_addr = read_hex(*vq, "counter_addr", "load_accel.vsync_query.counter_addr");
    cfg.vsync_query_gpustat_ptr_addr =
        read_hex(*vq, "gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr");
    cfg.vsync_query_timer1_ptr_addr =
        read_hex(*vq, "timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr");
    cfg.vsync_query_timer1_cache_addr =
        read_hex(*vq, "timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr");
    if (vq->contains("event_horizon_sites"))
        cfg.vsync_query_event_horizon_sites = read_hex_list(
            *vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    if (vq->contains("event_horizon_extra_sites"))
        cfg.vsync_query_event_horizon_extra_sites = read_hex_list(
            *vq, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    cfg.vsync_query_event_horizon_any = flag(*vq, "event_horizon_any", false);
}

// Without a [widescreen] table cfg is left untouched. The fallbacks given to flag() take effect
// once the table exists, even if it is empty.
void read_widescreen_sections(const toml::value &root, GameConfig &cfg)
{
    const toml::value *ws = child(root, "widescreen");
    if (!ws)
        return;
    read_widescreen_top(*ws, cfg);
    if (const toml::value *cull = child(*ws, "cull"))
        read_cull_section(*cull, cfg);
    if (const toml::value *bg2d = child(*ws, "bg2d"))
        read_bg2d(*bg2d, cfg);
    // The two backdrop lists are independent; either can be given without the other.
    if (const toml::value *backdrop = child(*ws, "backdrop")) {
        if (backdrop->contains("x_sites"))
            cfg.backdrop_x_sites = read_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites");
        if (backdrop->contains("unsquash_funcs"))
            cfg.backdrop_unsquash_funcs =
                read_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    // `dome` is tested for null before contains() is called on it, so the order of the two
    // conditions matters.
    if (const toml::value *dome = child(*ws, "dome"); dome && dome->contains("call_sites"))
        cfg.dome_call_sites = read_hex_list(*dome, "call_sites", "widescreen.dome.call_sites");
}

}  // namespace KorvaneV4::game_toml
