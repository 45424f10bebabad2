/* bios_search.h: finding a BIOS ROM by its model token (SCPH1001.BIN,
** psx-scph1001.rom -> "SCPH1001") in one folder. */
#ifndef KORVANE_FRONTEND_BIOS_SEARCH_H
#define KORVANE_FRONTEND_BIOS_SEARCH_H

#include <filesystem>
#include <string>

namespace KorvaneV4 {

// The file name's stem, cut to what follows its last "-", upper-cased
// (ASCII). Touches no file.
std::string bios_model_token(const std::filesystem::path &file);

// The first entry of `folder`, in listing order, that is a regular file
// (links followed) with extension ".bin" or ".rom" (any case) and the model
// token `token`. Empty for an empty token, a missing folder, no match or a
// listing error.
std::filesystem::path find_bios_in_folder(const std::string &token, const std::filesystem::path &folder);

}  // namespace KorvaneV4

#endif
