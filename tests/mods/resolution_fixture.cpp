/*
 * Builds the packages, patches, overlays and writes that the resolver tests feed in, and turns the
 * resulting plan into comparable text. A test usually takes a package from playable(), extends it
 * with the patch helpers, stores it with put() and calls resolve(). Since put() copies the
 * package, changes made to the local one afterwards don't reach the manager until it is put again.
 * dense_write() skips packages altogether and yields a finished write for tests that call the
 * cross-package checks or a built-in resolver.
 */
#include "resolution_fixture.h"

#include <fstream>

#include "store_fixture.h"

using namespace KorvaneV4;

namespace resolution_fixture {

ModPackage playable(const std::string &id, const std::string &version)
{
    ModPackage package = store_fixture::feature_package(id, version);
    package.targets.push_back({"*", "", ""});
    store_fixture::add_feature(package, "main", "Main", true);
    return package;
}

ModPatch &add_dense_patch(ModPackage &package, ModPatchTarget target, uint64_t address, std::vector<uint8_t> expected,
                          std::vector<uint8_t> replacement, const std::string &feature)
{
    ModPatch patch;
    patch.feature = feature;
    patch.target = target;
    patch.address = address;
    patch.expected = std::move(expected);
    patch.replacement = std::move(replacement);
    // The count before the push serves as the order, so patches get 0, 1, 2 as they are added.
    patch.order = static_cast<int64_t>(package.patches.size());
    package.patches.push_back(patch);
    // The reference points into the package's vector, so it holds only until another patch is
    // added.
    return package.patches.back();
}

ModPatch &add_option_patch(ModPackage &package, uint64_t address, std::vector<uint8_t> expected,
                           const std::string &option, ModValueEncoding encoding, uint64_t offset)
{
    // The replacement stays empty because the option supplies the new bytes. The fields below are
    // set on the patch already stored in the package.
    ModPatch &patch = add_dense_patch(package, ModPatchTarget::main_exe, address, std::move(expected), {});
    patch.replace_from_option = option;
    patch.replace_from_encoding = encoding;
    patch.replace_from_offset = offset;
    return patch;
}

ModOverlay kv_overlay(const std::filesystem::path &folder)
{
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller can read it. Its two bytes must stay in step with the size and
        // digest below.
        std::ofstream(folder / "ov.bin", std::ios::binary) << "KV";
    }
    ModOverlay overlay;
    overlay.feature = "main";
    overlay.target = ModPatchTarget::disc_user;
    overlay.path = folder / "ov.bin";
    overlay.sha256 = kKvSha256;
    overlay.size = 2;
    return overlay;
}

void put(ModPackageManager &manager, const ModPackage &package)
{
    // Putting the same id and version again replaces the earlier copy; another version is kept
    // beside it.
    manager.packages[package.id][package.version] = package;
}

ModResolution resolve(const ModPackageManager &manager, const std::string &disc)
{
    return manager.resolve("GAME", "", disc);
}

std::string errors_of(const ModResolution &plan)
{
    std::string text;
    for (const std::string &error : plan.errors)
        text += (text.empty() ? "" : "\n") + error;
    return text;
}

ModResolution::Write dense_write(const std::string &package, ModPatchTarget target, uint64_t address,
                                 std::vector<uint8_t> expected, std::vector<uint8_t> replacement)
{
    ModResolution::Write write;
    write.target = target;
    write.address = address;
    write.expected = std::move(expected);
    write.replacement = std::move(replacement);
    write.package_id = package;
    write.feature_id = "main";
    return write;
}

}  // namespace resolution_fixture
