// store_fixture.cpp: see store_fixture.h.
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "manifest_fixture.h"

namespace store_fixture {

namespace fs = std::filesystem;
using namespace KorvaneV4;

// The tables text lands after the [[target]] table, so bare keys at its start would belong to that
// target; begin it with a table header. The id and version are pasted in unescaped and must not
// hold quotes or backslashes.
std::string package_manifest(const std::string &id, const std::string &version, const std::string &tables)
{
    return "format_version = 6\n"
           "id = \"" + id + "\"\n"
           "version = \"" + version + "\"\n"
           "name = \"" + id + " package\"\n"
           "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables;
}

void put_package(const fs::path &store_folder, const std::string &id, const std::string &version,
                 const std::string &tables)
{
    manifest_fixture::write_file((store_folder / id / version / "manifest.toml").string(),
                                 package_manifest(id, version, tables));
}

// Depth counts from 1 while the iterator counts from 0: for a/1.0.0/manifest.toml, depth 2 yields
// "a/1.0.0". The paths are joined by single spaces.
std::string entries_at_depth(const fs::path &folder, int depth)
{
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code forms keep an absent folder from throwing; an error ends the walk with what
    // was found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it.depth() == depth - 1)
            found.push_back(it->path().lexically_relative(folder).generic_string());
    // Directory order is unspecified, so sorting is what lets a test compare against a fixed
    // string.
    std::sort(found.begin(), found.end());
    std::string joined;
    for (const std::string &path : found)
        joined += (joined.empty() ? "" : " ") + path;
    return joined;
}

ModPackage feature_package(const std::string &id, const std::string &version)
{
    ModPackage package;
    package.format_version = 6;
    package.id = id;
    package.version = version;
    package.name = id;
    return package;
}

ModPackage legacy_package(const std::string &id, const std::string &version)
{
    ModPackage package = feature_package(id, version);
    // The reference points at the stored feature, so the flag set next reaches the package and not
    // a copy.
    ModFeature &legacy = add_feature(package, "legacy", id);
    legacy.legacy = true;
    return package;
}

// Set further fields through the returned reference before adding another feature, since growing
// the container can move its elements.
ModFeature &add_feature(ModPackage &package, const std::string &id, const std::string &name, bool default_enabled)
{
    ModFeature feature;
    feature.id = id;
    feature.name = name;
    feature.default_enabled = default_enabled;
    package.features.push_back(feature);
    return package.features.back();
}

// The default is text even for an integer, and nothing here checks that it lies between min and
// max or that the feature exists.
ModOption &add_integer_option(ModPackage &package, const std::string &feature, const std::string &id,
                              const std::string &label, const std::string &default_value, int64_t min, int64_t max)
{
    ModOption option;
    option.feature = feature;
    option.id = id;
    option.label = label;
    option.type = ModOptionType::integer;
    option.default_value = default_value;
    option.min = min;
    option.max = max;
    package.options.push_back(option);
    return package.options.back();
}

void add_requirement(ModPackage &package, const std::string &feature, const std::string &required,
                     const std::string &option, const std::string &value)
{
    ModConstraint constraint;
    constraint.feature = feature;
    constraint.kind = ModConstraintKind::requires_feature;
    constraint.requires_feature = required;
    constraint.requires_option = option;
    constraint.requires_value = value;
    package.constraints.push_back(constraint);
}

// The limit needs its own process because a lowered hard limit would stay in force for the tests
// that follow. Test failures recorded inside body are lost with the child, so body must report
// through its text.
std::string in_child_with_file_limit(uint64_t file_size_limit_bytes, const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The default action of SIGXFSZ kills the process; ignored, the write returns an error
        // that body can observe.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {file_size_limit_bytes, file_size_limit_bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string text = body();
        // The file size limit does not apply to pipes, so the result gets through even with a
        // limit of 0.
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        // Skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    // Wait only after draining the pipe: a child with more text than the pipe holds blocks in
    // write until the parent reads.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

}  // namespace store_fixture
