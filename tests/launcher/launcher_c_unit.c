/* launcher_c_unit.c: the launcher's C interface as a C11 host sees it.
** At compile time: every field of the game-info and settings records, in
** order, of its type, packed as the platform packs plain C records (no field
** missing, added or moved). At run time: the C functions called from C, each
** answer compared with the expected one; the names of those that differ are
** collected for the test to print. */
#include "launcher/checksums.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_records.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/memcard_format.h"
#include "launcher/model_files.h"
#include "launcher/system_profiles.h"
#include "launcher/telvar_runtime_ui.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Rounds n up to the next multiple of a with integer division: 68 and 8 give 75 / 8 = 9, so 72,
   while 64 stays 64. Both arguments are constants here, so a appearing three times does no harm. */
#define ALIGN_UP(n, a) (((n) + (a) - 1) / (a) * (a))
/* Picks 1 or 0 at compile time from the declared type of the field. The operand of _Generic is not
   evaluated, so the null pointer is never followed. An array would decay to a pointer and miss the
   match, which is why arrays are passed with an index, as in serial[0]. */
#define IS_TYPE(T, f, type) _Generic(((T *)0)->f, type: 1, default: 0)
/* Offset of the first byte after f, before any padding. For an array named without an index this
   covers the whole array, so the next field is measured from its real end. */
#define END_OF(T, f) (offsetof(T, f) + sizeof(((T *)0)->f))

/* Starts the chain of checks for a record: f sits at offset 0 and has the given type. The last
   assertion has no semicolon because the line that uses the macro supplies it. */
#define FIRST_FIELD(T, f, type)                                                                    \
    _Static_assert(offsetof(T, f) == 0, #T "." #f " comes first");                                  \
    _Static_assert(IS_TYPE(T, f, type), #T "." #f " is " #type)
/* b comes right after a: nothing between them but b's alignment. */
#define FIELD(T, a, b, type)                                                                        \
    _Static_assert(offsetof(T, b) == ALIGN_UP(END_OF(T, a), _Alignof(type)), #T "." #b " follows " #a); \
    _Static_assert(IS_TYPE(T, b, type), #T "." #b " is " #type)
/* Checks an array in two steps: FIELD tests the place and type of its first element, spelled by
   joining b and first, then sizeof tests the whole length. For a two-dimensional array, first is
   [0][0] and count is the total number of elements over both dimensions. */
#define ARRAY(T, a, b, first, type, count)                                                          \
    FIELD(T, a, b first, type);                                                                     \
    _Static_assert(sizeof(((T *)0)->b) == (count) * sizeof(type), #T "." #b " holds " #count)
/* Closes the chain: the record must end at f, apart from the tail padding that rounds its size up
   to its own alignment. A field that makes the record larger after f breaks the build here until
   it gets its own line and LAST names it instead. */
#define LAST(T, f) _Static_assert(sizeof(T) == ALIGN_UP(END_OF(T, f), _Alignof(T)), #T "." #f " comes last")

/* ---- TelvarLauncherCGameInfo ---- */
FIRST_FIELD(TelvarLauncherCGameInfo, title, const char *);
/* Each field appears twice, first as b and then as a on the next line, so the lines form one
   chain. To put a field in the middle, add a line for it and change the a of the line that
   follows; otherwise that line fails. */
FIELD(TelvarLauncherCGameInfo, title, region_label, const char *);
FIELD(TelvarLauncherCGameInfo, region_label, expected_crc32, uint32_t);
/* Signed and unsigned 32-bit integers have the same size and alignment, so the offset check cannot
   tell this field from the one before it. The _Generic check can, and fails if the signedness
   changes. */
FIELD(TelvarLauncherCGameInfo, expected_crc32, has_expected_crc32, int32_t);
/* With 8-byte pointers the two texts take 0 to 16, the two 32-bit fields 16 to 24, and this
   pointer starts at 24 with no gap. With 4-byte pointers the numbers differ but the rule still
   holds, because it is built from _Alignof. */
FIELD(TelvarLauncherCGameInfo, has_expected_crc32, expected_sha256, const uint8_t *);
FIELD(TelvarLauncherCGameInfo, expected_sha256, expected_sha256_count, uint64_t);
FIELD(TelvarLauncherCGameInfo, expected_sha256_count, expected_sha1, const char *const *);
FIELD(TelvarLauncherCGameInfo, expected_sha1, expected_sha1_count, uint64_t);
FIELD(TelvarLauncherCGameInfo, expected_sha1_count, widescreen_toggle_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, widescreen_toggle_offered, max_players, int32_t);
FIELD(TelvarLauncherCGameInfo, max_players, msu1_offered, int32_t);
/* A place where padding is expected with 8-byte pointers: msu1_offered ends at 68 and ALIGN_UP(68,
   8) gives 72, so four unused bytes come before this field. */
FIELD(TelvarLauncherCGameInfo, msu1_offered, aux_text, const char *);
FIELD(TelvarLauncherCGameInfo, aux_text, msu1_patch_path, const char *);
FIELD(TelvarLauncherCGameInfo, msu1_patch_path, save_path, const char *);
FIELD(TelvarLauncherCGameInfo, save_path, console_name, const char *);
FIELD(TelvarLauncherCGameInfo, console_name, console_tag, const char *);
FIELD(TelvarLauncherCGameInfo, console_tag, config_ini_path, const char *);
FIELD(TelvarLauncherCGameInfo, config_ini_path, keybinds_path, const char *);
FIELD(TelvarLauncherCGameInfo, keybinds_path, pad_modes_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, pad_modes_offered, pad_mode_selectable, int32_t);
FIELD(TelvarLauncherCGameInfo, pad_mode_selectable, fixed_pad_mode, int32_t);
FIELD(TelvarLauncherCGameInfo, fixed_pad_mode, hide_controller_panel, int32_t);
FIELD(TelvarLauncherCGameInfo, hide_controller_panel, aspect_mask, uint32_t);
FIELD(TelvarLauncherCGameInfo, aspect_mask, window_size_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, window_size_offered, renderer_choice_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, renderer_choice_offered, supersampling_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, supersampling_offered, antialiasing_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, antialiasing_offered, texture_filter_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, texture_filter_offered, screen_kind_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, screen_kind_offered, interp_rate_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, interp_rate_offered, spu_hq_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, spu_hq_offered, skip_fmv_offered, int32_t);
/* Takes its four bytes like its neighbours, so it has to keep its place and type for the fields
   after it to keep their offsets. */
FIELD(TelvarLauncherCGameInfo, skip_fmv_offered, reserved_flag, int32_t);
FIELD(TelvarLauncherCGameInfo, reserved_flag, bios_selectable, int32_t);
FIELD(TelvarLauncherCGameInfo, bios_selectable, deadzone_pct_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, deadzone_pct_offered, media_word, const char *);
FIELD(TelvarLauncherCGameInfo, media_word, language_labels, const char *const *);
FIELD(TelvarLauncherCGameInfo, language_labels, language_count, int32_t);
/* For a callback the type check compares the whole signature. Changing a parameter or the return
   type fails here even though the size and offset of the pointer stay the same. */
FIELD(TelvarLauncherCGameInfo, language_count, disc_verify, TelvarLauncherDiscVerifyFn);
FIELD(TelvarLauncherCGameInfo, disc_verify, memcard_inspect, TelvarLauncherMemcardInspectFn);
FIELD(TelvarLauncherCGameInfo, memcard_inspect, boxart_path, const char *);
FIELD(TelvarLauncherCGameInfo, boxart_path, view_mode_labels, const char *const *);
FIELD(TelvarLauncherCGameInfo, view_mode_labels, view_mode_count, int32_t);
FIELD(TelvarLauncherCGameInfo, view_mode_count, aspect_experimental, int32_t);
FIELD(TelvarLauncherCGameInfo, aspect_experimental, audio_devices, const char *const *);
FIELD(TelvarLauncherCGameInfo, audio_devices, audio_device_count, int32_t);
FIELD(TelvarLauncherCGameInfo, audio_device_count, renderer_labels, const char *const *);
FIELD(TelvarLauncherCGameInfo, renderer_labels, renderer_count, int32_t);
FIELD(TelvarLauncherCGameInfo, renderer_count, tpak_count, int32_t);
FIELD(TelvarLauncherCGameInfo, tpak_count, tpak_inspect, TelvarLauncherTpakInspectFn);
FIELD(TelvarLauncherCGameInfo, tpak_inspect, hide_binding_list, int32_t);
FIELD(TelvarLauncherCGameInfo, hide_binding_list, mouse_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, mouse_offered, integer_scale_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, integer_scale_offered, hdpack_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, hdpack_offered, password_text_path, const char *);
FIELD(TelvarLauncherCGameInfo, password_text_path, password_aux_a, const char *);
FIELD(TelvarLauncherCGameInfo, password_aux_a, password_record_path, const char *);
FIELD(TelvarLauncherCGameInfo, password_record_path, password_aux_b, const char *);
FIELD(TelvarLauncherCGameInfo, password_aux_b, reserved_text, const char *);
FIELD(TelvarLauncherCGameInfo, reserved_text, zapper_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, zapper_offered, solar_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, solar_offered, adaptive_view_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, adaptive_view_offered, netplay_enabled, int32_t);
/* The const on the pointed-to record is part of the type being matched, so dropping it in the
   header fails this line. */
FIELD(TelvarLauncherCGameInfo, netplay_enabled, netplay, const TelvarLauncherCNetplayCallbacks *);
FIELD(TelvarLauncherCGameInfo, netplay, netplay_autojoin, int32_t);
FIELD(TelvarLauncherCGameInfo, netplay_autojoin, netplay_autojoin_label, const char *);
FIELD(TelvarLauncherCGameInfo, netplay_autojoin_label, force_setup, int32_t);
FIELD(TelvarLauncherCGameInfo, force_setup, bios_verify, TelvarLauncherBiosVerifyFn);
FIELD(TelvarLauncherCGameInfo, bios_verify, prepare_disc, TelvarLauncherPrepareDiscFn);
FIELD(TelvarLauncherCGameInfo, prepare_disc, setup_text_a, const char *);
FIELD(TelvarLauncherCGameInfo, setup_text_a, setup_text_b, const char *);
FIELD(TelvarLauncherCGameInfo, setup_text_b, spare_slot, void *);
FIELD(TelvarLauncherCGameInfo, spare_slot, persist_paths, TelvarLauncherPersistPathsFn);
FIELD(TelvarLauncherCGameInfo, persist_paths, user_data, void *);
/* Just the pointer is measured, so the structure behind it does not have to be a complete type at
   this point. */
FIELD(TelvarLauncherCGameInfo, user_data, mod_provider, const struct TelvarLauncherCModProvider *);
FIELD(TelvarLauncherCGameInfo, mod_provider, gyro_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, gyro_offered, sharp_scaling_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, sharp_scaling_offered, affine_filter_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, affine_filter_offered, display_layout_labels, const char *const *);
FIELD(TelvarLauncherCGameInfo, display_layout_labels, display_layout_count, int32_t);
FIELD(TelvarLauncherCGameInfo, display_layout_count, setup_flag_a, int32_t);
FIELD(TelvarLauncherCGameInfo, setup_flag_a, setup_text_c, const char *);
FIELD(TelvarLauncherCGameInfo, setup_text_c, prepare_text, const char *);
FIELD(TelvarLauncherCGameInfo, prepare_text, disc_ready_text, const char *);
FIELD(TelvarLauncherCGameInfo, disc_ready_text, prepare_disc_progress, TelvarLauncherJobFn);
FIELD(TelvarLauncherCGameInfo, prepare_disc_progress, rebuild, TelvarLauncherJobFn);
FIELD(TelvarLauncherCGameInfo, rebuild, rebuild_after_prepare, int32_t);
FIELD(TelvarLauncherCGameInfo, rebuild_after_prepare, relaunch_after_build, int32_t);
FIELD(TelvarLauncherCGameInfo, relaunch_after_build, rebuild_text, const char *);
FIELD(TelvarLauncherCGameInfo, rebuild_text, rebuild_done_text, const char *);
FIELD(TelvarLauncherCGameInfo, rebuild_done_text, pgo_optimize, TelvarLauncherJobFn);
FIELD(TelvarLauncherCGameInfo, pgo_optimize, pgo_text, const char *);
FIELD(TelvarLauncherCGameInfo, pgo_text, pgo_done_text, const char *);
FIELD(TelvarLauncherCGameInfo, pgo_done_text, fmv_timing, TelvarLauncherJobFn);
FIELD(TelvarLauncherCGameInfo, fmv_timing, fmv_timing_text, const char *);
FIELD(TelvarLauncherCGameInfo, fmv_timing_text, fmv_timing_done_text, const char *);
FIELD(TelvarLauncherCGameInfo, fmv_timing_done_text, setup_after_jobs, int32_t);
FIELD(TelvarLauncherCGameInfo, setup_after_jobs, toolchain_step, int32_t);
FIELD(TelvarLauncherCGameInfo, toolchain_step, toolchain_present, TelvarLauncherToolchainPresentFn);
FIELD(TelvarLauncherCGameInfo, toolchain_present, ensure_toolchain, TelvarLauncherEnsureToolchainFn);
FIELD(TelvarLauncherCGameInfo, ensure_toolchain, perspective_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, perspective_offered, rewind_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, rewind_offered, vsync_mode_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, vsync_mode_offered, setup_host, int32_t);
FIELD(TelvarLauncherCGameInfo, setup_host, toolchain_status, TelvarLauncherToolchainStatusFn);
FIELD(TelvarLauncherCGameInfo, toolchain_status, toolchain_note, TelvarLauncherToolchainNoteFn);
FIELD(TelvarLauncherCGameInfo, toolchain_note, aspect_caption, const char *);
FIELD(TelvarLauncherCGameInfo, aspect_caption, aspect_tooltip, const char *);
FIELD(TelvarLauncherCGameInfo, aspect_tooltip, default_settings, const struct TelvarLauncherCSettings *);
FIELD(TelvarLauncherCGameInfo, default_settings, assist_tools_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, assist_tools_offered, assist_tools_note, const char *);
FIELD(TelvarLauncherCGameInfo, assist_tools_note, credits_text, const char *);
FIELD(TelvarLauncherCGameInfo, credits_text, assist_bindings_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, assist_bindings_offered, host_shortcut_labels, const char *const *);
FIELD(TelvarLauncherCGameInfo, host_shortcut_labels, host_shortcut_count, int32_t);
FIELD(TelvarLauncherCGameInfo, host_shortcut_count, identity_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, identity_offered, identity_text, const char *);
FIELD(TelvarLauncherCGameInfo, identity_text, shader_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, shader_offered, fmv_filter_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, fmv_filter_offered, shortcut_key_defaults, const int32_t *);
FIELD(TelvarLauncherCGameInfo, shortcut_key_defaults, shortcut_pad_defaults, const int32_t *);
FIELD(TelvarLauncherCGameInfo, shortcut_pad_defaults, ff_speed_min, int32_t);
FIELD(TelvarLauncherCGameInfo, ff_speed_min, ff_speed_max, int32_t);
FIELD(TelvarLauncherCGameInfo, ff_speed_max, rom_patch_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, rom_patch_offered, rom_patch_slot_a, const char *);
FIELD(TelvarLauncherCGameInfo, rom_patch_slot_a, rom_patch_slot_b, const char *);
FIELD(TelvarLauncherCGameInfo, rom_patch_slot_b, rom_patch_slot_c, const char *);
FIELD(TelvarLauncherCGameInfo, rom_patch_slot_c, discs, const TelvarLauncherCDisc *);
FIELD(TelvarLauncherCGameInfo, discs, disc_count, int32_t);
FIELD(TelvarLauncherCGameInfo, disc_count, icon_path, const char *);
FIELD(TelvarLauncherCGameInfo, icon_path, persist_disc_paths, TelvarLauncherPersistDiscPathsFn);
FIELD(TelvarLauncherCGameInfo, persist_disc_paths, virtual_stylus_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, virtual_stylus_offered, frame_blend_offered, int32_t);
FIELD(TelvarLauncherCGameInfo, frame_blend_offered, host_notices, const char *const *);
FIELD(TelvarLauncherCGameInfo, host_notices, host_notice_count, int32_t);
/* The record ends with a 32-bit count but contains pointers, so with 8-byte pointers its size is
   rounded up to a multiple of 8 and LAST accepts that tail padding. */
LAST(TelvarLauncherCGameInfo, host_notice_count);

/* ---- TelvarLauncherCSettings ---- */
FIRST_FIELD(TelvarLauncherCSettings, video_path, int32_t);
FIELD(TelvarLauncherCSettings, video_path, render_scale, int32_t);
FIELD(TelvarLauncherCSettings, render_scale, fullscreen, int32_t);
FIELD(TelvarLauncherCSettings, fullscreen, reserved_a, int32_t);
FIELD(TelvarLauncherCSettings, reserved_a, linear_filter, int32_t);
FIELD(TelvarLauncherCSettings, linear_filter, widescreen, int32_t);
FIELD(TelvarLauncherCSettings, widescreen, widescreen_copy, int32_t);
FIELD(TelvarLauncherCSettings, widescreen_copy, reserved_b, int32_t);
FIELD(TelvarLauncherCSettings, reserved_b, audio_rate, int32_t);
FIELD(TelvarLauncherCSettings, audio_rate, volume, int32_t);
/* The ten 32-bit fields before it fill 0 to 40, so this array of eight takes 40 to 72 and
   pad_deadzone starts at 72. Changing the length in the header without changing the count here
   stops the build. */
ARRAY(TelvarLauncherCSettings, volume, input_source, [0], int32_t, 8);
ARRAY(TelvarLauncherCSettings, input_source, pad_deadzone, [0], int32_t, 8);
FIELD(TelvarLauncherCSettings, pad_deadzone, skip_launcher, int32_t);
FIELD(TelvarLauncherCSettings, skip_launcher, msu1_enabled, int32_t);
/* char has an alignment of 1, so the text starts right at the end of msu1_enabled, at 112. Its 512
   bytes end at 624, already a multiple of 4, and pad_mode follows without padding. */
ARRAY(TelvarLauncherCSettings, msu1_enabled, msu1_folder, [0], char, 512);
ARRAY(TelvarLauncherCSettings, msu1_folder, pad_mode, [0], int32_t, 8);
FIELD(TelvarLauncherCSettings, pad_mode, aspect_index, int32_t);
FIELD(TelvarLauncherCSettings, aspect_index, window_width, int32_t);
FIELD(TelvarLauncherCSettings, window_width, renderer, int32_t);
FIELD(TelvarLauncherCSettings, renderer, supersampling, int32_t);
FIELD(TelvarLauncherCSettings, supersampling, antialiasing, int32_t);
FIELD(TelvarLauncherCSettings, antialiasing, texture_filter, int32_t);
FIELD(TelvarLauncherCSettings, texture_filter, screen_kind, int32_t);
FIELD(TelvarLauncherCSettings, screen_kind, frame_interp, int32_t);
FIELD(TelvarLauncherCSettings, frame_interp, interp_rate, int32_t);
FIELD(TelvarLauncherCSettings, interp_rate, spu_hq, int32_t);
FIELD(TelvarLauncherCSettings, spu_hq, skip_fmv, int32_t);
FIELD(TelvarLauncherCSettings, skip_fmv, turbo_loads, int32_t);
FIELD(TelvarLauncherCSettings, turbo_loads, language, int32_t);
ARRAY(TelvarLauncherCSettings, language, bios_path, [0], char, 512);
/* The count is the total over both dimensions, 1024 bytes in all, since sizeof is taken on the
   whole array. */
ARRAY(TelvarLauncherCSettings, bios_path, memcard_path, [0][0], char, 1024);
ARRAY(TelvarLauncherCSettings, memcard_path, memcard_enabled, [0], int32_t, 2);
ARRAY(TelvarLauncherCSettings, memcard_enabled, audio_device, [0], char, 128);
ARRAY(TelvarLauncherCSettings, audio_device, tpak_rom_path, [0][0], char, 2048);
ARRAY(TelvarLauncherCSettings, tpak_rom_path, tpak_save_path, [0][0], char, 2048);
ARRAY(TelvarLauncherCSettings, tpak_save_path, tpak_enabled, [0], int32_t, 4);
FIELD(TelvarLauncherCSettings, tpak_enabled, mouse_enabled, int32_t);
/* A float usually takes four bytes just like int32_t, so the type check is what keeps the two from
   being exchanged unnoticed. */
FIELD(TelvarLauncherCSettings, mouse_enabled, mouse_sensitivity, float);
FIELD(TelvarLauncherCSettings, mouse_sensitivity, mouse_invert_x, int32_t);
FIELD(TelvarLauncherCSettings, mouse_invert_x, mouse_invert_y, int32_t);
ARRAY(TelvarLauncherCSettings, mouse_invert_y, mouse_bind, [0], int32_t, 3);
FIELD(TelvarLauncherCSettings, mouse_bind, integer_scale, int32_t);
FIELD(TelvarLauncherCSettings, integer_scale, hdpack_enabled, int32_t);
ARRAY(TelvarLauncherCSettings, hdpack_enabled, hdpack_folder, [0], char, 512);
FIELD(TelvarLauncherCSettings, hdpack_folder, ws_cells, int32_t);
FIELD(TelvarLauncherCSettings, ws_cells, adaptive_view, int32_t);
ARRAY(TelvarLauncherCSettings, adaptive_view, nickname, [0], char, 64);
/* Held by value, not through a pointer, so a change in the size of PsxNetplayConfig shifts the
   fields after it. Its own members are not listed here; its size and alignment enter the sums
   through sizeof and _Alignof. */
FIELD(TelvarLauncherCSettings, nickname, netplay_config, PsxNetplayConfig);
ARRAY(TelvarLauncherCSettings, netplay_config, pad_guid, [0][0], char, 320);
FIELD(TelvarLauncherCSettings, pad_guid, gyro_sensitivity, float);
FIELD(TelvarLauncherCSettings, gyro_sensitivity, sharp_scaling, int32_t);
FIELD(TelvarLauncherCSettings, sharp_scaling, affine_filter, int32_t);
ARRAY(TelvarLauncherCSettings, affine_filter, solar_zip, [0], char, 16);
ARRAY(TelvarLauncherCSettings, solar_zip, solar_country, [0], char, 8);
FIELD(TelvarLauncherCSettings, solar_country, solar_source, int32_t);
FIELD(TelvarLauncherCSettings, solar_source, solar_manual_step, int32_t);
FIELD(TelvarLauncherCSettings, solar_manual_step, solar_full_sun, int32_t);
FIELD(TelvarLauncherCSettings, solar_full_sun, display_layout, int32_t);
FIELD(TelvarLauncherCSettings, display_layout, geometry_correction, int32_t);
FIELD(TelvarLauncherCSettings, geometry_correction, perspective_texturing, int32_t);
FIELD(TelvarLauncherCSettings, perspective_texturing, multitap, int32_t);
FIELD(TelvarLauncherCSettings, multitap, multitap_analog, int32_t);
FIELD(TelvarLauncherCSettings, multitap_analog, assist_mode, int32_t);
/* 192 elements of four bytes make 768 bytes over both dimensions. The run-time part below reads
   this array as key_bind[0][4] after a capture. */
ARRAY(TelvarLauncherCSettings, assist_mode, key_bind, [0][0], int32_t, 192);
ARRAY(TelvarLauncherCSettings, key_bind, pad_bind, [0][0], int32_t, 192);
FIELD(TelvarLauncherCSettings, pad_bind, ff_speed, int32_t);
ARRAY(TelvarLauncherCSettings, ff_speed, shortcut_key, [0], int32_t, 8);
ARRAY(TelvarLauncherCSettings, shortcut_key, shortcut_pad, [0], int32_t, 8);
FIELD(TelvarLauncherCSettings, shortcut_pad, rewind_depth, int32_t);
FIELD(TelvarLauncherCSettings, rewind_depth, rewind_interval, int32_t);
ARRAY(TelvarLauncherCSettings, rewind_interval, identity_text, [0], char, 64);
ARRAY(TelvarLauncherCSettings, identity_text, shader_path, [0], char, 512);
FIELD(TelvarLauncherCSettings, shader_path, fmv_filter, int32_t);
FIELD(TelvarLauncherCSettings, fmv_filter, vsync_mode, int32_t);
FIELD(TelvarLauncherCSettings, vsync_mode, rom_patch_enabled, int32_t);
ARRAY(TelvarLauncherCSettings, rom_patch_enabled, rom_patch_path, [0], char, 512);
ARRAY(TelvarLauncherCSettings, rom_patch_path, patched_path, [0], char, 512);
ARRAY(TelvarLauncherCSettings, patched_path, patched_sha1, [0], char, 41);
ARRAY(TelvarLauncherCSettings, patched_sha1, patched_crc32, [0], char, 9);
/* The two texts before it take 41 + 9 = 50 bytes from an offset that is a multiple of 4, so they
   end two bytes short of the next one. ALIGN_UP adds those two bytes before this field. */
FIELD(TelvarLauncherCSettings, patched_crc32, rewind_enabled, int32_t);
FIELD(TelvarLauncherCSettings, rewind_enabled, disc_number, int32_t);
FIELD(TelvarLauncherCSettings, disc_number, virtual_stylus, int32_t);
FIELD(TelvarLauncherCSettings, virtual_stylus, frame_blend, int32_t);
LAST(TelvarLauncherCSettings, frame_blend);

/* ---- The smaller records ---- */
FIRST_FIELD(TelvarLauncherCBiosVerify, ok, int32_t);
FIELD(TelvarLauncherCBiosVerify, ok, crc_mismatch, int32_t);
ARRAY(TelvarLauncherCBiosVerify, crc_mismatch, message, [0], char, 160);
/* The two flags take 0 to 8 and the text 8 to 168. 168 is a multiple of 4, so this field follows
   directly and the record is 172 bytes long. */
FIELD(TelvarLauncherCBiosVerify, message, needs_rebuild, int32_t);
LAST(TelvarLauncherCBiosVerify, needs_rebuild);

/* The array is named through its first element because IS_TYPE needs a plain char to match. The
   next line then requires region to start where the whole of serial ends. */
FIRST_FIELD(TelvarLauncherCDiscVerify, serial[0], char);
ARRAY(TelvarLauncherCDiscVerify, serial, region, [0], char, 8);
FIELD(TelvarLauncherCDiscVerify, region, header_ok, int32_t);
FIELD(TelvarLauncherCDiscVerify, header_ok, verdict, int32_t);
FIELD(TelvarLauncherCDiscVerify, verdict, tracks, int32_t);
FIELD(TelvarLauncherCDiscVerify, tracks, fingerprint_ok, int32_t);
ARRAY(TelvarLauncherCDiscVerify, fingerprint_ok, fingerprint, [0], char, 65);
ARRAY(TelvarLauncherCDiscVerify, fingerprint, netplay_message, [0], char, 160);
LAST(TelvarLauncherCDiscVerify, netplay_message);

FIRST_FIELD(TelvarLauncherCMemcard, valid, int32_t);
FIELD(TelvarLauncherCMemcard, valid, used_blocks, int32_t);
ARRAY(TelvarLauncherCMemcard, used_blocks, block_in_use, [0], uint8_t, 15);
/* Two 32-bit fields and 15 bytes end at 23, which the alignment of 4 rounds up to 24. The size is
   given as a number, not through LAST, because other code depends on exactly that many bytes. */
_Static_assert(sizeof(TelvarLauncherCMemcard) == 24, "the launcher clears 24 bytes");

FIRST_FIELD(TelvarLauncherCDisc, number, int32_t);
/* With 8-byte pointers number ends at 4 and this pointer moves up to 8, so path takes 16 to 24 and
   the record is 24 bytes long. */
FIELD(TelvarLauncherCDisc, number, label, const char *);
FIELD(TelvarLauncherCDisc, label, path, const char *);
LAST(TelvarLauncherCDisc, path);

/* The table is checked by its total size, which is 720 bytes with 8-byte pointers. Adding or
   removing a slot means changing the 90 here as well. */
_Static_assert(sizeof(TelvarLauncherCNetplayCallbacks) == 90 * sizeof(void *), "90 pointer-sized slots");

/* ---- The netplay callbacks' records ---- */
FIRST_FIELD(TelvarLauncherCNetplayLobby, id[0], char);
ARRAY(TelvarLauncherCNetplayLobby, id, name, [0], char, 160);
/* The ARRAY line for name measures from wherever id ends, so the length of id needs this check of
   its own. With 40 here, name takes 40 to 200 and players starts at 200. */
_Static_assert(sizeof(((TelvarLauncherCNetplayLobby *)0)->id) == 40, "TelvarLauncherCNetplayLobby.id holds 40");
FIELD(TelvarLauncherCNetplayLobby, name, players, int32_t);
FIELD(TelvarLauncherCNetplayLobby, players, max_players, int32_t);
FIELD(TelvarLauncherCNetplayLobby, max_players, locked, int32_t);
FIELD(TelvarLauncherCNetplayLobby, locked, latency_ms, int32_t);
FIELD(TelvarLauncherCNetplayLobby, latency_ms, kind, int32_t);
ARRAY(TelvarLauncherCNetplayLobby, kind, country, [0], char, 4);
FIELD(TelvarLauncherCNetplayLobby, country, spectators_allowed, int32_t);
FIELD(TelvarLauncherCNetplayLobby, spectators_allowed, spectator_capacity, int32_t);
FIELD(TelvarLauncherCNetplayLobby, spectator_capacity, spectators, int32_t);
/* Traced from id: the texts end at 200, five 32-bit fields reach 220, country reaches 224 and the
   last three fields end at 236, which needs no tail padding. */
LAST(TelvarLauncherCNetplayLobby, spectators);

FIRST_FIELD(TelvarLauncherCNetplayOnlinePlayer, name[0], char);
ARRAY(TelvarLauncherCNetplayOnlinePlayer, name, country, [0], char, 4);
ARRAY(TelvarLauncherCNetplayOnlinePlayer, country, lobby_name, [0], char, 64);
FIELD(TelvarLauncherCNetplayOnlinePlayer, lobby_name, in_lobby, int32_t);
FIELD(TelvarLauncherCNetplayOnlinePlayer, in_lobby, hosting, int32_t);
FIELD(TelvarLauncherCNetplayOnlinePlayer, hosting, is_self, int32_t);
LAST(TelvarLauncherCNetplayOnlinePlayer, is_self);

FIRST_FIELD(TelvarLauncherCNetplayAddress, address[0], char);
ARRAY(TelvarLauncherCNetplayAddress, address, label, [0], char, 64);
/* The line above already fixes label at 64 bytes directly after address. A total of 128 therefore
   leaves exactly 64 for address, since char arrays bring no padding. */
_Static_assert(sizeof(TelvarLauncherCNetplayAddress) == 128, "two 64-byte texts");

FIRST_FIELD(TelvarLauncherCNetplayLaunch, enabled, int32_t); /* the ready flag */

FIRST_FIELD(TelvarLauncherCNetplayMember, seat, int32_t);
ARRAY(TelvarLauncherCNetplayMember, seat, name, [0], char, 64);
FIELD(TelvarLauncherCNetplayMember, name, has_mods, int32_t);
FIELD(TelvarLauncherCNetplayMember, has_mods, host, int32_t);
FIELD(TelvarLauncherCNetplayMember, host, latency_ms, int32_t);
FIELD(TelvarLauncherCNetplayMember, latency_ms, is_self, int32_t);
FIELD(TelvarLauncherCNetplayMember, is_self, bios_known, int32_t);
FIELD(TelvarLauncherCNetplayMember, bios_known, has_scph1001, int32_t);
FIELD(TelvarLauncherCNetplayMember, has_scph1001, uses_openbios, int32_t);
FIELD(TelvarLauncherCNetplayMember, uses_openbios, spectator, int32_t);
FIELD(TelvarLauncherCNetplayMember, spectator, memcard_capable, int32_t);
FIELD(TelvarLauncherCNetplayMember, memcard_capable, has_memcard, int32_t);
FIELD(TelvarLauncherCNetplayMember, has_memcard, memcard_offered, int32_t);
ARRAY(TelvarLauncherCNetplayMember, memcard_offered, country, [0], char, 4);
/* seat and name reach 68, the eleven 32-bit fields after them reach 112, and the four bytes of
   country end the record at 116. */
LAST(TelvarLauncherCNetplayMember, country);

FIRST_FIELD(TelvarLauncherCNetplayChatLine, sender[0], char);
ARRAY(TelvarLauncherCNetplayChatLine, sender, text, [0], char, 256);
FIELD(TelvarLauncherCNetplayChatLine, text, own, int32_t);
FIELD(TelvarLauncherCNetplayChatLine, own, system, int32_t);
FIELD(TelvarLauncherCNetplayChatLine, system, sequence, int32_t);
LAST(TelvarLauncherCNetplayChatLine, sequence);

/* Ids and versions as wide as the mod framework's own records. */
FIRST_FIELD(TelvarLauncherCNetplayMod, id[0], char);
_Static_assert(sizeof(((TelvarLauncherCNetplayMod *)0)->id) == 97, "TelvarLauncherCNetplayMod.id holds 96 and the end");
/* Starts at the odd offset 97, which is allowed because char needs no alignment. */
ARRAY(TelvarLauncherCNetplayMod, id, version, [0], char, 65);
ARRAY(TelvarLauncherCNetplayMod, version, name, [0], char, 64);
/* id, version and name end at 97 + 65 + 64 = 226, so two bytes of padding put this field at 228. */
FIELD(TelvarLauncherCNetplayMod, name, installed, int32_t);
ARRAY(TelvarLauncherCNetplayMod, installed, issue, [0], char, 96);
FIELD(TelvarLauncherCNetplayMod, issue, builtin, int32_t);
ARRAY(TelvarLauncherCNetplayMod, builtin, host_runs, [0], char, 192);
/* issue runs from 232 to 328, builtin to 332 and host_runs to 524. That is a multiple of 4, so the
   record ends there. */
LAST(TelvarLauncherCNetplayMod, host_runs);

/* ---- Calls from C ---- */

static char *s_wrong;
/* Kept at file scope with s_wrong because the macros call note without passing a buffer. Both are
   set together at the start of a run and point at the caller's memory, so two runs must not
   overlap in time. */
static size_t s_wrong_size;

/* Appends one name and a newline at the current end of the list, found with strlen, so the buffer
   must already hold a terminated string. An entry that does not fit is cut off by snprintf, which
   still writes the terminator. */
static void note(const char *what)
{
    size_t used = strlen(s_wrong);
    /* Skips the write once there is room for nothing but the terminator: with a size of 16 and 15
       characters used, 16 < 16 is false. Adding to used instead of subtracting from the size keeps
       the unsigned arithmetic from wrapping. */
    if (used + 1 < s_wrong_size)
        snprintf(s_wrong + used, s_wrong_size - used, "%s\n", what);
}

/* Both sides are cast to long long so that integers, bools and addresses go through one macro. The
   call is evaluated once, and its source text, not its value, is what lands in the list. A failed
   check does not stop the run. */
#define WANT(call, want)                            \
    do {                                            \
        if ((long long)(call) != (long long)(want)) \
            note(#call);                            \
    } while (0)
/* Compares contents with strcmp, so both sides must be terminated strings and not null. On a
   difference the list shows the source text of both arguments, not what the buffer held. */
#define WANT_TEXT(got, want)                    \
    do {                                        \
        if (strcmp((got), (want)) != 0)         \
            note(#got " is not " #want);        \
    } while (0)

/* `folder` is an empty temporary folder the caller removes. */
void launcher_c_unit_run(const char *folder, char *wrong, size_t wrong_size)
{
    /* These assignments come before the first WANT because note writes through them. The list is
       then emptied, which needs a buffer of at least one byte; if it is still empty at the end,
       all answers matched. */
    s_wrong = wrong;
    s_wrong_size = wrong_size;
    wrong[0] = '\0';

    /* The initializer sets the fields it does not name to zero or null, so the record starts with
       no offers, counts or callbacks. The flags needed later are switched on just before the model
       is built. */
    TelvarLauncherCGameInfo info = {.console_name = "PLAYSTATION", .media_word = "Disc"};
    /* Compares addresses: the function has to return the shared profile object itself, not a copy
       with equal contents. */
    WANT(launcher_profile_for_game(&info), &kSystemProfilePsx);
    /* A null record is a valid question here and is expected to give the SNES profile. */
    WANT(launcher_profile_for_game(NULL), &kSystemProfileSnes);
    /* Samples one entry to see that the stored index equals the position in the table. */
    WANT(kSystemProfilePsx.pad_buttons[23].index, 23);

    /* This first part works on a zeroed model without calling launcher_model_init, so the
       functions tried here see just the fields set on the next lines. */
    LauncherModel *model = (LauncherModel *)calloc(1, sizeof *model);
    model->view = LAUNCHER_VIEW_NETPLAY;
    model->lobby_joined = true;
    /* The model is put in the netplay view with a joined lobby beforehand, so the checks can see
       the call change something: it must switch the view, remember player 3 and clear the lobby
       flag. */
    launcher_model_open_config(model, 3);
    WANT(model->view, LAUNCHER_VIEW_CONTROLLER);
    WANT(model->config_player, 3);
    WANT(model->lobby_joined, 0);
    /* The view is expected to be the same after this request for 8 as it was before it. */
    launcher_model_set_view(model, 8);
    WANT(model->view, LAUNCHER_VIEW_CONTROLLER);

    /* A C host builds the model, captures a binding and commits. */
    TelvarLauncherCSettings *settings = (TelvarLauncherCSettings *)calloc(1, sizeof *settings);
    /* Values chosen so the later checks can tell a real round trip from a zeroed record: 30 must
       move on to 15, and the -1 must come back from the commit unchanged. */
    settings->rewind_interval = 30;
    settings->memcard_enabled[1] = -1;
    /* These three are set before launcher_model_init because the answers below are asked of the
       model built from them. */
    info.pad_modes_offered = 1;
    info.pad_mode_selectable = 1;
    info.max_players = 4;
    launcher_model_init(model, settings, &info, NULL);
    WANT_TEXT(model->media_word, "Disc");
    /* With four players offered and the multitap setting still zero, two players are expected to
       show, while the next check wants the multitap to be available. */
    WANT(launcher_model_visible_player_count(model), 2);
    WANT(launcher_model_multitap_available(model), true);
    WANT(launcher_model_can_launch(model), false);
    /* The capture has to be opened before a key is handed over, because the next call passes a key
       and no target. The 4 is the second index into key_bind, and the 1 is read back from
       capture_alt. */
    launcher_model_begin_capture_slot(model, 4, 1);
    launcher_model_set_captured_key(model, 26);
    WANT(model->settings.key_bind[0][4], 26);
    WANT(model->capture_alt, 1);
    /* One step from the 30 set above is expected to give 15, read first as a label and after the
       commit as a number. */
    launcher_model_cycle_rewind_interval(model);
    WANT_TEXT(launcher_model_rewind_interval_label(model), "15");
    /* Until now the changes were looked for in the model's own settings. The commit must carry
       them into the host's record, so the checks after it read settings and not the model. */
    launcher_model_commit(model, settings);
    WANT(settings->rewind_interval, 15);
    WANT(settings->memcard_enabled[1], -1);
    WANT(settings->key_bind[0][4], 26);
    free(settings);
    free(model);

    /* The usual check value for CRC-32 over the nine digits. The constant is unsigned and stays
       positive when widened to long long, so a negative result with the same bits would be
       reported. */
    WANT(telvarui_crc32_compute("123456789", 9), 0xCBF43926u);
    uint8_t sha1[TELVARUI_SHA1_BYTES];
    /* Twenty digest bytes become forty hex digits, plus one byte for the terminator. */
    char hex[41];
    telvarui_sha1_compute("abc", 3, sha1);
    telvarui_sha1_hex(sha1, hex);
    /* The well-known SHA-1 digest of the three letters abc. strcmp is case-sensitive, so the
       digits have to be lower case. */
    WANT_TEXT(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");

    char text[16];
    safe_copy(text, sizeof text, "0.0.0.0:7777");
    WANT(launcher_endpoint_port(text), 7777);
    /* Rewrites the port in place and keeps the host part. Both forms are 12 characters and a
       terminator, so they fit in the 16 bytes of text; 0 is the expected success answer. */
    WANT(launcher_endpoint_set_port(text, sizeof text, 7790), 0);
    WANT_TEXT(text, "0.0.0.0:7790");
    WANT(lps_streq_ci("PlayStation", "PLAYSTATION"), 1);
    char stem[LM_PATH_STEM_BYTES];
    /* The expected stem has lost the folder and the extension and is in lower case, while the
       spaces and brackets stay. */
    lm_path_stem("/discs/Disc 1 (USA).BIN", stem);
    WANT_TEXT(stem, "disc 1 (usa)");

    char card[1024];
    snprintf(card, sizeof card, "%s/c.mcd", folder);
    /* The order of these two calls matters: the first creates the card in the empty folder and
       must return 0, and the second finds the file there and must report that it exists. */
    WANT(telvarui_memcard_format_file(card, 0), 0);
    WANT(telvarui_memcard_format_file(card, 0), TELVARUI_MEMCARD_EXISTS);
    /* Starting from null and zero keeps the checks and the free below well defined even if the
       read fails and sets neither, since free accepts a null pointer. */
    uint8_t *bytes = NULL;
    size_t length = 0;
    WANT(lm_read_whole_file(card, &bytes, &length), 1);
    /* 131072 bytes is 128 KiB, the size of a PlayStation memory card: 16 blocks of 8192 bytes. */
    WANT(length, 131072);
    /* The pointer is tested first, so after a failed read the check is reported instead of reading
       through null. The two letters are the mark at the start of a formatted card. */
    WANT(bytes && bytes[0] == 'M' && bytes[1] == 'C', 1);
    free(bytes);
    /* Deletes the card so that the folder is empty again when the caller removes it. */
    remove(card);
}
