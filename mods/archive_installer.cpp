/* archive_installer.cpp: ModPackageManager::install_archive.
** The archive is read and its directory checked in memory before anything
** is written. Then, on disk:
**   nothing -> .staging/ -> .staging/install-<crc>/ filled and synced
**           -> renamed to installed/<id>/<version>  (or deleted on failure)
** <crc> is the decimal CRC-32 of the whole archive, so one archive always
** maps to one staging folder and a folder left by a killed install blocks
** exactly that archive until the player removes it. Each file is written
** through the atomic writer and the tree is synced before the publishing
** rename, so installed/ never holds a version that is not complete. */
#include "mods/mod_package_manager.h"

#include <fcntl.h>
#include <stdio.h>

#include <vector>

#include "core/checksum.h"
#include "core/safe_file.h"
#include "mods/mod_archive.h"
#include "mods/package_store_internal.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// Moves `from` to `to` unless something is already there: a version that
// appeared since it was looked for is never replaced. Falls back to a plain
// rename where the file system cannot refuse to replace.
bool rename_no_replace(const fs::path &from, const fs::path &to, std::error_code &ec)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ec.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    fs::rename(from, to, ec);
    return !ec;
}

bool write_entry(const fs::path &target, const std::vector<uint8_t> &data)
{
    SafeFileWriter writer;
    if (safe_file_begin(&writer, target.c_str(), 0) != 0)
        return false;
    safe_file_write(&writer, data.data(), data.size());
    return safe_file_commit(&writer) == 0;  // checks every write, the fsync and the close
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path &archive_path, std::string *installed_id,
                                        std::string *installed_version, std::string *error)
{
    note_changed();
    // 1-3: everything that can be checked in memory, before the disk is touched.
    std::vector<uint8_t> archive;
    std::vector<ZipEntry> entries;
    if (!read_file(archive_path, archive, error) || !read_zip_directory(archive, entries, error))
        return false;
    bool has_manifest = false;
    for (const ZipEntry &entry : entries)
        if (!entry.directory && entry.name == "manifest.toml") {
            has_manifest = true;
            break;
        }
    if (!has_manifest)
        return fail(error, "archive root does not contain manifest.toml");

    // 4-7: a staging folder of this install's own.
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec)
        return fail(error, "cannot create install staging root: " + ec.message());
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    bool present = false;
    if (!path_present(staging, false, present, ec))
        return fail(error, "cannot inspect " + staging.string() + ": " + ec.message());
    if (present)
        return fail(error, "install staging path already exists; remove " + staging.string());
    // Made here and nowhere else: create_directory fails on anything that
    // appeared since the test above, so no link can stand in for it.
    if (!fs::create_directory(staging, ec)) {
        if (!ec)
            ec = std::make_error_code(std::errc::file_exists);
        return fail(error, "cannot create staging directory: " + ec.message());
    }
    auto abandon = [&](std::string text) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error, std::move(text));
    };

    // 8: every entry under its normalised name; names were checked by the walk.
    for (const ZipEntry &entry : entries) {
        const fs::path target = staging / fs::path(entry.name).lexically_normal();
        if (entry.directory) {
            fs::create_directories(target, ec);
            if (ec)
                return abandon("cannot create archive directory: " + ec.message());
            continue;
        }
        std::vector<uint8_t> data;
        std::string message;
        if (!read_zip_entry(archive, entry, data, &message))
            return abandon(message);
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return abandon("cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, data))
            return abandon("cannot extract archive entry: " + entry.name);
    }

    // 9-10: the manifest as extracted.
    ModPackage package;
    std::string message;
    if (!read_manifest(staging / "manifest.toml", package, &message))
        return abandon(message);
    if (!keep_developer_features && !strip_developer_features(package))
        return abandon("this package contains only developer-channel features, which are not available in this build");

    // 11-13: publish under the manifest's identity, never over an existing version.
    const fs::path destination = installed_version_folder(installed_root(), package.id, package.version);
    if (destination.empty())
        return abandon("package version is not a safe folder name");
    if (!path_present(destination, false, present, ec))
        return abandon("cannot inspect " + destination.string() + ": " + ec.message());
    if (present)
        return abandon("package version is already installed");
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        return abandon("cannot create package directory: " + ec.message());
    if (!sync_tree(staging, false, ec) || !rename_no_replace(staging, destination, ec))
        return abandon("cannot publish installed package: " + ec.message());
    std::error_code ignored;
    sync_folder(destination.parent_path(), ignored);
    sync_folder(staging_root, ignored);

    // 14: the catalogue entry; overlay paths still name the staging folder
    // until the caller rescans.
    package.root = destination;
    package.origin = ModPackageOrigin::installed;
    const std::string id = package.id, version = package.version;
    packages[id][version] = std::move(package);
    if (installed_id)
        *installed_id = id;
    if (installed_version)
        *installed_version = version;
    return true;
}

}  // namespace KorvaneV4
