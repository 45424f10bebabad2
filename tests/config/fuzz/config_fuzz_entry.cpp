/* config_fuzz_entry.cpp: drives the configuration readers with one hostile
** file, handed over through the process's scratch folder.
*/
#include "fuzz/config_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "config/bios_profile.h"
#include "config/controller_upsert.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/keybinds.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "config/user_settings_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/* A PS-X EXE of one page of text, for game.toml files that leave the load
** facts to the executable. */
void write_exe_once()
{
    // A function-local static is initialised once per process, so the executable is written for
    // the first input and reused by later ones.
    static const bool written = [] {
        // A 2048-byte header followed by one 4096-byte page of zeroed text.
        std::vector<uint8_t> exe(2048 + 4096, 0);
        std::memcpy(exe.data(), "PS-X EXE", 8);
        // Pairs of header offset and value, stored low byte first by the loop below: 0x80010000
        // becomes 00 00 01 80. The 4096 at 0x1C is the text size and must agree with the bytes
        // allocated after the header.
        const uint32_t words[][2] = {{0x10, 0x80010000}, {0x18, 0x80010000}, {0x1C, 4096}, {0x30, 0x801FFF00}};
        for (const auto& w : words)
            for (int i = 0; i < 4; i++)
                exe[w[0] + i] = static_cast<uint8_t>(w[1] >> (8 * i));
        fuzz_scratch::write("game.exe", exe.data(), exe.size());
        return true;
    }();
    (void)written;
}

} // namespace

void config_fuzz_game_toml_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    // Has to be in place before the load, which may take the load facts from it.
    write_exe_once();
    const fs::path file = fuzz_scratch::write("game.toml", data, size);
    KorvaneV4::GameConfig config;
    std::string error;
    // Only a configuration that loaded is hashed.
    if (KorvaneV4::load_game_config(file, config, error))
        KorvaneV4::overlay_codegen_config_hash(config);
    // Runs whether or not the load succeeded, so the line editor also meets text that the reader
    // refused.
    KorvaneV4::upsert_game_toml_controller_bool(file, "analog", true, error);
}

void config_fuzz_settings_toml_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const fs::path file = fuzz_scratch::write("settings.toml", data, size);
    const KorvaneV4::UserSettings settings = KorvaneV4::load_user_settings(file);
    // Settings that failed to parse or read have nothing to carry through the round trip.
    if (settings.parse_failed || settings.read_failed)
        return;
    /* Whatever the reader took, the writer must write so that it reads back;
    ** from the first save on, saving again changes nothing (the first may
    ** spread player 1's dead zone to the shared key, as the writer must). */
    std::string text = KorvaneV4::format_user_settings(settings);
    // The first pass reads the text and formats it again without comparing; the second must
    // reproduce the first pass's output exactly.
    for (int save = 0; save < 2; save++) {
        KorvaneV4::UserSettings again;
        std::string error;
        // Text the writer produced must be readable in both passes. Aborting turns a broken
        // promise into a crash the fuzzer reports.
        if (!KorvaneV4::read_user_settings_text(text, "settings.toml", again, error))
            std::abort();
        const std::string next = KorvaneV4::format_user_settings(again);
        if (save == 1 && next != text)
            std::abort();
        text = next;
    }
}

void config_fuzz_keybinds_ini_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    fuzz_scratch::write("keybinds.ini", data, size);
    psx_keybinds_init((fuzz_scratch::dir().string() + "/").c_str());
    // Static storage starts out zeroed, so none means no key held without being filled.
    static bool none[512], all[512];
    std::memset(all, 1, sizeof all);
    // Starts at 0 and ends one past the player count, so numbers outside the range are tried as
    // well.
    for (int player = 0; player <= PSX_KEYBINDS_PLAYERS + 1; player++)
        for (const bool* keys : {none, all}) {
            // Set again for each query, so one result does not feed the next.
            uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
            psx_keybinds_pad_word(keys, player);
            psx_keybinds_sticks(keys, player, sticks);
            psx_keybinds_dpad_active(keys, player);
        }
    // Saving comes before the reset, while the bindings read from the input are still loaded.
    psx_keybinds_save();
    psx_keybinds_reset();
}

void config_fuzz_game_options_toml_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const fs::path file = fuzz_scratch::write("game_options.toml", data, size);
    try {
        // The result is dropped: returning or throwing a std::exception are both fine, and
        // anything else thrown escapes and ends the run.
        KorvaneV4::load_game_options(file);
    } catch (const std::exception&) {
        /* a refusal is an answer */
    }
}

void config_fuzz_game_option_values_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const fs::path file = fuzz_scratch::write("game.options", data, size);
    // The five arrays are parallel, one index per option. The middle option is two bytes wide and
    // its limits admit every int32 value; the last accepts only negative values, -4 to -1.
    static const uint32_t addrs[] = {0x800A0010u, 0x800A0012u, 0x800A0014u};
    static const uint8_t sizes[] = {1, 2, 1};
    static const char* const names[] = {"lives", "volume", "speed"};
    static const int32_t vmin[] = {0, INT32_MIN, -4};
    static const int32_t vmax[] = {5, INT32_MAX, -1};
    game_options_configure(file.c_str(), addrs, sizes, names, vmin, vmax, 3);
    for (uint32_t address : addrs)
        psx_game_option_store(address, 0);
    char json[2048];
    game_options_debug_json(json, sizeof json);
    // The options are module state, so they are disarmed before the next input arrives.
    game_options_reset();
}

void config_fuzz_bios_profile_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const fs::path file = fuzz_scratch::write("bios.toml", data, size);
    try {
        KorvaneV4::load_bios_config(file);
    } catch (const std::exception&) {
        /* a refusal is an answer */
    }
}
