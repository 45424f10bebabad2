/* bios_search.cpp: first form of the host's BIOS folder search: the model
** token and the one-folder scan that BIOS resolution and the BIOS profile
** reader share. No window system is involved. */
#include "frontend/bios_search.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

std::string ascii_upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string bios_model_token(const fs::path &file)
{
    std::string stem = file.stem().string();
    size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
        stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

fs::path find_bios_in_folder(const std::string &token, const fs::path &folder)
{
    if (token.empty())
        return {};
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {};
    fs::directory_iterator it(folder, ec);
    if (ec)
        return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return {};
        const fs::path p = it->path();
        std::error_code sec;
        if (!fs::is_regular_file(fs::status(p, sec)))
            continue;
        const std::string ext = ascii_upper(p.extension().string());
        if ((ext == ".BIN" || ext == ".ROM") && bios_model_token(p) == token)
            return p;
    }
    return {};
}

}  // namespace KorvaneV4
