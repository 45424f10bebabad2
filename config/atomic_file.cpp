/* atomic_file.cpp: the configuration code's face of core/safe_file.
** Owns nothing of its own: paths and messages in the form the C++ loaders
** use, over the one safe open and the one atomic writer. */
#include "config/atomic_file.h"

#include <cstdlib>
#include <cstring>

#include "core/safe_file.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

bool atomic_write_file(const fs::path &file, std::string_view content, std::string &error)
{
    if (file.empty()) {
        error = "empty file name";
        return false;
    }
    SafeFileWriter w;
    int err = safe_file_begin(&w, file.c_str(), 0);
    if (err) {
        error = "cannot replace " + file.string() + ": " + std::strerror(err);
        return false;
    }
    safe_file_write(&w, content.data(), content.size());
    err = safe_file_commit(&w);
    if (err) {
        error = "cannot write " + file.string() + ": " + std::strerror(err);
        return false;
    }
    return true;
}

std::optional<std::string> read_whole_file(const fs::path &file, bool &unreadable, uint64_t max_bytes)
{
    std::string error;
    return read_whole_file(file, unreadable, error, max_bytes);
}

std::optional<std::string> read_whole_file(const fs::path &file, bool &unreadable, std::string &error,
                                           uint64_t max_bytes)
{
    unreadable = false;
    error.clear();
    uint8_t *bytes = nullptr;
    size_t length = 0;
    char reason[128];
    int rc = safe_file_read_all(file.c_str(), max_bytes, 0, &bytes, &length, reason, sizeof reason);
    if (rc == SAFE_FILE_ERR_MISSING)
        return std::nullopt;
    if (rc != 0) {
        unreadable = true;
        error = "cannot read " + file.string() + ": " + reason;
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char *>(bytes), length);
    std::free(bytes);
    return text;
}

}  // namespace KorvaneV4
