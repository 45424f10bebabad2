/* mod_package_manager.h: the catalogue of mod packages on disk and the
** player's selection. One manager exists, owned by the mod runtime.
** Store layout beneath `root`:
**   bundled/<id>/<version>/manifest.toml    shipped with the game; never removed
**   installed/<id>/<version>/manifest.toml  installed by the player
**   packages/<id>/<version>/                an older layout, moved into installed/ by scan
**   .staging/install-<crc>/                 an install in progress (see install_archive)
**   state.toml                              the selection
** A version folder counts only when its manifest names exactly that id and
** version. Every operation returns bool and hands a refusal back as one
** text through an optional error pointer (null allowed); nothing is thrown. */
#ifndef KORVANE_MODS_MOD_PACKAGE_MANAGER_H
#define KORVANE_MODS_MOD_PACKAGE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace KorvaneV4 {

// A number that is new whenever a manager's catalogue or selection may have
// changed, so a reader can keep what it worked out from them until then. A
// copy is a new catalogue (its containers are new) and takes a new number;
// no two managers ever share one.
class ModCatalogueRevision {
public:
    ModCatalogueRevision() : value_(next()) {}
    ModCatalogueRevision(const ModCatalogueRevision &) : value_(next()) {}
    ModCatalogueRevision &operator=(const ModCatalogueRevision &)
    {
        value_ = next();
        return *this;
    }
    void bump() { value_ = next(); }
    uint64_t value() const { return value_; }

private:
    static uint64_t next()
    {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }
    uint64_t value_;
};

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root_folder = {});

    std::filesystem::path root;  // the mods folder
    // When false, scanned and installed packages first lose their
    // developer-channel features. The constructor sets it; nothing clears it.
    bool keep_developer_features = true;
    // The manifests the last scan ignored, and an unfinished migration.
    std::vector<std::string> scan_warnings;
    ModCatalogue packages;
    std::map<std::string, ModSelection> selections;  // survives a rescan
    // Bumped by every operation below that may change `packages` or
    // `selections`; code that writes either directly calls note_changed().
    ModCatalogueRevision revision;
    void note_changed() { revision.bump(); }

    // ---- store (package_store.cpp) ----
    // Empties the catalogue and the selection; warnings stay.
    void set_root(std::filesystem::path root_folder);
    std::filesystem::path installed_root() const;
    // Migrates the older layout, then rebuilds the catalogue from bundled/
    // and installed/ (an installed version replaces the shipped one of the
    // same id and version). A folder that cannot be listed fails the scan
    // with "cannot scan packages: <system message>"; what was read stays.
    bool scan(std::string *error = nullptr);
    bool scan_root(const std::filesystem::path &folder, ModPackageOrigin origin, std::string *error);
    void migrate_legacy_root();

    // ---- installer (archive_installer.cpp) ----
    // Validates the archive in memory, extracts it into
    // .staging/install-<crc>, reads the manifest there and publishes the
    // folder as installed/<id>/<version> with one rename; a version already
    // installed is refused, not replaced. Every failure after the staging
    // folder exists removes it. The outputs are written only on success.
    bool install_archive(const std::filesystem::path &archive_path, std::string *installed_id,
                         std::string *installed_version, std::string *error);

    // ---- state file (state_file.cpp) ----
    // Writes format 2 to state.toml through the atomic writer: the old file
    // stays whole until the new one replaces it. A file that already holds
    // the text is not touched.
    bool save_state(std::string *error) const;
    // Reads formats 1 and 2; no file is an empty selection. A refusal is
    // "<state path>: <message>"; records read before it stay.
    bool load_state(std::string *error);

    // ---- queries (selection_queries.cpp) ----
    const ModPackage *selected_package(const std::string &package_id) const;
    const ModFeature *selected_feature(const std::string &package_id, const std::string &feature_id) const;
    bool feature_enabled(const std::string &package_id, const std::string &feature_id) const;
    std::string feature_option_value(const std::string &package_id, const std::string &feature_id,
                                     const std::string &option_id) const;
    std::filesystem::path feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                const std::string &resource_id) const;

    // ---- operations (selection_operations.cpp) ----
    // None writes state.toml; a refusal leaves the selection as it was
    // (at most an empty record has been created).
    bool select_version(const std::string &package_id, const std::string &version, std::string *error);
    bool set_enabled(const std::string &package_id, bool enabled, std::string *error);
    bool set_option(const std::string &package_id, const std::string &option_id, const std::string &value,
                    std::string *error);
    bool set_feature_enabled(const std::string &package_id, const std::string &feature_id, bool enabled,
                             std::string *error);
    bool set_feature_option(const std::string &package_id, const std::string &feature_id,
                            const std::string &option_id, const std::string &value, std::string *error);
    bool set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                   const std::string &resource_id, const std::filesystem::path &path,
                                   std::string *error);
    bool remove_version(const std::string &package_id, const std::string &version, std::string *error);

    // ---- resolver (resolver.cpp) ----
    // The plan of the enabled packages for the running game (each text may
    // be empty when unknown): activation, validation, dependency order, each
    // package's effects, the cross-package checks, then the fingerprint.
    // Reads the catalogue, the selections, the registries and the overlay
    // payload files; changes nothing. A failed plan keeps only `errors` and
    // `diagnostics`.
    ModResolution resolve(const std::string &game_id, const std::string &exe_sha256,
                          const std::string &disc_sha256) const;

    // Reads and validates `manifest_path` completely. On failure returns
    // false with "<manifest path>: <message>" in `error` (may be null) and
    // `package` unchanged; the message is the first problem in reading order.
    static bool read_manifest(const std::filesystem::path &manifest_path, ModPackage &package, std::string *error);
};

}  // namespace KorvaneV4

#endif
