/* game_options.h: game_options.toml (in-game options that live only in guest
** RAM) and the persistence of their values across runs in "<game id>.options". */
#ifndef KORVANE_CONFIG_GAME_OPTIONS_H
#define KORVANE_CONFIG_GAME_OPTIONS_H

#include <stdint.h>

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneV4 {

// One [[option]] entry of game_options.toml.
struct GameOption {
    std::string name;
    uint32_t address = 0;        // guest address of the value
    int32_t size = 1;            // bytes, 1 or 2
    uint32_t init_store_pc = 0;  // guest PC of the game's first store of the option; 0 when not given
    bool has_range = false;      // true when max is given
    int64_t min = 0;
    int64_t max = 0;
};

// The largest game_options.toml read, and the largest values file (32 lines).
inline constexpr uint64_t kGameOptionsTomlMaxBytes = 1ull << 20;
inline constexpr uint64_t kGameOptionValuesMaxBytes = 64ull << 10;

// Options in file order. A missing file (or empty path) gives none; any
// problem throws std::runtime_error (the TOML library's own errors pass
// through unchanged).
std::vector<GameOption> load_game_options(const std::filesystem::path &file);

// Where the values of a game are kept: `state_dir`/<id>.options. The id is
// reduced to letters, digits, "-" and "_" (anything else becomes "_"), so it
// can never leave the folder; an empty id gives "game".
std::filesystem::path game_options_values_path(const std::filesystem::path &state_dir, const std::string &game_id);

}  // namespace KorvaneV4

extern "C" {
#endif

#define GAME_OPTIONS_MAX 32

/* Arms up to 32 options and reads the values of the previous run. `vmin` and
** `vmax` may be null (no limit). Re-arming starts from scratch. Only a
** regular file is read (a FIFO or device is reported, never waited on). */
void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *vmin, const int32_t *vmax, int count);
/* Process-exit handler: writes every armed option's current guest value. A
** values file that exists but could not be read at configure time is never
** replaced. */
void game_options_save_now(void);
/* The exit save runs only for a run whose guest started and did not end in a
** fatal halt or crash signal: guest RAM is meaningless otherwise and would
** overwrite good values. The host marks the first guest start here. */
void game_options_note_guest_started(void);
/* The value to store at `address`: the saved one when a file was loaded and
** the option's value was accepted, else `value` unchanged. */
uint32_t psx_game_option_store(uint32_t address, uint32_t value);
/* The module state as one JSON object; returns the length the whole text
** needs (>= capacity means it was cut off). */
int game_options_debug_json(char *buf, int capacity);
/* Back to the start-up state: nothing armed, guest not started. */
void game_options_reset(void);

#ifdef __cplusplus
}
#endif

#endif
