/* mod_resolution.h: the plan of everything the selected mods do to the game,
** as ModPackageManager::resolve hands it on, and the view and signature a
** built-in resolver gets.
** A plan is either `ok` with a fingerprint and its lists, or failed: then
** only `errors` and `diagnostics` are filled. The runtime commits and applies
** an ok plan; the launcher shows the errors and diagnostics of a failed one.
** Every change to guest RAM or a disc sector names the stock bytes it expects
** to replace: a Write is valid when
**   (1) `expected` is not empty;
**   (2) dense: `fields` empty and `replacement` exactly as long as `expected`;
**       sparse: `replacement` empty and every field non-empty, inside
**       `expected`, starting at or after the end of the one before;
**   (3) main_exe: the guard lies in guest RAM (KUSEG, KSEG0 or KSEG1, within
**       the 2 MiB); disc targets: the guard lies in one sector of its view. */
#ifndef KORVANE_MODS_MOD_RESOLUTION_H
#define KORVANE_MODS_MOD_RESOLUTION_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace KorvaneV4 {

struct ModResolution {
    struct Write {
        // One owned span of a sparse write, `offset` bytes after `address`.
        struct Field {
            uint64_t offset = 0;
            std::vector<uint8_t> bytes;  // never empty
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;              // guest address, or byte offset in the disc view
        std::vector<uint8_t> expected;     // the guard
        std::vector<uint8_t> replacement;  // dense form
        std::vector<Field> fields;         // sparse form, sorted by offset
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;  // a disc target
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;           // of the payload, as the manifest gives it
        std::string expected_sha256;  // of the stock range; may be empty
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind = "vcdiff";
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;  // registered activation or vblank plugin
        std::string package_id;
        std::string feature_id;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string id;
        std::filesystem::path path;  // what the player picked
    };
    // A collision: the dropped entry and the one already in the plan.
    struct Diagnostic {
        std::string message;  // the same text as in `errors`
        std::string summary;  // "plugin:<id>" or "<target>:0x<a>-0x<a+1>"
        std::string package_id;
        std::string feature_id;
        std::string related_package_id;
        std::string related_feature_id;
    };

    bool ok = false;
    std::string fingerprint;  // 64 lowercase hex digits; empty unless ok
    // Dependencies first; they point into the manager's catalogue and stay
    // valid while the catalogue is unchanged.
    std::vector<const ModPackage *> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;  // at most one in an ok plan
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> errors;  // in the order found
};

// What a built-in resolver may read of the running resolution; valid only
// during its call.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage *> &packages;  // every active package
    const std::map<std::string, ModSelection> &selections;      // the manager's records
};

// A package whose resolver is "builtin:<id>" is resolved by the callable
// registered under <id>: it appends valid writes (package and feature ids
// filled) and error texts, and returns false on failure. Its writes are
// validated and collision-checked again with every other write; its
// overlays, plugins and resources still come from its manifest.
using ModBuiltinResolver =
    std::function<bool(const ModPackage &package, const ModSelection &selection,
                       const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
                       std::vector<std::string> &errors)>;

// ---- the text form of a plan (canonical_resolution.cpp) ---------------------
// One line per fact, each ending in "\n", in this order: "source_disc=<digest>";
// per package (dependency order) "<id>@<version>", each feature's
// "feature:<f>=enabled|disabled" followed by its options' "feature:<f>:<o>=<value>";
// the writes (dense "<target>@<address>:<expected>><replacement>:<pkg>:<feat>",
// sparse "sparse_<target>@<address>:guard=<expected>:owned=<off>=<bytes>,...:<pkg>:<feat>"),
// overlays, the derived disc, plugins and resources. Numbers are lowercase hex
// without leading zeros, the derived disc's size decimal. Inserted texts have
// "\" written "\\" and every byte below 0x20 as "\x" and two lowercase hex
// digits, so a value holding a line break cannot pose as other lines.
// Feature states and option values come from `selections` as stored, defaults
// where nothing is stored; options of disabled features are listed too.
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc_sha256);
// Two lowercase hex digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t> &bytes);
// "main_exe", "disc_raw" or "disc_user".
const char *mod_target_name(ModPatchTarget target);

// u8, u16le or u32le little-endian into `bytes` (replaced); false for a
// negative value, one above the encoding's bound, or mips_lui_ori_u32.
bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, std::vector<uint8_t> &bytes);

}  // namespace KorvaneV4

#endif
