/* runtime_paths.cpp: the executable directory, upward searches, sidecar
** path caches and split path arguments.
** Owns: nothing but the texts join_path_argument hands out.
** File-status queries never throw here; a query that fails counts as absent.
*/
#include "frontend/runtime_paths.h"

#include "config/atomic_file.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Finds runtime files by trying candidate places in order and taking the first that exists.
// exe_dir_from_argv gives the base folder for the sidecar caches and for the upward search, and
// path_exists is the test the lookups share; it follows links, so a dangling link counts as
// absent. join_path_argument uses the same test to glue split arguments together.
bool path_exists(const fs::path &path)
{
    std::error_code ec;
    return fs::exists(fs::status(path, ec)) && !ec;
}

fs::path exe_dir_from_argv(const char *argv0)
{
    // An AppImage runs from a temporary mount, so argv0 may point inside it; APPIMAGE names the
    // image file itself and goes first.
    const char *appimage = std::getenv("APPIMAGE");
    std::error_code ec;
    for (const char *named : {appimage, argv0}) {
        if (!named || !*named)
            continue;
        // PATH is not searched: a bare "korvane" becomes <current directory>/korvane, so the
        // result is the current directory.
        fs::path abs = fs::absolute(named, ec);
        if (!ec)
            return abs.parent_path();
    }
    return ".";
}

static bool stat_is_private(const struct stat &st)
{
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0)
        return false;
    // Mode 0644 passes; 0664 fails on the group bit.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool path_is_owned_and_private(const fs::path &path)
{
    struct stat file_st, dir_st;
    if (::stat(path.c_str(), &file_st) != 0 || !stat_is_private(file_st))
        return false;
    // A bare file name has an empty parent, which stat would refuse, so the current directory is
    // checked.
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    return ::stat(folder.c_str(), &dir_st) == 0 && stat_is_private(dir_st);
}

fs::path find_upward(const fs::path &start, const fs::path &relative, UpwardTrust trust)
{
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    if (ec) {
        dir = fs::current_path(ec);
        if (ec)
            return {};
    }
    if (!fs::is_directory(dir, ec))
        dir = dir.parent_path();
    for (;;) {
        const fs::path joined = dir / relative;
        // A hit that fails the ownership test doesn't end the search; the parents are still tried.
        if (path_exists(joined) && (trust == UpwardTrust::Any || path_is_owned_and_private(joined)))
            return dir;
        // The root is its own parent, so without this test the loop would never end there.
        if (!dir.has_parent_path() || dir.parent_path() == dir)
            return {};
        dir = dir.parent_path();
    }
}

fs::path sidecar_cfg_path(const char *argv0, const char *name)
{
    return exe_dir_from_argv(argv0) / (name ? name : "");
}

fs::path resolve_existing_runtime_path(const char *name, const char *argv0)
{
    if (!name || !*name)
        return {};
    const fs::path request(name);
    std::error_code ec;
    fs::path found;
    if (path_exists(request)) {
        found = request;
    } else if (request.has_root_directory()) {
        // Joining a rooted path to a folder yields the same path again, so searching further would
        // be pointless.
        return {};
    } else {
        const fs::path exe_dir = exe_dir_from_argv(argv0);
        if (path_exists(exe_dir / request)) {
            found = exe_dir / request;
        } else {
            const fs::path hit = find_upward(exe_dir, request);
            if (hit.empty())
                return {};
            found = hit / request;
        }
    }
    fs::path abs = fs::absolute(found, ec);
    return ec ? fs::path() : abs;
}

/* A path cache holds a line or a few (one per disc of a multi-disc game). */
static constexpr uint64_t kSidecarMaxBytes = 64u * 1024;

fs::path read_cached_path(const char *argv0, const char *name)
{
    bool unreadable = false;
    std::string error;
    const std::optional<std::string> text =
        KorvaneV4::read_whole_file(sidecar_cfg_path(argv0, name), unreadable, error, kSidecarMaxBytes);
    if (unreadable)
        std::fprintf(stderr, "korvane: %s; the path it keeps is not used\n", error.c_str());
    if (!text)
        return {};
    // Without a newline find gives npos and the whole text is taken; "/a.bin\r\n" loses the "\n"
    // here and the "\r" below.
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return fs::path(line);
}

void write_cached_path(const char *argv0, const char *name, const fs::path &path)
{
    std::string error;
    (void)KorvaneV4::atomic_write_file(sidecar_cfg_path(argv0, name), path.native() + "\n", error);
}

const char *join_path_argument(char **argv, int argc, int &index)
{
    /* Lives as long as the process: callers keep the pointers as argv texts. */
    static std::list<std::string> s_joined_values;

    std::string candidate;
    std::string match;
    int match_end = -1;
    for (int i = index + 1; i < argc; i++) {
        if (i > index + 1)
            candidate += ' ';
        candidate += argv[i];
        // A later match replaces a shorter one: for "/games/My" "Game.cue" both "/games/My" and
        // "/games/My Game.cue" are tried, and the second wins if it exists.
        if (path_exists(candidate)) {
            match = candidate;
            match_end = i;
        }
        if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
            break;
    }
    if (match_end < 0) {
        match = argv[index + 1];
        match_end = index + 1;
    }
    index = match_end;
    // A list never moves its elements, so pointers handed out earlier survive this push_back; a
    // vector could move short strings and their text.
    s_joined_values.push_back(match);
    return s_joined_values.back().c_str();
}
