/*
 * Builds small TOML manifests as text, writes them to one fixed relative path and runs the
 * manifest reader on them. The text builders have no side effects; read_accepted and refusal_of
 * replace the file on disk with their text, so no manifest carries over between calls. Both report
 * through gtest's non-fatal checks, so a failure is recorded and the caller still gets a value
 * back.
 */
#include "manifest_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mods/mod_package_manager.h"

namespace manifest_fixture {

namespace fs = std::filesystem;

std::string manifest(int format_version, const std::string &top, const std::string &tables,
                     const std::string &target_keys)
{
    // TOML gives a key to the last table opened, so `top` must precede the [[target]] header and
    // `target_keys` must follow it directly.
    return "format_version = " + std::to_string(format_version) +
           "\n"
           "id = \"pkg\"\n"
           "version = \"1.0.0\"\n"
           "name = \"Package\"\n" +
           top +
           "\n[[target]]\n"
           "game_id = \"SLUS-00001\"\n" +
           target_keys + tables;
}

std::string feature_manifest(int format_version, const std::string &top, const std::string &tables,
                             const std::string &target_keys)
{
    return manifest(format_version, top, "[[feature]]\nid = \"f\"\nname = \"F\"\n" + tables, target_keys);
}

void write_file(const std::string &path, const std::string &content)
{
    fs::path where(path);
    if (where.has_parent_path())
        fs::create_directories(where.parent_path());
    std::ofstream out(where, std::ios::binary | std::ios::trunc);
    out << content;
}

void write_manifest(const std::string &text)
{
    write_file(kManifestPath, text);
}

KorvaneV4::ModPackage read_accepted(const std::string &text)
{
    write_manifest(text);
    KorvaneV4::ModPackage package;
    std::string error;
    EXPECT_TRUE(KorvaneV4::ModPackageManager::read_manifest(kManifestPath, package, &error)) << error;
    return package;
}

std::string refusal_of(const std::string &text)
{
    write_manifest(text);
    // The name is set beforehand so that a refused read which still changed it would show.
    KorvaneV4::ModPackage package;
    package.name = "untouched";
    std::string error;
    EXPECT_FALSE(KorvaneV4::ModPackageManager::read_manifest(kManifestPath, package, &error));
    EXPECT_EQ(package.name, "untouched");
    const std::string prefix = std::string(kManifestPath) + ": ";
    // compare() copes with a message shorter than the prefix: it counts as different, which keeps
    // the substr() below in range.
    if (error.compare(0, prefix.size(), prefix) != 0) {
        ADD_FAILURE() << "no path prefix: " << error;
        return error;
    }
    return error.substr(prefix.size());
}

void expect_refusals(const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(refusal_of(c.text), c.message);
    }
}

std::string sha256sum_of(const std::string &path)
{
    std::string command = "sha256sum '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    char digest[65] = {};
    size_t got = fread(digest, 1, 64, pipe);
    pclose(pipe);
    EXPECT_EQ(got, 64u) << command;
    return std::string(digest, got);
}

}  // namespace manifest_fixture
