/* game_config.h: the records read from game.toml and the loader that fills them.
** Owns: KorvaneV4::GameConfig (game, netplay, recompiler, widescreen and
** culling sites) with its KorvaneV4::RuntimeConfig (runtime, localisation,
** presentation, audio and controller defaults), and the overlay codegen hash.
** Leaves to others: pushing the values into the subsystems (start-up), the
** user's settings.toml and every other player file.
** Guest addresses are stored as written (KUSEG, KSEG0 or KSEG1 form); site
** lists are compared on the physical address (address & 0x1FFFFFFF).
*/
#ifndef KORVANE_CONFIG_GAME_CONFIG_H
#define KORVANE_CONFIG_GAME_CONFIG_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneV4 {

/* Values that tune the running host. Settings that must be told apart from
** their default carry a has_ flag; the rest are overwritten when present. */
struct RuntimeConfig {
    struct LanguageOption {
        std::string code;   // never empty in the list
        std::string label;  // the code when the file gives no label
    };

    /* One accelerated read route handed to the CD-ROM controller. */
    struct WarmCdRoute {
        int32_t arm_lba = 0;                // 0..2147483647
        std::vector<int32_t> lbas;          // 1..64 LBAs, file order
        int32_t instant_max_per_frame = 32; // sectors per frame, 1..4096
    };

    // [runtime], [localization], [quillet_timing]
    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;  // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;  // absolute
    bool has_disc_speed = false;
    std::string disc_speed;  // "instant", "4x", "2x"; anything else single speed
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;  // sectors per frame
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;  // project-relative, checked, stored as written
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    /* The two overlay compile commands are stored exactly as the file gives
    ** them. Whoever runs them must split them into an argument vector and
    ** start the program directly (posix_spawn/exec), never through a shell,
    ** so no text from game.toml is ever interpreted by one. */
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;  // guest address, segment bits kept
    std::vector<uint32_t> overlay_native_block;
    bool has_quillet_timing = false;
    std::string quillet_timing_mode = "stock";
    uint32_t quillet_extra_early = 0;
    uint32_t quillet_extra_late = 0;

    // [video]
    int32_t supersampling = 1;
    int32_t window_width = 0;      // 0: not set
    bool antialiasing = true;
    int32_t texture_filtering = 0; // 0 nearest, 1 bilinear
    int32_t fmv_filter = 0;        // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;          // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1;             // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;  // 0: the display rate
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;        // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;  // 0..1
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;  // vblanks
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;

    // [audio]
    uint32_t buffer_ms = 180;
    bool spu_hq = false;

    // [controller]; pad modes 1 analog, 2 digital
    bool has_pad_modes = false;
    int32_t p1_mode = 1;
    int32_t p2_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    uint32_t deadzone = 0;  // 0..32767
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;  // 1 or 2
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;  // 0..32767
};

/* One guarded instruction patch of the recompiler. */
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;      // as written; multiple of 4
    uint32_t expected = 0;     // instruction word that must be there
    uint32_t replacement = 0;  // instruction word written instead
    std::string note;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;   // as written
    uint32_t expected = 0;  // LUI, or ADDIU/ORI rt,$zero,edge
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // SLT/SLTU/SLTI/SLTIU
    int32_t result = 0;     // 0 or 1
};

struct WidescreenAngleSite {
    uint32_t address = 0;   // multiple of 4
    uint32_t expected = 0;  // ADDI/ADDIU rt,$zero,1..1023
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;  // multiple of 4
    uint32_t expected = 0; // signed SLTI or SLT
    int32_t cosine_threshold = 0;  // 1..1023
    int32_t object_reg = 0;        // register numbers 0..31
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

/* Everything game.toml says about the one hosted game. Defaults are the
** values the loader stores when a key or section is absent. */
struct GameConfig {
    std::filesystem::path config_path;   // absolute
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;   // bytes, a multiple of 4 KiB when taken from the EXE
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;  // pairs with discs by index
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout = false;
    uint32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;

    // [recompiler]
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;  // file order

    RuntimeConfig runtime;

    std::vector<uint32_t> ws_sprite_tag_funcs;
    uint32_t ws_sprite_anchor_addr = 0;
    bool ws_hud_sprt_squash = false;
    bool ws_auto_ui_squash = false;

    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> vsync_query_event_horizon_sites;
    std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
    bool vsync_query_event_horizon_any = false;

    // [widescreen.cull]
    std::vector<uint32_t> cull_bias_sites;
    std::vector<uint32_t> cull_range_sites;
    std::vector<uint32_t> cull_a1_sites;
    std::vector<uint32_t> cull_screen_x_sites;
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_slti_lower_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> cull_negsub_sites;
    std::vector<uint32_t> cull_vxrange_sites;
    std::vector<uint32_t> cull_depth_sites;
    std::vector<uint32_t> cull_plane_nx_sites;
    std::vector<uint32_t> cull_xclip_load_sites;
    std::vector<uint32_t> cull_nclip_keep_sites;
    std::vector<uint32_t> cull_nclip_exact_sites;
    std::vector<uint32_t> cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep;
    std::vector<WidescreenAngleSite> cull_angle;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    uint32_t aspect_cone_object_type_offset = 0;
    int32_t aspect_cone_object_reg = 0;
    int32_t aspect_cone_x_reg = 0;
    int32_t aspect_cone_z_reg = 0;
    int32_t aspect_cone_y_reg = 0;
    int32_t aspect_cone_hysteresis_pixels = 0;
    int32_t aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<int32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    int32_t cull_guard_pixels = 0;
    int32_t cull_activation_guard_pixels = 0;
    std::vector<uint32_t> cull_screen_w_imms{320, 321};
    std::vector<uint32_t> cull_screen_h_imms{224, 241};

    // [widescreen.backdrop], [widescreen.dome]
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;

    bool cull_auto_screen_x = false;
    bool cull_auto_backdrop = false;

    // [widescreen]
    bool ws_full_2d = false;
    bool ws_gte_game_mode = false;
    bool ws_precise_nclip = false;
    uint32_t ws_gameplay_state_addr = 0;
    std::vector<uint32_t> ws_gameplay_state_values;
    bool ws_native_wide = true;
    bool ws_nw_hud_corners = false;
    uint32_t ws_nw_left_hud_packet_lo = 0;
    uint32_t ws_nw_left_hud_packet_hi = 0;
    bool ws_nw_backdrop = false;
    bool ws_clear_reveal = false;
    bool ws_nw_flat_backdrop = false;
    bool ws_nw_phase_backdrop = false;
    bool ws_nw_textured_edges = false;
    int32_t ws_nw_textured_edge_scale = 0;  // 0 or 100..400
    bool ws_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> ws_signed_x_bounds;
    bool ws_offer = true;
    bool offer_vulkan = false;  // [video] offer_vulkan, also in runtime.offer_vulkan
    bool ws_adaptive_view = false;
    bool ws_offer_ultrawide = false;

    // [widescreen.bg2d]; the four RAM addresses default to this game's tables
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8u;
    uint32_t bg2d_ring_base = 0x800A21B8u;
    uint32_t bg2d_map_size_addr = 0x800CD338u;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10u;
    uint32_t bg2d_ring_cols = 64;  // power of two
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;
};

/* The largest game.toml read: its site lists run to a few thousand entries. */
inline constexpr uint64_t kGameTomlMaxBytes = 16ull << 20;

/* Reads and validates the whole game.toml at `path` (as the caller found it,
** made absolute here). On success fills `out` and returns true. On the first
** problem returns false, leaves `out` untouched and puts the message in
** `error`: the loader's own texts name the file or the section, the TOML
** library's messages (syntax, wrong type, missing key) are kept inside them
** or passed on unchanged. Never throws. */
bool load_game_config(const std::filesystem::path &path, GameConfig &out, std::string &error);

/* 32-bit FNV-1a over exactly the settings that change generated overlay code,
** fed in a fixed, order-independent form. Names the native overlay cache. */
uint32_t overlay_codegen_config_hash(const GameConfig &config);

}  // namespace KorvaneV4

#endif
