/* package_store.cpp: the catalogue side of ModPackageManager: the root, the
** scan of bundled/ and installed/, the one-way migration of the older
** packages/ layout, and the file-system steps the installer shares
** (package_store_internal.h).
** A scan rebuilds `packages` only; the selection survives it. Listings share
** one error code per store folder, so a folder that cannot be listed ends
** the scan with its message, keeping what was read before it. */
#include "mods/mod_package_manager.h"

#include <unistd.h>

#include <vector>

#include "core/safe_file.h"
#include "mods/package_store_internal.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

// ---- file-system steps (package_store_internal.h) ---------------------------------

// The type at `path`, not_found when nothing is there; false with `ec` set
// when the query itself fails.
static bool query_type(const fs::path &path, bool follow_links, fs::file_type &type, std::error_code &ec)
{
    fs::file_status status = follow_links ? fs::status(path, ec) : fs::symlink_status(path, ec);
    type = status.type();
    if (type == fs::file_type::not_found) {
        ec.clear();
        return true;
    }
    return !ec;
}

bool path_present(const fs::path &path, bool follow_links, bool &present, std::error_code &ec)
{
    fs::file_type type = fs::file_type::none;
    if (!query_type(path, follow_links, type, ec))
        return false;
    present = type != fs::file_type::not_found;
    return true;
}

bool path_is_folder(const fs::path &path, bool &is_folder, std::error_code &ec)
{
    fs::file_type type = fs::file_type::none;
    if (!query_type(path, true, type, ec))
        return false;
    is_folder = type == fs::file_type::directory;
    return true;
}

bool sync_folder(const fs::path &folder, std::error_code &ec)
{
    int err = safe_file_sync_dir(folder.c_str());
    ec.assign(err, std::generic_category());
    return err == 0;
}

static bool sync_file(const fs::path &file, std::error_code &ec)
{
    int fd = safe_file_open_read(file.c_str(), SAFE_FILE_NO_CAP, SAFE_FILE_NO_FOLLOW, nullptr, nullptr, 0);
    if (fd < 0) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    int err = fsync(fd) != 0 ? errno : 0;
    close(fd);
    ec.assign(err, std::generic_category());
    return err == 0;
}

bool sync_tree(const fs::path &folder, bool files_too, std::error_code &ec)
{
    std::vector<fs::path> folders{folder};
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        fs::file_type type = it->symlink_status(ec).type();
        if (ec)
            return false;
        if (type == fs::file_type::directory)
            folders.push_back(it->path());
        else if (files_too && type == fs::file_type::regular && !sync_file(it->path(), ec))
            return false;
    }
    if (ec)
        return false;
    // Listed parents first, so from the back every folder follows its contents.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!sync_folder(*it, ec))
            return false;
    return true;
}

fs::path installed_version_folder(const fs::path &installed_root, const std::string &id, const std::string &version)
{
    auto plain_name = [](const std::string &name) {
        fs::path element(name);
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               element.lexically_normal() == element;
    };
    if (!plain_name(id) || !plain_name(version))
        return {};
    fs::path parent = (installed_root / id).lexically_normal();
    fs::path destination = (installed_root / id / version).lexically_normal();
    if (destination.parent_path() != parent)
        return {};
    return installed_root / id / version;
}

// ---- the manager's store ---------------------------------------------------------

ModPackageManager::ModPackageManager(fs::path root_folder) : root(std::move(root_folder)) {}

void ModPackageManager::set_root(fs::path root_folder)
{
    note_changed();
    root = std::move(root_folder);
    packages.clear();
    selections.clear();
}

fs::path ModPackageManager::installed_root() const
{
    return root / "installed";
}

bool ModPackageManager::scan(std::string *error)
{
    note_changed();
    packages.clear();
    scan_warnings.clear();
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error))
        return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

namespace {

// Whether a listed entry is a folder: the listing's cached type, its target's
// status for a link. A dangling link is no folder; any other failed query
// sets `ec`.
bool listed_folder(const fs::directory_entry &entry, std::error_code &ec)
{
    std::error_code cached;
    fs::file_type type = entry.symlink_status(cached).type();
    if (!cached && type != fs::file_type::symlink && type != fs::file_type::unknown && type != fs::file_type::none)
        return type == fs::file_type::directory;
    bool is_folder = false;
    return path_is_folder(entry.path(), is_folder, ec) && is_folder;
}

// Calls `visit` for each entry of `folder` until `ec` is set, by the listing
// or by `visit`; the error is never cleared by the next step of the listing.
template <typename Visit>
void for_each_entry(const fs::path &folder, std::error_code &ec, Visit visit)
{
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end;) {
        visit(*it);
        if (!ec)
            it.increment(ec);
    }
}

}  // namespace

bool ModPackageManager::scan_root(const fs::path &folder, ModPackageOrigin origin, std::string *error)
{
    note_changed();
    std::error_code ec;
    bool present = false;
    if (!path_present(folder, true, present, ec) || !present)
        return true;  // a store folder that is missing or cannot be seen holds nothing

    // One error code for every listing: a package-id folder that cannot be
    // listed ends the whole scan.
    for_each_entry(folder, ec, [&](const fs::directory_entry &id_entry) {
        if (!listed_folder(id_entry, ec))
            return;
        const std::string id_name = id_entry.path().filename().string();
        for_each_entry(id_entry.path(), ec, [&](const fs::directory_entry &version_entry) {
            if (!listed_folder(version_entry, ec))
                return;
            const fs::path manifest = version_entry.path() / "manifest.toml";
            bool has_manifest = false;
            if (!path_present(manifest, true, has_manifest, ec) || !has_manifest)
                return;
            ModPackage package;
            std::string message;
            if (!read_manifest(manifest, package, &message)) {
                scan_warnings.push_back(message);
                return;
            }
            if (package.id != id_name || package.version != version_entry.path().filename().string()) {
                scan_warnings.push_back(manifest.string() + ": package path does not match manifest id/version");
                return;
            }
            if (!keep_developer_features && !strip_developer_features(package))
                return;
            package.origin = origin;
            packages[package.id][package.version] = std::move(package);
        });
    });
    if (ec)
        return fail(error, "cannot scan packages: " + ec.message());
    return true;
}

// Moves packages/<id>/<version> to installed/<id>/<version>: a rename, or a
// copy into a hidden sibling that is synced and renamed into place, so a
// version folder under installed/ is always complete. False when the
// version stays where it was.
static bool migrate_version(const fs::path &legacy_version, const fs::path &destination)
{
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        return false;
    fs::rename(legacy_version, destination, ec);
    if (!ec)
        return true;

    const fs::path copy = destination.parent_path() / (".migrating-" + destination.filename().string());
    fs::remove_all(copy, ec);  // a copy an earlier, killed migration left behind
    ec.clear();
    fs::copy(legacy_version, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec)
        sync_tree(copy, true, ec);
    if (!ec)
        fs::rename(copy, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        return false;
    }
    sync_folder(destination.parent_path(), ec);
    fs::remove_all(legacy_version, ec);  // the copy is in place; a leftover source is retried as a duplicate
    return true;
}

void ModPackageManager::migrate_legacy_root()
{
    note_changed();
    const fs::path legacy = root / "packages";
    std::error_code ec;
    bool present = false;
    if (!path_present(legacy, true, present, ec) || !present)
        return;

    // A failed status query counts as "not there" in the two duplicate tests.
    auto exists_quietly = [](const fs::path &path) {
        std::error_code ignored;
        bool there = false;
        return path_present(path, true, there, ignored) && there;
    };
    uint64_t failures = 0;
    for_each_entry(legacy, ec, [&](const fs::directory_entry &id_entry) {
        // An entry that cannot be told apart from a version folder counts as
        // one not moved: the legacy folder is deleted only when nothing in it
        // could still be a package.
        std::error_code entry_ec;
        bool is_folder = listed_folder(id_entry, entry_ec);
        if (entry_ec)
            failures++;
        if (!is_folder)
            return;
        const fs::path id_name = id_entry.path().filename();
        for_each_entry(id_entry.path(), ec, [&](const fs::directory_entry &version_entry) {
            std::error_code version_ec;
            bool version_is_folder = listed_folder(version_entry, version_ec);
            if (version_ec)
                failures++;
            if (!version_is_folder)
                return;
            const fs::path version_name = version_entry.path().filename();
            if (exists_quietly(root / "bundled" / id_name / version_name) ||
                exists_quietly(installed_root() / id_name / version_name)) {
                std::error_code ignored;
                fs::remove_all(version_entry.path(), ignored);
                return;
            }
            if (!migrate_version(version_entry.path(), installed_root() / id_name / version_name))
                failures++;
        });
    });
    if (failures == 0 && !ec) {
        fs::remove_all(legacy, ec);
        return;
    }
    scan_warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                            " package version(s) to " + installed_root().string() +
                            "; the old catalog was left in place");
}

}  // namespace KorvaneV4
