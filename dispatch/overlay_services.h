/* overlay_services.h: the overlay capture, native overlay loader and
** autocompile services that the host's overlay worker configures at start-up.
** The capture writer, the loader's cache scan and the compiler front are not
** built yet: these calls keep what they are given and answer from it. */
#ifndef KORVANE_DISPATCH_OVERLAY_SERVICES_H
#define KORVANE_DISPATCH_OVERLAY_SERVICES_H

#include <stdint.h>

#define OVERLAY_CAPTURE_PATH_LIMIT_BYTES 768u
#define OVERLAY_NATIVE_BLOCK_MAX 64u
#define OVERLAY_TIER_GCC 1
#define OVERLAY_TIER_TCC 3

#ifdef __cplusplus
extern "C" {
#endif

/* Capture file; null or empty stands for "overlay_captures.json". A path of
** OVERLAY_CAPTURE_PATH_LIMIT_BYTES or more is refused with a message: 0. */
int overlay_capture_set_path(const char *path);
const char *overlay_capture_path(void);
void overlay_capture_set_enabled(int enabled);
int overlay_capture_enabled(void);
void overlay_capture_configure_history(int history_on, const char *persist_dir, const char *game_id);

void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t codegen_hash);
/* Adds address & 0x1FFFFFFF; 0 when added or already listed, -1 when full. */
int overlay_loader_native_block_add(uint32_t address);
uint32_t overlay_loader_native_block_count(void);

void overlay_autocapture_set_enabled(int enabled);
int overlay_autocapture_enabled(void);

/* 1 when gcc, cc or clang is a file in a PATH folder; the first answer is
** kept for the rest of the run. */
int autocompile_toolchain_available(void);
#define AUTOCOMPILE_COMMAND_MAX_ARGS 64
#define AUTOCOMPILE_COMMAND_MAX_BYTES 4096u /* the arguments with their terminators */
/* The compile command as an argument vector, argv[0] the program: a compile
** run starts it directly (posix_spawn), never through a shell. Kept whole or
** not at all: 1 when kept; 0, with nothing configured, when there is no
** argument, more than AUTOCOMPILE_COMMAND_MAX_ARGS or more than
** AUTOCOMPILE_COMMAND_MAX_BYTES. The working folder is cut to 511
** characters. */
int autocompile_configure(const char *const *argv, int argc, const char *working_dir);
void autocompile_set_cache_paths(const char *cache_dir, const char *capture_path);
/* The configured arguments: their count (0 when none) and each by index
** (null past the end). */
int autocompile_command_argc(void);
const char *autocompile_command_arg(int index);
const char *autocompile_working_dir(void);
/* Never starts the command in this system: 0. */
int autocompile_request(void);

/* "gcc", "tcc", "auto", "auto-no-gcc" or null/empty (auto), overridden by a
** non-empty PSX_OVERLAY_BACKEND: OVERLAY_TIER_GCC or OVERLAY_TIER_TCC. */
int overlay_backend_resolve(const char *requested, int gcc_available);
const char *overlay_backend_name(int tier);
/* Shutdown: stop the autocompile front and periodic capture, wait for the
** capture writes, write the capture index. */
void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

/* Once per host frame: finishes and schedules the capture writer's jobs. */
void overlay_autocapture_tick(void);

void code_provider_init(const char *requested, int gcc_available);
int code_provider_tier(void);

/* Forget everything configured, the kept toolchain answer included (tests). */
void overlay_services_reset(void);

#ifdef __cplusplus
}
#endif

#endif
