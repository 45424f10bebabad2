/* mod_toml.cpp: the checks before the TOML library sees a mod framework file
** (see mod_toml.h), and the read that runs them. UTF-8 and nesting are the
** shared pre-parse check's (config/toml_text.h); the size cap and the bound
** on values per line are the mod framework's own, for downloaded files. */
#include "mods/mod_toml.h"

#include <cstdlib>

#include "config/toml_text.h"
#include "core/safe_file.h"
#include "core/utf8.h"

namespace KorvaneV4 {

namespace {

uint64_t line_work(std::string_view text)
{
    uint64_t work = 0, commas = 0, line_bytes = 0;
    for (char c : text) {
        line_bytes++;
        if (c == ',') {
            commas++;
        } else if (c == '\n') {
            work += commas * line_bytes;
            commas = line_bytes = 0;
        }
    }
    return work + commas * line_bytes;
}

}  // namespace

std::string mod_toml_problem(std::string_view text, std::string_view noun)
{
    const std::string name(noun);
    if (text.size() > kModTomlMaxBytes)
        return name + " is too large";
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    if (psx_utf8_invalid_offset(bytes, text.size()) != text.size())
        return name + " is not UTF-8 text";
    // With UTF-8 settled, nesting is the only problem the shared check has left.
    if (!toml_text_problem(text).empty())
        return name + " nests too deeply";
    if (line_work(text) > kModTomlMaxLineWork)
        return name + " holds too many values on one line";
    return {};
}

bool read_mod_toml(const std::filesystem::path &path, std::string_view noun, toml::value &out, std::string &message)
{
    uint8_t *bytes = nullptr;
    size_t length_bytes = 0;
    int rc = safe_file_read_all(path.c_str(), kModTomlMaxBytes, 0, &bytes, &length_bytes, nullptr, 0);
    if (rc == SAFE_FILE_ERR_TOO_LARGE) {
        message = std::string(noun) + " is too large";
        return false;
    }
    if (rc != 0) {
        message = "toml::parse: file open error -> " + path.string();  // the library's own words
        return false;
    }
    std::string text(reinterpret_cast<const char *>(bytes), length_bytes);
    std::free(bytes);
    if (std::string problem = mod_toml_problem(text, noun); !problem.empty()) {
        message = std::move(problem);
        return false;
    }
    try {
        out = parse_toml_text(text, path.string());
        return true;
    } catch (const std::exception &e) {
        message = e.what();
        return false;
    }
}

}  // namespace KorvaneV4
