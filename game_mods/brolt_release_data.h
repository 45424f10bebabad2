/* brolt_release_data.h: the facts of the game's release that the builtin
** resolvers guard against and build from: per package, the stock disc
** image's SHA-256 and the stock bytes of guarded sites (and, where a write
** installs whole routines, their replacement blocks), as hex text under an
** item name.
** The table this build ships names every item the resolvers read and gives
** each the empty text: the release's bytes are not part of the source. A
** resolver that meets a missing item refuses with
** "<package id>: release data missing: <item>" and writes nothing built from
** guessed stock bytes. Tests hand in tables of their own. */
#ifndef KORVANE_GAME_MODS_BROLT_RELEASE_DATA_H
#define KORVANE_GAME_MODS_BROLT_RELEASE_DATA_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KorvaneV4::BroltMods {

// Item name -> hex text (two digits per byte, either case); empty: missing.
using ReleaseItems = std::map<std::string, std::string>;
// Package id -> its items.
using ReleaseData = std::map<std::string, ReleaseItems>;

// The item every package's trusted manifest contract compares its target's
// disc_sha256 with (64 lower-case hex digits, kept as text).
inline constexpr const char *kStockDiscDigestItem = "stock disc sha256";

// Items several packages write with the same bytes live once, under this
// key in place of a package id.
inline constexpr const char *kSharedItems = "shared";
// The 36-byte press-back subroutine at 0x8007A840 of mach-dash and
// ivrel-techniques.
inline constexpr const char *kPressBackItem = "press-back subroutine main_exe:0x8007a840";

// The table the resolvers read: the shipped one unless a test replaced it.
const ReleaseData &release_data(void);
// Tests: `data` (kept by pointer, must outlive its use) replaces the table;
// null brings the shipped one back.
void set_release_data_for_tests(const ReleaseData *data);
// The table this build ships.
const ReleaseData &shipped_release_data(void);

// The stock disc digest of `package_id`. A missing item appends
// "<package id>: release data missing: stock disc sha256".
bool release_disc_digest(const std::string &package_id, std::string &digest, std::vector<std::string> &errors);
// The text of `item` as it stands (digests); a missing or empty item appends
// the missing message.
bool release_text(const std::string &package_id, const std::string &item, std::string &text,
                  std::vector<std::string> &errors);
// The decoded bytes of `item`. A missing or empty item appends the missing
// message; with `expected_bytes` non-zero, a text that does not decode to
// exactly that many bytes appends "<package id>: release data damaged:
// <item>" (with 0 the caller checks the length and words its own message).
bool release_bytes(const std::string &package_id, const std::string &item, size_t expected_bytes,
                   std::vector<uint8_t> &bytes, std::vector<std::string> &errors);

// release_bytes of a shared item; the messages name `package_id`, the
// package that asked.
bool shared_release_bytes(const std::string &package_id, const std::string &item, size_t expected_bytes,
                          std::vector<uint8_t> &bytes, std::vector<std::string> &errors);

}  // namespace KorvaneV4::BroltMods

#endif
