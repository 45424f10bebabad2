/* launcher_fuzz_entry.h: hostile bytes through the launcher's readers: its
** binding files, the network settings file, its pictures (stb) and the
** netplay records other players' data reaches it in. Shared by the
** libFuzzer targets and the corpus replay test. Each entry works in the
** process's scratch folder as its working folder and puts every store and
** the screens' state back as they were.
*/
#ifndef KORVANE_TESTS_LAUNCHER_FUZZ_LAUNCHER_FUZZ_ENTRY_H
#define KORVANE_TESTS_LAUNCHER_FUZZ_LAUNCHER_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* Byte 0: the console kind whose stores the binding model loads; byte 1:
** which of the stores' files (config.ini, keybinds.ini, input.ini,
** input.cfg, settings.ini, runtime_prefs.ini) holds the rest;
** the model loads, shows and saves every player's bindings. */
void launcher_fuzz_bind_files_input(const uint8_t* data, std::size_t size);

/* The bytes are the network settings file: read and saved; the saved file
** read by a second model saves the same text. */
void launcher_fuzz_network_settings_input(const uint8_t* data, std::size_t size);

/* The bytes are a launcher picture (PNG, JPEG, TGA, whatever stb reads):
** decoded, asked for its alpha, and loaded as the flag sheet. */
void launcher_fuzz_picture_input(const uint8_t* data, std::size_t size);

/* The bytes fill what the netplay client answers (lobbies, members, chat,
** the mod plan, players online, addresses, errors, a seat swap and a
** match launch); the Netplay and Lobby views are drawn over it and the
** launch is taken. */
void launcher_fuzz_netplay_records_input(const uint8_t* data, std::size_t size);

#endif
