/* derived_disc.cpp: the derived disc of a plan: a complete image built
** once from the stock image with the package's VCDIFF delta by an outside
** xdelta3 decoder, checked by size and digest, and kept in <mods>/cache
** under the plan's fingerprint.
** Map of one build:
**   patch digest -> cache hit (size and digest) -> decoder lookup ->
**   child: RLIMIT_FSIZE, execv(decoder -f -n -d -s source patch temp) ->
**   temp size and digest -> fsync -> rename to <fingerprint>.bin -> fsync of
**   the folder -> cache bound.
** The decoder is trusted only for its exit status and the file it writes;
** the output counts only by its size and digest. It runs without a shell,
** with absolute paths (a relative name starting with "-" would be read as
** an option), and cannot write more than the expected size. */
#include "mods/disc_images.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/safe_file.h"
#include "mods/mod_runtime_state.h"

namespace KorvaneV4 {

namespace fs = std::filesystem;

namespace {

// What the cache keeps after a build: the disc just used and the most
// recently used others, up to these bounds.
constexpr size_t kCacheKeepFiles = 4;
constexpr uint64_t kCacheKeepBytes = 8ull << 30;
constexpr auto kStaleTempAge = std::chrono::hours(1);

void set_error(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool regular_file_of_size(const fs::path &path, uint64_t size_bytes)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == size_bytes && !ec;
}

void remove_quietly(const fs::path &path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// The decoder's file onto the disk before it takes its cache name: a crash
// must not leave a cached disc of the right name with its data missing.
bool sync_written_file(const fs::path &path)
{
    const int fd = safe_file_open_read(path.c_str(), SAFE_FILE_NO_CAP, SAFE_FILE_NO_FOLLOW, nullptr, nullptr, 0);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The environment's decoder, else the one beside the executable, else
// Debian's; never a search of PATH.
fs::path decoder_path(const fs::path &mods_root)
{
    const char *configured = std::getenv("KORVANE_XDELTA3");
    if (configured && *configured)
        return configured;
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec))
        return beside;
    const fs::path system("/usr/bin/xdelta3");
    return fs::is_regular_file(system, ec) ? system : beside;
}

enum class DecodeResult { done, not_started, failed };

DecodeResult run_decoder(const fs::path &decoder, const fs::path &source, const fs::path &patch,
                         const fs::path &output, uint64_t output_bytes)
{
    // Everything the child needs is built before fork: the child only sets
    // its file-size limit and replaces itself.
    const std::string arguments[] = {decoder.string(), "-f", "-n", "-d", "-s",
                                     source.string(),  patch.string(), output.string()};
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(output_bytes);
    limit.rlim_max = static_cast<rlim_t>(output_bytes);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return DecodeResult::not_started;
    if (child == 0) {
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return DecodeResult::failed;
    return DecodeResult::done;
}

bool is_cache_image_name(const std::string &name)
{
    if (name.size() != 68 || name.compare(64, 4, ".bin") != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + 64,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Keeps `used` and the most recently used other cached discs within the
// bounds; removes older cached discs and temporary files older than an
// hour (a build killed on the way). Names of any other form stay.
void bound_cache(const fs::path &cache, const fs::path &used)
{
    struct Cached {
        fs::path path;
        fs::file_time_type written;
        uint64_t size_bytes;
    };
    std::vector<Cached> others;
    std::vector<fs::path> stale;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        std::error_code item_ec;
        if (!it->is_regular_file(item_ec) || item_ec || path == used)
            continue;
        const fs::file_time_type written = it->last_write_time(item_ec);
        if (item_ec)
            continue;
        if (is_cache_image_name(name)) {
            const uint64_t size_bytes = it->file_size(item_ec);
            if (!item_ec)
                others.push_back({path, written, size_bytes});
        } else if (name.find(".tmp.") != std::string::npos && now - written > kStaleTempAge) {
            stale.push_back(path);
        }
    }
    std::sort(others.begin(), others.end(),
              [](const Cached &a, const Cached &b) { return a.written > b.written; });
    std::error_code size_ec;
    uint64_t kept_bytes = fs::file_size(used, size_ec);
    size_t kept_files = 1;
    bool keeping = true;
    for (const Cached &other : others) {
        keeping = keeping && kept_files < kCacheKeepFiles && kept_bytes + other.size_bytes <= kCacheKeepBytes;
        if (keeping) {
            kept_files++;
            kept_bytes += other.size_bytes;
        } else {
            stale.push_back(other.path);
        }
    }
    for (const fs::path &path : stale) {
        std::error_code remove_ec;
        if (fs::remove(path, remove_ec))
            std::printf("korvane: removed old derived-disc cache file %s\n", path.c_str());
    }
}

// A cache hit counts as a use: the newest files are the ones the bound keeps.
void note_cache_use(const fs::path &path)
{
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

}  // namespace

bool materialize_derived_disc(const RuntimeMods &runtime, const ModResolution &plan, fs::path &output,
                              std::string *error)
{
    output.clear();
    if (plan.derived_discs.empty())
        return true;
    const ModResolution::DerivedDisc &disc = plan.derived_discs.front();

    std::string digest;
    if (!sha256_plain_file(disc.patch, digest, nullptr) || digest != disc.patch_sha256) {
        set_error(error, disc.package_id + ": derived-disc patch checksum failed");
        return false;
    }

    const fs::path cache = runtime.manager.root / "cache";
    const fs::path cached = cache / (plan.fingerprint + ".bin");
    // The size alone would trust any file of that length: a damaged or
    // foreign one is built again, never booted.
    if (regular_file_of_size(cached, disc.output_size) && sha256_plain_file(cached, digest, nullptr) &&
        digest == disc.output_sha256) {
        note_cache_use(cached);
        output = cached;
        return true;
    }

    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) {
        set_error(error, "cannot create derived-disc cache: " + ec.message());
        return false;
    }
    const fs::path decoder = decoder_path(runtime.manager.root);
    if (!fs::is_regular_file(decoder, ec)) {
        set_error(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
        return false;
    }
    const fs::path source = raw_image_path(runtime.disc_path, error);
    if (source.empty())
        return false;

    const fs::path temp = cache / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
    remove_quietly(temp);
    std::printf("korvane: building derived disc for %s...\n", disc.package_id.c_str());
    const DecodeResult decoded = run_decoder(fs::absolute(decoder, ec), fs::absolute(source, ec),
                                             fs::absolute(disc.patch, ec), fs::absolute(temp, ec), disc.output_size);
    if (decoded != DecodeResult::done) {
        remove_quietly(temp);
        set_error(error, decoded == DecodeResult::not_started ? "cannot start trusted xdelta3 decoder"
                                                               : "trusted xdelta3 decoder failed");
        return false;
    }
    if (!regular_file_of_size(temp, disc.output_size)) {
        remove_quietly(temp);
        set_error(error, disc.package_id + ": derived disc has the wrong output size");
        return false;
    }
    if (!sha256_plain_file(temp, digest, nullptr) || digest != disc.output_sha256) {
        remove_quietly(temp);
        set_error(error, disc.package_id + ": derived disc checksum failed");
        return false;
    }
    if (!sync_written_file(temp)) {
        const std::string reason = std::strerror(errno);
        remove_quietly(temp);
        set_error(error, "cannot publish derived-disc cache: " + reason);
        return false;
    }
    if (::rename(temp.c_str(), cached.c_str()) != 0) {
        remove_quietly(cached);
        if (::rename(temp.c_str(), cached.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            remove_quietly(temp);
            set_error(error, "cannot publish derived-disc cache: " + reason);
            return false;
        }
    }
    (void)safe_file_sync_dir(cache.c_str());
    std::printf("korvane: cached derived disc %s\n", cached.c_str());
    output = cached;
    bound_cache(cache, cached);
    return true;
}

}  // namespace KorvaneV4
