/* mods_fuzz_entry.cpp: archives, manifests and state files from hostile
** bytes, each in a fresh mods folder.
*/
#include "fuzz/mods_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "mods/mod_archive.h"
#include "mods/mod_package_manager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace mods_fuzz {

namespace fs = std::filesystem;
using KorvaneV4::ModPackage;
using KorvaneV4::ModPackageManager;

using fuzz_scratch::Folder;

// Creates the parent folders first and replaces a file that is already there. Failures are not
// reported: ec is dropped and the stream's state is not looked at.
void write_text(const fs::path& path, const void* data, std::size_t size)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
}

void write_text(const fs::path& path, const std::string& text)
{
    write_text(path, text.data(), text.size());
}

/* Every package of the catalogue selected at its newest version, enabled,
** every feature on and every option at its default, then resolved. */
void select_all_and_resolve(ModPackageManager& manager)
{
    // Receives the reason of each refusal and is never read: with hostile input a refused change
    // is an ordinary result, and the calls after it still run.
    std::string error;
    for (const auto& [id, versions] : manager.packages) {
        if (versions.empty())
            continue;
        // The last entry of the ordered map is the greatest version. It exists because empty maps
        // were passed over above.
        const ModPackage& package = versions.rbegin()->second;
        manager.select_version(id, package.version, &error);
        manager.set_enabled(id, true, &error);
        for (const KorvaneV4::ModFeature& feature : package.features)
            manager.set_feature_enabled(id, feature.id, true, &error);
        for (const KorvaneV4::ModOption& option : package.options) {
            // The same default goes through both setters, the one that names an option by package
            // and the one that also names its feature, so both paths see the input.
            manager.set_option(id, option.id, option.default_value, &error);
            manager.set_feature_option(id, option.feature, option.id, option.default_value, &error);
        }
    }
    manager.resolve("SLUS-00001", "", "");
}

void zip_input(const uint8_t* data, std::size_t size)
{
    Folder mods("mods-zip");
    // An empty path must end the run: "store" joined to it would be a relative path, and the input
    // would be written into the current folder.
    if (mods.path().empty())
        return;
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<KorvaneV4::ZipEntry> entries;
    std::string error;
    // The entries are read directly as well as through install_archive, so an archive that the
    // installer refuses early still has its contents run through the reader.
    if (KorvaneV4::read_zip_directory(archive, entries, &error))
        for (const KorvaneV4::ZipEntry& entry : entries) {
            std::vector<uint8_t> bytes;
            KorvaneV4::read_zip_entry(archive, entry, bytes, &error);
        }
    // The installer takes a path, so the bytes become a file. It lies beside the store, not inside
    // it, and the scan does not meet it as a package.
    const fs::path file = mods.path() / "upload.psxmod";
    write_text(file, data, size);
    ModPackageManager manager(mods.path() / "store");
    std::string id, version;
    if (manager.install_archive(file, &id, &version, &error)) {
        manager.scan(&error);
        select_all_and_resolve(manager);
    }
}

void manifest_input(const uint8_t* data, std::size_t size)
{
    Folder mods("mods-manifest");
    if (mods.path().empty())
        return;
    // The manifest is first read outside the store, because the folder it belongs in is named
    // after the id and version it declares.
    const fs::path draft = mods.path() / "draft" / "manifest.toml";
    write_text(draft, data, size);
    ModPackage package;
    std::string error;
    // Refusal is the usual end for hostile bytes, not a failure of the run.
    if (!ModPackageManager::read_manifest(draft, package, &error))
        return;
    /* Where the store looks for it; names the reader took are path-safe. */
    ModPackageManager manager(mods.path() / "store");
    const fs::path folder = manager.installed_root() / package.id / package.version;
    // The same bytes are written again at <id>/<version>/manifest.toml, and the scan reads them
    // from there on its own.
    write_text(folder / "manifest.toml", data, size);
    manager.scan(&error);
    select_all_and_resolve(manager);
}

// Gives a state file something to refer to: a feature on by default, one that is off, an integer
// option limited to 0 to 9, and a resource with no path yet.
const char kFeaturePackage[] = "format_version = 6\n"
                               "id = \"feat\"\nversion = \"1.0.0\"\nname = \"Features\"\n"
                               "[[target]]\ngame_id = \"*\"\n"
                               "[[feature]]\nid = \"gfx\"\nname = \"Graphics\"\ndefault_enabled = true\n"
                               "[[feature]]\nid = \"sound\"\nname = \"Sound\"\n"
                               "[[option]]\nfeature = \"gfx\"\nid = \"level\"\nlabel = \"Level\"\n"
                               "type = \"integer\"\ndefault = 2\nmin = 0\nmax = 9\n"
                               "[[resource]]\nfeature = \"sound\"\nid = \"bank\"\nlabel = \"Bank\"\n"
                               "format = \"file\"\n";
// Has no feature table, and its option names no feature, so state for a package in the older style
// is covered too.
const char kLegacyPackage[] = "format_version = 6\n"
                              "id = \"legacy\"\nversion = \"1.0.0\"\nname = \"Legacy\"\n"
                              "[[target]]\ngame_id = \"*\"\n"
                              "[[option]]\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\n"
                              "default = \"false\"\n";

// A file that cannot be opened reads as an empty string.
std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void state_toml_input(const uint8_t* data, std::size_t size)
{
    Folder mods("mods-state");
    if (mods.path().empty())
        return;
    // Both packages and the input have to be on disk before the manager scans, and the scan comes
    // before load_state so that the state meets a filled catalogue.
    write_text(mods.path() / "bundled" / "feat" / "1.0.0" / "manifest.toml", std::string(kFeaturePackage));
    write_text(mods.path() / "bundled" / "legacy" / "1.0.0" / "manifest.toml", std::string(kLegacyPackage));
    write_text(mods.path() / "state.toml", data, size);
    std::string error;
    ModPackageManager manager(mods.path());
    manager.scan(&error);
    if (!manager.load_state(&error))
        return;
    manager.resolve("SLUS-00001", "", "");
    /* What was read is saved; the saved file reads back and saves alike. */
    if (!manager.save_state(&error))
        return;
    // The first saved text is the reference, not the input, which may spell the same state
    // differently. A second manager, with nothing carried over in memory, has to load that text
    // and save it unchanged.
    const std::string saved = file_text(mods.path() / "state.toml");
    ModPackageManager again(mods.path());
    again.scan(&error);
    // abort is what makes the fuzzer report the input: a file the manager has just written must
    // load and save again.
    if (!again.load_state(&error) || !again.save_state(&error))
        std::abort();
    if (file_text(mods.path() / "state.toml") != saved)
        std::abort();
}

} // namespace mods_fuzz

// The three functions from here on give the header's global names to the work done inside the
// namespace.
void mods_fuzz_zip_input(const uint8_t* data, std::size_t size)
{
    mods_fuzz::zip_input(data, size);
}

void mods_fuzz_manifest_input(const uint8_t* data, std::size_t size)
{
    mods_fuzz::manifest_input(data, size);
}

void mods_fuzz_state_toml_input(const uint8_t* data, std::size_t size)
{
    mods_fuzz::state_toml_input(data, size);
}
