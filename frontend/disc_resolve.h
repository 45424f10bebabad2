/* disc_resolve.h: choosing and checking the disc image for a launch, the
** netplay disc requirement of one image, and the launcher's disc verify
** callback. Mounting and identifying an image belong to devices/. */
#ifndef KORVANE_FRONTEND_DISC_RESOLVE_H
#define KORVANE_FRONTEND_DISC_RESOLVE_H

#include "devices/disc_identity.h"
#include "launcher/launcher_records.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

/* Filled by start-up from game.toml before the launcher opens. The maps are
** keyed by a disc image's file stem in upper case (ASCII). */
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
extern KorvaneV4::NetplayDiscExpect g_netplay_disc_expect;
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;
/* The disc the launcher last verified. */
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

/* Start-up and tests: every table and flag above back to empty. */
void disc_launch_reset(void);

/* The image that will be mounted for a chosen path (a .bin's cue sheet...). */
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &path);

/* The serial the image must carry; empty means no check. */
std::string expected_serial_for_disc(const std::filesystem::path &path, const std::string &configured_serial);

/* True when the launch may use the image ("Disc Image Warning" may have been
** printed); false with "Disc Image Not Found" printed. */
bool validate_disc_for_launch(const std::filesystem::path &path, const std::string &configured_serial);

/* The command-line disc alone when given; else the disc chosen so far, then
** disc.cfg; else the disc prompt is printed and the result is empty. */
std::filesystem::path resolve_disc_for_runtime(const std::string &chosen, const char *command_line_disc,
                                               const std::string &configured_serial, const char *argv0);

/* "Disc Could Not Be Mounted" for a verified disc the drive did not take. */
void print_disc_not_mounted(const std::filesystem::path &selected);

KorvaneV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path &path);

/* 0 for a null or empty path or a null record (the record untouched). */
int ae_disc_verify(const char *path, TelvarLauncherCDiscVerify *out);

/* Registers the game executable's text (after its 2,048-byte header) as the
** reference image of the native text guard: the local file first, else the
** boot file on the disc. Boot files over 2 MiB + 2,048 bytes are not read. */
void arm_text_image_guard(const char *exe_path, uint32_t load_address, const char *disc_path);

#endif
