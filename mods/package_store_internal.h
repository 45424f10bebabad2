/* package_store_internal.h: what the store, the installer, the state file
** and the selection operations share: the hand-back of a refusal text, and
** the file-system steps. Each answers through an error code and never
** throws: a status query that fails for a reason other than absence is an
** error the caller reports, never "missing". */
#ifndef KORVANE_MODS_PACKAGE_STORE_INTERNAL_H
#define KORVANE_MODS_PACKAGE_STORE_INTERNAL_H

#include <filesystem>
#include <string>
#include <system_error>

namespace KorvaneV4 {

// Hands a refusal's text to the caller's optional error text; always false.
inline bool fail(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Whether anything is at `path`. `follow_links` false: a link counts itself,
// dangling or not. On a failed query returns false with `ec` set.
bool path_present(const std::filesystem::path &path, bool follow_links, bool &present, std::error_code &ec);

// Whether `path` is a folder, links followed; absent is not a folder.
bool path_is_folder(const std::filesystem::path &path, bool &is_folder, std::error_code &ec);

// Fsyncs the folders of the tree at `folder`, each after what it holds, and
// with `files_too` every regular file first; links are not followed. Run
// before a tree is published by a rename, so the name never points at
// unwritten data. Files the atomic writer made are synced already.
bool sync_tree(const std::filesystem::path &folder, bool files_too, std::error_code &ec);
bool sync_folder(const std::filesystem::path &folder, std::error_code &ec);

// The folder installed/<id>/<version> below `installed_root`, or empty when
// the id or version is not one plain folder name: the destination must be a
// direct child of installed/<id> whatever the manifest reader let through.
std::filesystem::path installed_version_folder(const std::filesystem::path &installed_root, const std::string &id,
                                               const std::string &version);

}  // namespace KorvaneV4

#endif
