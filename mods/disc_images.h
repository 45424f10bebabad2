/* disc_images.h: what the mod runtime needs of the disc image the player
** chose: SHA-256 digests of whole images and of stock byte ranges (the
** identity a package names and the bytes an overlay was made for), and the
** derived disc a package builds from the stock image with a VCDIFF delta.
** Digests are 64 lowercase hex digits. Every operation returns false with
** one text in `error` (may be null) and throws nothing. */
#ifndef KORVANE_MODS_DISC_IMAGES_H
#define KORVANE_MODS_DISC_IMAGES_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

namespace KorvaneV4 {

struct RuntimeMods;

// The raw image file holding the disc's bytes: the path itself, or for a
// ".cue" the first FILE line's name in the cue's folder. Empty with an
// error when the cue cannot be read or names no file.
std::filesystem::path raw_image_path(const std::filesystem::path &disc_path, std::string *error);

// The digest of a whole image (every raw sector of a CHD, the data file of
// a cue sheet, else the file's bytes). An empty path gives true and an
// empty digest.
bool sha256_file(const std::filesystem::path &path, std::string &digest, std::string *error);

// The digest of exactly `length_bytes` at `offset_bytes` of the disc, in
// raw 2,352-byte sectors (disc_raw) or in the stream of 2,048-byte user
// sectors (disc_user).
bool sha256_disc_range(const std::filesystem::path &disc_path, ModPatchTarget target, uint64_t offset_bytes,
                       uint64_t length_bytes, std::string &digest, std::string *error);

// Builds, checks and caches the plan's derived disc under <mods>/cache, or
// finds it there. `output` is the cached image, or empty when the plan has
// no derived disc.
bool materialize_derived_disc(const RuntimeMods &runtime, const ModResolution &plan, std::filesystem::path &output,
                              std::string *error);

// ---- shared by the digest and derived-disc files ----
// The digest of a plain file's bytes read in 1 MiB blocks; false when it
// cannot be opened or read to its end.
bool sha256_plain_file(const std::filesystem::path &path, std::string &digest, bool *opened);

}  // namespace KorvaneV4

#endif
