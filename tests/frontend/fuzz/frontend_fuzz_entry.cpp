/* frontend_fuzz_entry.cpp: drives the host input readers, the path caches
** and the overlay worker's env file with one hostile file, handed over
** through the process's scratch folder.
*/
#include "fuzz/frontend_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "config/keybinds.h"
#include "frontend/disc_resolve.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_keymap.h"
#include "frontend/input_map.h"
#include "frontend/overlay_worker.h"
#include "frontend/runtime_paths.h"

#include <cstring>
#include <filesystem>
#include <string>

// Writes the given bytes into the scratch folder under the name a reader expects, then calls that
// reader by file path or by the path of an executable in the same folder. Return values are mostly
// dropped, since the point is only that the calls survive any content. Every entry returns at once
// when there is no scratch folder. The loaded tables are process-wide, so the entries that fill
// them put the defaults back and one input cannot colour the next.
void frontend_fuzz_input_ini_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    fuzz_scratch::write("input.ini", data, size);
    load_input_config((fuzz_scratch::dir() / "korvane").c_str());
    std::size_t sources = 0;
    const PsxButtonTable* tables[] = {&controller_map, &controller_map_for_guid("0300")};
    for (const PsxButtonTable* table : tables)
        for (const PsxButtonMap& row : *table)
            sources += row.sources.size();
    for (const auto& [guid, table] : controller_maps_by_guid)
        sources += table[0].sources.size() + guid.size();
    (void)sources;
    // The resets come after the walk, which would otherwise see only default rows.
    input_map_reset();
    frontend_input_settings_reset();
    psx_keybinds_reset();
}

void frontend_fuzz_config_ini_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    host_keymap_load(fuzz_scratch::write("config.ini", data, size).c_str());
    // With every key marked held, the answer of host_keymap_down rests on the bindings and
    // modifiers alone.
    static bool keys[512];
    std::memset(keys, 1, sizeof keys);
    char label[64];
    // Runs from -1 to HOST_ACTION_COUNT inclusive, so one index on either side of the valid range
    // is tried too.
    for (int action = -1; action <= HOST_ACTION_COUNT; action++) {
        host_keymap_binding_count(action);
        host_keymap_label(action, label, sizeof label);
        // A capacity of 1 leaves room for the terminator only.
        host_keymap_label(action, label, 1);
        for (uint32_t modifiers : {0x0000u, 0x0001u, 0x0040u, 0x0300u, 0xFFFFu}) {
            host_keymap_match_event(action, 'f', 9, modifiers);
            host_keymap_match(action, 0x4000003A, modifiers);
            host_keymap_down(action, keys, modifiers);
        }
    }
    host_keymap_load(nullptr);
}

void frontend_fuzz_sidecar_cfg_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    const std::string argv0 = (fuzz_scratch::dir() / "korvane").string();
    for (const char* name : {"bios.cfg", "disc.cfg", "rom.cfg"}) {
        fuzz_scratch::write(name, data, size);
        read_cached_path(argv0.c_str(), name);
    }
    /* A path within the working folder only: the resolver reads the disc
    ** the file names, and no input may send it anywhere else. */
    const std::filesystem::path disc = read_cached_path(argv0.c_str(), "disc.cfg");
    // An empty path, an absolute one, or one with a ".." part anywhere fails: "a/b.cue" passes,
    // "a/../b.cue" does not. Once false, confined stays false.
    bool confined = !disc.empty() && disc.is_relative();
    for (const std::filesystem::path& part : disc)
        confined = confined && part != "..";
    // The checked path itself is not passed on, only argv0, so the check has to come first.
    if (confined)
        resolve_disc_for_runtime("", nullptr, "SLUS-00001", argv0.c_str());
}

void frontend_fuzz_overlay_env_input(const uint8_t* data, std::size_t size)
{
    if (fuzz_scratch::dir().empty())
        return;
    for (const char* name : {".korvane.env", ".env"}) {
        // Fresh strings for each name, so the second read starts without the first one's values.
        std::string captures, root;
        overlay_worker_read_env_file(fuzz_scratch::write(name, data, size), captures, root);
    }
}
