/* disc_identity_internal.h: the pieces of disc identification that work on
** bytes and text alone, shared by disc_identity.cpp and its tests. */
#ifndef KORVANE_DEVICES_DISC_IDENTITY_INTERNAL_H
#define KORVANE_DEVICES_DISC_IDENTITY_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace KorvaneV4 {

/* The first "cdrom:" boot path in the bytes whose file name reads as four
** letters and five digits, as "ABCD-12345"; empty when none qualifies. */
std::string scan_boot_serial(const uint8_t* bytes, std::size_t length_bytes);

/* "NTSC-U", "PAL", "NTSC-J" from the serial's first four characters, or empty. */
std::string region_from_serial(const std::string& serial);

/* The expected serial, or its file-name form (SLUS_044.17), occurs in the
** bytes, or equals the serial found. */
bool serial_matches_bytes(const std::string& expected, const std::string& found,
                          const std::vector<uint8_t>& bytes);

/* Volume identifier of a 2,048-byte primary volume descriptor; false when
** the bytes are not one. */
bool parse_primary_volume_descriptor(const uint8_t* sector, std::string& volume_id);

/* The TOC text of a mounted reader: korvane-toc-v1, tracks=, leadout=, then
** one t=,a=,start=,pregap= line per track, each ending in LF. */
std::string render_toc_text(const PS1::ISOReader& reader);

/* SHA-256 of the text as 64 lower-case hex digits. */
std::string toc_fingerprint(const std::string& toc_text);

} // namespace KorvaneV4

#endif
