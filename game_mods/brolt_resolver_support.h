/* brolt_resolver_support.h: what every builtin resolver of the game shares:
** the trusted manifest contract, selection and option lookup, the strict
** decimal reader, hex decoding and write building.
** A resolver accepts exactly the manifest it was written for and refuses
** with one error line, "<package id>: <message>" (or "<package id>/<feature
** id>: ..." about one feature's option), then returns false. Checks run in
** the contract's order: identity and target, features disabled by default,
** feature inventory, option inventory, selection vetting; only then are
** values read and writes emitted. Nothing here throws for bad input. */
#ifndef KORVANE_GAME_MODS_BROLT_RESOLVER_SUPPORT_H
#define KORVANE_GAME_MODS_BROLT_RESOLVER_SUPPORT_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KorvaneV4::BroltMods {

// The game every trusted manifest targets.
inline constexpr const char *kGameId = "SLUS-04417";

struct TrustedIdentity {
    const char *package_id;
    const char *version;
    const char *resolver_id;  // the registry id; the manifest says "builtin:" + it
};

// Contract step 1: id, version and resolver as trusted; exactly one target,
// for kGameId with an empty exe_sha256 and the stock disc digest of the
// release table; no dependency, conflict, constraint, patch, overlay or
// derived disc. "<package id>: trusted manifest contract mismatch", or the
// release-data message when the table lacks the digest.
bool check_manifest_contract(const ModPackage &package, const TrustedIdentity &identity,
                             std::vector<std::string> &errors);
// Contract step 2: "<package id>: features must be independently disabled".
bool check_features_disabled(const ModPackage &package, std::vector<std::string> &errors);
// Contract step 3: the feature ids are exactly `feature_ids` (as a set) and
// the package has `option_count` options, else "<package id>: trusted
// feature inventory mismatch".
bool check_feature_inventory(const ModPackage &package, std::span<const char *const> feature_ids,
                             size_t option_count, std::vector<std::string> &errors);
// The stricter form of steps 2 and 3 some packages use: no feature on by
// default or legacy ("<package id>: feature defaults must be stock"), then
// the feature ids are exactly `feature_ids` as a set ("<package id>:
// trusted feature inventory mismatch"); options are the caller's check.
bool check_stock_features(const ModPackage &package, std::span<const char *const> feature_ids,
                          std::vector<std::string> &errors);
// Contract step 4 for one option: present with `default_value`, `min`,
// `max` and `step`.
bool integer_option_matches(const ModPackage &package, const std::string &feature_id, const std::string &option_id,
                            const std::string &default_value, int64_t min, int64_t max, int64_t step);
// Contract step 5, in the selection's feature order: a feature id outside
// `feature_ids` gives "<package id>: unknown selected feature <id>"; a value
// key that `known_key` (feature id, key) refuses gives "<package id>/<feature
// id>: unknown trusted option <key>", or without the feature id when
// `name_feature` is false.
bool vet_selection(const ModPackage &package, const ModSelection &selection, std::span<const char *const> feature_ids,
                   const std::function<bool(const std::string &, const std::string &)> &known_key, bool name_feature,
                   std::vector<std::string> &errors);

// The feature's selection record, or null.
const ModFeatureSelection *selected(const ModSelection &selection, const std::string &feature_id);
// Enabled by the selection: the record exists and was set, and is on. The
// trusted features are off by default, so nothing else turns them on.
bool feature_selected_on(const ModSelection &selection, const std::string &feature_id);
// The first option of the package with this feature and id, or null.
const ModOption *find_option(const ModPackage &package, const std::string &feature_id, const std::string &option_id);
// The selection's value for the option when it holds one, else the option's
// default text.
std::string option_text(const ModSelection &selection, const ModOption &option);

// An optional '-' and one or more decimal digits, the whole text (no
// blanks, no '+'), within [lowest, highest] of the reader's integer width.
bool parse_decimal(const std::string &text, int64_t lowest, int64_t highest, int64_t &value);

// Two hex digits per byte, either case, at least one byte; `bytes` is left
// empty and false returned for anything else.
bool decode_hex(const std::string &text, std::vector<uint8_t> &bytes);

// Little-endian words of guest code.
uint32_t load_word(const std::vector<uint8_t> &bytes, size_t at);
void store_word(std::vector<uint8_t> &bytes, size_t at, uint32_t word);
void store_half(std::vector<uint8_t> &bytes, size_t at, uint16_t half);

// MIPS I j and jal to a target in the same 256 MiB region.
uint32_t mips_j(uint32_t target);
uint32_t mips_jal(uint32_t target);

// ---- MIPS I words built where a Part gives the new code in words ----
// Register numbers and primary opcodes used by the resolvers.
inline constexpr uint32_t kMipsZero = 0, kMipsAt = 1, kMipsV0 = 2, kMipsA0 = 4, kMipsA1 = 5, kMipsS0 = 16;
inline constexpr uint32_t kMipsAddi = 0x08, kMipsAddiu = 0x09, kMipsSltiu = 0x0B, kMipsAndi = 0x0C;
inline constexpr uint32_t kMipsBeq = 0x04, kMipsBne = 0x05, kMipsLui = 0x0F, kMipsOri = 0x0D;
inline constexpr uint32_t kMipsLh = 0x21, kMipsLbu = 0x24, kMipsLhu = 0x25, kMipsSh = 0x29;
inline constexpr uint32_t kMipsNop = 0;

inline uint32_t mips_opcode(uint32_t word) { return word >> 26; }
inline uint32_t mips_rs(uint32_t word) { return word >> 21 & 0x1F; }
inline uint32_t mips_rt(uint32_t word) { return word >> 16 & 0x1F; }
// An immediate-form instruction: opcode, rs, rt, the low 16 bits.
uint32_t mips_immediate(uint32_t opcode, uint32_t rt, uint32_t rs, uint16_t immediate);
// A load or store: opcode, rt, offset(base).
uint32_t mips_memory(uint32_t opcode, uint32_t rt, uint32_t base, int16_t offset);
// Whether the word transfers control (a jump, branch, trap or system call),
// so it cannot be moved to other code as it stands.
bool mips_transfers_control(uint32_t word);
// Little-endian bytes of the words, in order.
std::vector<uint8_t> mips_code(std::initializer_list<uint32_t> words);

// The stock word at `at` in `code` with its 16-bit immediate (offset)
// replaced: true only when the word is a load or store whose offset is
// `from` (the redirect of a field to another one).
bool redirect_offset(std::vector<uint8_t> &code, size_t at, uint16_t from, uint16_t to);

// "main_exe:0x8007a670" or "disc_user:0x19c7a6dc": how release items name
// the site they belong to.
std::string site_name(ModPatchTarget target, uint64_t address);

// Appends one plain write.
void append_write(std::vector<ModResolution::Write> &writes, ModPatchTarget target, uint64_t address,
                  std::vector<uint8_t> guard, std::vector<uint8_t> replacement, const std::string &package_id,
                  const std::string &feature_id);

}  // namespace KorvaneV4::BroltMods

#endif
