/* disc_resolve.cpp: disc resolution and validation for a launch, and the
** launcher's disc verify callback.
** Owns: the per-disc serial and fingerprint tables and the launcher's
** session fingerprint.
** Leaves to others: mounting and identification (devices/disc_identity,
** devices/disc_path), the sidecar caches (runtime_paths), the text guard.
** A rejected source prints its refusal and the next source is tried, except
** a disc named on the command line: the player asked for that one.
*/
#include "frontend/disc_resolve.h"

#include "devices/disc_path.h"
#include "frontend/launch_prompts.h"
#include "frontend/runtime_paths.h"
#include "state/netplay_lobby.h"

#include <cstdio>

namespace fs = std::filesystem;

// Decides which disc image a launch uses and how strictly it is judged. A launch walks through its
// candidate sources, turns each into the path that gets mounted and identifies it, refusing only
// an image that is missing or cannot be opened. The launcher's callback runs the same
// identification with CRC and netplay expectations added, grades the outcome as a verdict and
// keeps the fingerprint for the session. Both routes look up the expected serial in the tables
// below, so these must be filled before either runs.
std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
KorvaneV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc;
bool g_lnch_has_crc;
bool g_lnch_netplay_available;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok;

// Has to run before start-up fills the tables: called later, it would drop the per-disc serials,
// and lookups would fall back to the configured serial.
void disc_launch_reset(void)
{
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = KorvaneV4::NetplayDiscExpect{};
    g_lnch_expected_serial.clear();
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
    g_lnch_netplay_available = false;
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
}

// Works on a copy and without the locale, so keys come out the same on every host; bytes outside
// a-z, such as those of UTF-8 letters, pass through unchanged.
static std::string ascii_upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Only the last extension is dropped, so "Game.cue" and "Game.bin" share the key "GAME", while
// "Game.v1.cue" gives "GAME.V1".
static std::string stem_key(const fs::path &path)
{
    return ascii_upper(path.stem().string());
}

fs::path normalize_disc_path_for_launch(const fs::path &path)
{
    return KorvaneV4::resolve_disc_path(path).mount_path;
}

std::string expected_serial_for_disc(const fs::path &path, const std::string &configured_serial)
{
    // The configured serial counts only while the table is empty. Once it has entries, a disc
    // whose stem is not listed yields an empty string, which turns the serial check off for that
    // disc instead of testing it against another disc's serial.
    if (g_disc_serials.empty())
        return configured_serial;
    auto it = g_disc_serials.find(stem_key(path));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

bool validate_disc_for_launch(const fs::path &path, const std::string &configured_serial)
{
    const std::string expected = expected_serial_for_disc(path, configured_serial);
    // A launch passes no CRC and no netplay expectation; those are judged in ae_disc_verify.
    const KorvaneV4::DiscIdentity id = KorvaneV4::identify_disc(path, expected, 0, false, false, nullptr);
    const bool serial_confirmed = expected.empty() || id.serial_matches;
    std::string text = id.error;
    // A serial mismatch gets its own wording only when identification reported no error, so a more
    // specific message is not overwritten.
    if (id.image_opened && id.iso_header_found && !serial_confirmed && text.empty())
        text = "The disc header is readable, but it does not contain the expected game ID " + ascii_upper(expected) +
               " in the early disc metadata.";
    // An image that opened is accepted even with a missing header or the wrong serial; the player
    // is warned and the launch goes on. Only an image that did not open makes this function return
    // false.
    if (id.image_opened) {
        if (!id.iso_header_found || !serial_confirmed)
            launch_print_titled("Disc Image Warning",
                                text + "\n\nThis may be the wrong game or a corrupt image. The runtime will try "
                                       "to run it anyway.");
        return true;
    }
    launch_print_titled("Disc Image Not Found", text + "\n\nSelected path:\n" + path.string());
    return false;
}

static void print_disc_prompt(const std::string &serial)
{
    const std::string &game = launch_game_name();
    launch_print_titled(game + " — game disc image needed",
                        "Step 2 of 2 — game disc image\n\nIn the next window, select your " + game +
                            (serial.empty() ? std::string() : " (" + serial + ")") +
                            " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with "
                            "its .bin next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the "
                            "BIOS — the BIOS was already chosen.)");
    launch_print_picker_hint(game + " — Step 2 of 2: select " + game +
                                 " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                             "--disc");
}

fs::path resolve_disc_for_runtime(const std::string &chosen, const char *command_line_disc,
                                  const std::string &configured_serial, const char *argv0)
{
    if (command_line_disc && *command_line_disc) {
        // There is no fallback from here: a refused command-line disc returns an empty path
        // without trying the other sources or printing the disc prompt.
        const fs::path disc = normalize_disc_path_for_launch(command_line_disc);
        return validate_disc_for_launch(disc, configured_serial) ? disc : fs::path();
    }
    if (!chosen.empty()) {
        fs::path disc(chosen);
        if (disc.is_relative()) {
            const fs::path found = resolve_existing_runtime_path(chosen.c_str(), argv0);
            // When the lookup finds nothing, the relative path stays as it was and the existence
            // test below decides.
            if (!found.empty())
                disc = found;
        }
        disc = normalize_disc_path_for_launch(disc);
        // Testing existence first lets a stale choice fall through to the next source quietly;
        // validation alone would print "Disc Image Not Found" for it.
        if (path_exists(disc) && validate_disc_for_launch(disc, configured_serial))
            return disc;
    }
    const fs::path cached = read_cached_path(argv0, "disc.cfg");
    if (!cached.empty()) {
        const fs::path disc = normalize_disc_path_for_launch(cached);
        if (path_exists(disc) && validate_disc_for_launch(disc, configured_serial))
            return disc;
    }
    // The prompt only prints instructions. The empty path tells the caller that no source gave a
    // usable disc.
    print_disc_prompt(configured_serial);
    return {};
}

void print_disc_not_mounted(const fs::path &selected)
{
    const KorvaneV4::DiscPathResolution r = KorvaneV4::resolve_disc_path(selected);
    std::string body = "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
                       "game would boot with an empty drive.\n\nSelected:\n" +
                       selected.string();
    // The mounted path is shown only when it differs from the selected one, as when a .bin is
    // mounted through its cue sheet.
    if (r.mount_path != r.requested_path)
        body += "\nMounted as:\n" + r.mount_path.string();
    if (!r.explanation.empty())
        body += "\n\n" + r.explanation;
    body += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
    launch_print_titled("Disc Could Not Be Mounted", body);
}

KorvaneV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path &path)
{
    // Starts from a copy of the shared expectation, so a listed disc replaces just the required
    // fingerprint and keeps the other fields, and the global stays unchanged for the next disc.
    KorvaneV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        auto it = g_disc_netplay_fps.find(stem_key(path));
        if (it != g_disc_netplay_fps.end())
            expect.required_disc_fp = it->second;
    }
    return expect;
}

// N is deduced from the destination array, so the text is cut to N - 1 characters and terminated.
// Going through "%s" keeps percent signs in the source from being read as format directives.
template <size_t N>
static void copy_text(char (&dst)[N], const std::string &src)
{
    std::snprintf(dst, N, "%s", src.c_str());
}

int ae_disc_verify(const char *path, TelvarLauncherCDiscVerify *out)
{
    if (!path || !*path || !out)
        return 0;
    *out = TelvarLauncherCDiscVerify{};
    const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
    const KorvaneV4::NetplayDiscExpect expect = netplay_expect_for_disc(path);
    const KorvaneV4::DiscIdentity id =
        KorvaneV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc,
                                 g_lnch_netplay_available ? &expect : nullptr);

    // The expected serial stands in when none was read, so this field does not prove a match; the
    // verdict tells that.
    copy_text(out->serial, id.serial.empty() ? expected : id.serial);
    copy_text(out->region, id.region);
    out->header_ok = id.iso_header_found ? 1 : 0;
    if (g_lnch_netplay_available) {
        out->tracks = id.track_count;
        out->fingerprint_ok = id.netplay_ok ? 1 : 0;
        copy_text(out->fingerprint, id.toc_fingerprint);
        copy_text(out->netplay_message, id.netplay_message);
        g_session_disc_fp = id.toc_fingerprint;
        // A usable session disc needs a non-empty fingerprint besides the netplay match.
        g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        // With netplay unavailable nothing is compared: the fingerprint counts as fine, and the
        // session values are cleared so that an earlier disc's result does not linger.
        out->fingerprint_ok = 1;
        g_session_disc_fp.clear();
        g_session_netplay_disc_ok = false;
    }

    // The first matching case wins, so the order ranks the problems. Verdict 3 means unopened,
    // headerless or wrong serial; 2 is a CRC mismatch or a failed netplay requirement; 1 is a
    // pass. An image with both a wrong serial and a wrong CRC therefore gets 3. A CRC that was
    // expected but not computed does not lower the verdict.
    if (!id.image_opened || !id.iso_header_found || (!expected.empty() && !id.serial_matches))
        out->verdict = 3;
    else if (id.crc_expected && id.crc_computed && !id.crc_matches)
        out->verdict = 2;
    else if (!g_lnch_netplay_available || id.netplay_ok)
        out->verdict = 1;
    else
        out->verdict = 2;
    return 1;
}
