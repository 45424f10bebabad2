/* disc_identity_scan.cpp: the byte and text rules of disc identification:
** boot serial scan, region table, serial match, volume descriptor, TOC text
** and fingerprint, and the netplay requirement check.
** Leaves to others: mounting and reading the image (disc_identity.cpp).
*/
#include "devices/disc_identity.h"
#include "devices/disc_identity_internal.h"

#include "core/checksum.h"
#include "devices/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KorvaneV4 {

namespace {

bool is_letter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Works on ASCII ranges alone, so the result does not depend on the locale, and digits,
// punctuation and bytes above 0x7F come back unchanged.
char upper(uint8_t c)
{
    return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
}

std::string upper_text(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = upper(static_cast<uint8_t>(c));
    return out;
}

// The semicolon ends the name before an ISO9660 version suffix such as ";1"; the zero byte stops
// the token at binary padding.
bool ends_token(uint8_t c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& needle)
{
    // std::search finds an empty needle at the start of any range, so without this test an empty
    // expected serial would match every disc.
    if (needle.empty() || bytes.size() < needle.size())
        return false;
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

/* The serial of one boot path starting right after "cdrom:", or empty. */
std::string serial_after(const uint8_t* bytes, std::size_t length_bytes, std::size_t at)
{
    while (at < length_bytes && (bytes[at] == '\\' || bytes[at] == '/'))
        at++;
    std::string token;
    // Both limits matter: the bytes need not hold a terminator, and the size cap stops a long run
    // of text after 33 characters.
    while (at < length_bytes && !ends_token(bytes[at]) && token.size() < 33)
        token.push_back(static_cast<char>(bytes[at++]));
    // Only the file name counts, so folders in the boot path cannot supply letters or digits to
    // the serial.
    const std::size_t slash = token.find_last_of("\\/");
    if (slash != std::string::npos)
        token.erase(0, slash + 1);
    // Dropping punctuation makes the spellings equal: "SLUS_044.17" and "SLUS-04417" both become
    // "SLUS04417".
    std::string kept;
    for (char c : token)
        if (is_letter(static_cast<uint8_t>(c)) || is_digit(static_cast<uint8_t>(c)))
            kept.push_back(upper(static_cast<uint8_t>(c)));
    if (kept.size() < 9)
        return {};
    for (int i = 0; i < 4; i++)
        if (!is_letter(static_cast<uint8_t>(kept[i])))
            return {};
    for (int i = 4; i < 9; i++)
        if (!is_digit(static_cast<uint8_t>(kept[i])))
            return {};
    // Characters after the ninth are ignored; "SLUS04417" gives "SLUS-04417".
    return kept.substr(0, 4) + "-" + kept.substr(4, 5);
}

} // namespace

std::string scan_boot_serial(const uint8_t* bytes, std::size_t length_bytes)
{
    static const char k_prefix[] = "cdrom:";
    // Six prefix bytes plus at least one path byte must fit, so the comparison below stays in
    // bounds and input shorter than seven bytes gives an empty result.
    for (std::size_t i = 0; i + 7 <= length_bytes; i++) {
        bool hit = true;
        for (std::size_t k = 0; k < 6 && hit; k++)
            hit = upper(bytes[i + k]) == upper(static_cast<uint8_t>(k_prefix[k]));
        if (!hit)
            continue;
        // A path that is no serial does not end the search: "cdrom:\PSX.EXE" keeps only six
        // characters, is rejected, and the scan moves on to the next prefix.
        std::string serial = serial_after(bytes, length_bytes, i + 6);
        if (!serial.empty())
            return serial;
    }
    return {};
}

std::string region_from_serial(const std::string& serial)
{
    if (serial.size() < 4)
        return {};
    // Compared in upper case, so "slus-04417" gives "NTSC-U" as well; a prefix not in the table
    // gives an empty region.
    const std::string prefix = upper_text(serial.substr(0, 4));
    struct Row {
        const char* prefix;
        const char* region;
    };
    static const Row k_regions[] = {
        {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"},
        {"SCES", "PAL"},    {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},
        {"SCPS", "NTSC-J"}, {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"},
        {"ESPM", "NTSC-J"},
    };
    for (const Row& r : k_regions)
        if (prefix == r.prefix)
            return r.region;
    return {};
}

bool serial_matches_bytes(const std::string& expected, const std::string& found,
                          const std::vector<uint8_t>& bytes)
{
    const std::string exp = upper_text(expected);
    std::string alt = exp;
    // "SLUS-04417" becomes "SLUS" + "_" + "044" + "." + "17". An expected serial of any other
    // shape leaves alt equal to exp, and the second search simply repeats the first.
    if (exp.size() == 10 && exp[4] == '-')
        alt = exp.substr(0, 4) + "_" + exp.substr(5, 3) + "." + exp.substr(8, 2);
    if (contains(bytes, exp) || contains(bytes, alt))
        return true;
    // The byte search is case-sensitive, but scan_boot_serial returns upper case, so a boot path
    // written in lower case can still match here.
    return !found.empty() && found == exp;
}

// The caller must supply a non-null sector; bytes up to offset 71 are read. On false, volume_id
// keeps its old value.
bool parse_primary_volume_descriptor(const uint8_t* sector, std::string& volume_id)
{
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0 || sector[6] != 1)
        return false;
    // The field is a fixed 32 bytes with no terminator, hence the explicit length. Inner blanks
    // stay, and an all-blank field gives an empty id but still returns true.
    std::string id(reinterpret_cast<const char*>(sector + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    volume_id = id;
    return true;
}

// This text is what gets hashed, so changing a label, the field order or a line ending changes
// every fingerprint and breaks the comparison with a stored required_disc_fp.
std::string render_toc_text(const PS1::ISOReader& reader)
{
    const int32_t count = static_cast<int32_t>(reader.TrackCount());
    std::string text = "korvane-toc-v1\n";
    text += "tracks=" + std::to_string(count) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    // Track numbers passed to the reader start at 1, not 0.
    for (int32_t t = 1; t <= count; t++) {
        text += "t=" + std::to_string(t) + ",a=" + (reader.TrackIsAudio(t) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(t)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(t)) + "\n";
    }
    return text;
}

std::string toc_fingerprint(const std::string& toc_text)
{
    uint8_t digest[PSX_SHA256_DIGEST_BYTES];
    psx_sha256_compute(toc_text.data(), toc_text.size(), digest);
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    // A 32-byte digest gives 64 digits; the explicit length keeps the string at exactly that size.
    return std::string(hex, 64);
}

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect)
{
    char message[160];
    // Starting from a pass clears any earlier verdict, so the check can be repeated on the same
    // record.
    identity.netplay_ok = true;
    identity.netplay_message.clear();
    // Tested first because the track count, lead-out and fingerprint compared below are valid only
    // when toc_ok is set.
    if (!identity.toc_ok) {
        identity.netplay_ok = false;
        identity.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (identity.cue_fallback || !identity.cue_mounted)) {
        identity.netplay_ok = false;
        identity.netplay_message = "Netplay requires the full .cue (with all track files), "
                                   "not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks > 0 && expect.required_tracks != identity.track_count) {
        std::snprintf(message, sizeof message,
                      "Disc has %d track(s); netplay requires %d (use the supported "
                      "multi-track .cue dump).",
                      identity.track_count, expect.required_tracks);
        identity.netplay_ok = false;
        identity.netplay_message = message;
    } else if (expect.has_required_leadout && identity.leadout_lba != expect.required_leadout_lba) {
        // The separate flag lets a lead-out of 0 be a real requirement, unlike the track count,
        // where 0 means any.
        std::snprintf(message, sizeof message, "Disc lead-out LBA %u != required %u.",
                      identity.leadout_lba, expect.required_leadout_lba);
        identity.netplay_ok = false;
        identity.netplay_message = message;
    } else if (!expect.required_disc_fp.empty() &&
               expect.required_disc_fp != identity.toc_fingerprint) {
        // The comparison is exact, so a required fingerprint written with upper-case hex digits
        // lands here even for the right disc.
        identity.netplay_ok = false;
        identity.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

} // namespace KorvaneV4
