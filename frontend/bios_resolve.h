/* bios_resolve.h: choosing the BIOS ROM for a launch. Translated BIOS code
** runs only against the exact image it was generated from, so a file is used
** only when its size and CRC-32 equal a registered image's; the matching
** backend is then activated. Also the first-run search for a retail ROM near
** the program and the launcher's BIOS verify callback. */
#ifndef KORVANE_FRONTEND_BIOS_RESOLVE_H
#define KORVANE_FRONTEND_BIOS_RESOLVE_H

#include "dispatch/dispatch_tables.h"
#include "launcher/launcher_records.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneV4 {

/* The file name's stem, cut to what follows its last "-", upper-cased
** (ASCII): SCPH1001.BIN and psx-scph1001.rom give SCPH1001. Touches no file. */
std::string bios_model_token(const std::filesystem::path &file);

/* The first entry of `folder`, in listing order, that is a regular file
** (links followed) named *.bin or *.rom (any case) with model token `token`.
** Empty for an empty token, a missing folder, no match or a listing error. */
std::filesystem::path find_bios_in_folder(const std::string &token, const std::filesystem::path &folder);

/* An existing non-directory request as it is; else a ROM with the same model
** token in the request's folder, then in "bios" inside it; else the request. */
std::filesystem::path resolve_bios_rom(const std::filesystem::path &request);

}  // namespace KorvaneV4

/* argv[0] as the launcher adapter received it; null until then. */
extern const char *g_lnch_argv0;

/* Whether game.toml allows the redistributable BIOS; start-up sets it before
** resolving. Where that image is expected: "bios/openbios.bin". */
void bios_launch_set_openbios_allowed(bool allowed);
bool bios_launch_openbios_allowed(void);
const std::string &bios_launch_bundled_rel(void);

/* A path to try for the request (callers test whether it exists); empty for
** a null or empty request. */
std::filesystem::path resolve_bios_path(const char *request, const char *argv0);

/* What a look at a would-be BIOS file found. Only a regular file whose size
** equals some registered ROM size is read; a FIFO is never waited on. */
struct BiosFileFacts {
    enum class Kind { Missing, NotRegular, Unreadable, SizeNotAccepted, Read };
    Kind kind = Kind::Missing;
    bool size_known = false;
    uint64_t size_bytes = 0;
    uint32_t crc = 0;                        /* only with Kind::Read */
    const PsxBiosBackend *match = nullptr;   /* the registered image it equals */
    std::string reason;                      /* why it could not be opened or read */
};
BiosFileFacts bios_examine_file(const std::filesystem::path &path);

/* The first registered backend of that ROM size and CRC-32, or null. */
const PsxBiosBackend *bios_backend_matching(uint64_t size_bytes, uint32_t crc);

/* The registered backend whose image the file equals, or null (see
** bios_examine_file). size_out is written once the size is known, crc_out
** once the contents are read. */
const PsxBiosBackend *bios_backend_for_file(const std::filesystem::path &path, uint32_t *crc_out,
                                            uint64_t *size_out);

/* Names of the images a player may supply, e.g. "SCPH-1001 (512 KB)". */
std::string bios_accepted_images(void);

/* Activates the matching backend; false with "BIOS Mismatch" printed, which
** names only what was measured (size and CRC-32, or why it was not read). */
bool validate_bios_for_launch(const std::filesystem::path &path);

/* What a launch boots for a BIOS request, decided as resolve_bios_for_runtime
** decides it, printing and activating nothing: the launcher's Play check asks
** this so that Play is never accepted for a launch that then stops. */
struct BiosLaunchPlan {
    enum class Refusal {
        None,           /* rom and backend are set */
        Mismatch,       /* the candidate is no registered image, and no fallback */
        BundledMissing, /* the bundled image is missing or differs */
        Prompt,         /* nothing usable was named: the player must name a BIOS */
        SetupHost,      /* no BIOS code is linked at all */
    };
    std::filesystem::path rom;
    const PsxBiosBackend *backend = nullptr;
    Refusal refusal = Refusal::None;
    std::string missing_request;          /* a chosen file that does not exist */
    bool mismatch = false;                /* the candidate was no registered image (also before a fallback) */
    std::filesystem::path mismatch_path;
    BiosFileFacts mismatch_facts;
};
BiosLaunchPlan bios_launch_plan(const char *request, const char *argv0, bool chosen_explicitly);

/* Why that plan cannot boot, for the launcher window, in at most max_bytes
** (a long path is shown by its file name); "" when it boots. */
std::string bios_launch_refusal_text(const BiosLaunchPlan &plan, size_t max_bytes);

/* The ROM to load with its backend active, or empty with the refusal or the
** prompt printed (the launch must stop). */
std::filesystem::path resolve_bios_for_runtime(const char *request, const char *argv0, bool chosen_explicitly);

/* On a build without a BIOS choice the launcher shows no BIOS, and its
** verify callback answers for the request the launch will pass to
** resolve_bios_for_runtime; the hand-off sets it before the window opens. */
void bios_launch_set_request(const std::string &request, bool chosen_explicitly);

/* A retail (not redistributable) registered ROM in the kSubdirs x kNames
** places of the executable directory or an ancestor, or empty. */
std::filesystem::path discover_retail_bios_near(const char *argv0);

/* The launcher's BIOS status check: 0 only for a null record. With a BIOS
** choice it judges `path` (empty: the bundled image); without one, the
** launch's own request (bios_launch_set_request). */
int ae_bios_verify(const char *path, TelvarLauncherCBiosVerify *out);

#endif
