/* overlay_worker.cpp: the overlay worker thread and its compile command.
** Owns: nothing after it returns; everything it sets up lives in the overlay
** services (dispatch/overlay_services).
** Capture locations may come from .korvane.env/.env files found by walking
** up from the executable; a file is used only when it and its folder are
** private to this user (or root), so a file planted in a shared folder cannot
** redirect where capture evidence is written.
*/
#include "frontend/overlay_worker.h"

#include "config/atomic_file.h"
#include "core/game_id.h"
#include "dispatch/guest_interface.h"
#include "dispatch/overlay_services.h"
#include "frontend/runtime_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The executable's own folder is the first of the eight, so the walk reaches at most seven
// parents.
constexpr int kEnvWalkMaxDirs = 8;
/* Far above any real env file; a larger one (or a FIFO) is passed over. */
constexpr uint64_t kEnvFileMaxBytes = 1u << 20;

// The base has to match where the values came from: the project root for environment variables,
// the file's own folder for values read from a file. captures names the capture file itself, root
// a folder that holds one subfolder per game.
struct CaptureEnv {
    std::string captures;
    std::string root;
    fs::path base; /* folder relative values hang from */
};

std::string env_text(const char *name)
{
    // An unset variable and an empty one look the same to the callers.
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool env_switch_on(const char *name)
{
    const char *v = std::getenv(name);
    // Only the first character is tested: unset, empty, "0" and "01" are off, while "1", "no" and
    // "off" are on.
    return v && *v && *v != '0';
}

std::string trim(const std::string &s)
{
    const char *ws = " \t\r\n\f\v";
    const size_t a = s.find_first_not_of(ws);
    // Text that is all whitespace ends here, so the search from the end below always finds a
    // character.
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

/* The file's capture keys into env; relative values hang from its folder. */
bool read_env_file(const fs::path &file, CaptureEnv &env)
{
    // The base moves to this folder only if the file really set a key; otherwise the search goes
    // on with env unchanged.
    if (!overlay_worker_read_env_file(file, env.captures, env.root))
        return false;
    env.base = file.parent_path();
    return true;
}

void read_env_files(const fs::path &project_root, const fs::path &exe_dir, CaptureEnv &env)
{
    // The first file that sets a key ends the search, and files are not merged. The project root
    // comes first, with .korvane.env ahead of .env; the walk up from the executable looks at
    // .korvane.env only.
    if (!project_root.empty())
        for (const char *name : {".korvane.env", ".env"})
            if (read_env_file(project_root / name, env))
                return;
    std::error_code ec;
    // A relative folder would run out of parents too early, so the walk starts from an absolute
    // path.
    fs::path dir = fs::absolute(exe_dir, ec);
    if (ec)
        return;
    for (int i = 0; i < kEnvWalkMaxDirs; i++) {
        if (read_env_file(dir / ".korvane.env", env))
            return;
        // The parent of the filesystem root is the root itself, so the equality test is what stops
        // the walk there.
        if (!dir.has_parent_path() || dir.parent_path() == dir)
            return;
        dir = dir.parent_path();
    }
}

fs::path under(const fs::path &base, const std::string &value)
{
    // With base /srv/game, the value "cap/a.json" becomes /srv/game/cap/a.json, while
    // "/tmp/a.json" is used as it is.
    const fs::path p(value);
    return p.is_absolute() ? p : base / p;
}

/* The game's folder under a capture root: one path component, whatever the
** configured id holds. */
std::string game_id_folder(const std::string &game_id)
{
    // The extra byte holds the terminator of the C string.
    char id[PSX_GAME_ID_PATH_CHARS + 1];
    psx_game_id_path_component(game_id.c_str(), id);
    return id;
}

// Precedence runs from the environment to the files to the fallback, and captures beats root at
// whichever level supplied them. The chosen file's folder is created here; if that fails, the
// fallback is returned instead.
fs::path choose_capture_path(const OverlayWorkerInputs &in, const fs::path &exe_dir, const fs::path &fallback)
{
    CaptureEnv env;
    env.captures = env_text("PSX_OVERLAY_CAPTURES");
    env.root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
    env.base = in.project_root;
    // One variable that is set is enough to skip the files, so values from the environment and
    // from a file never mix.
    if (env.captures.empty() && env.root.empty())
        read_env_files(in.project_root, exe_dir, env);

    fs::path path = fallback;
    if (!env.captures.empty())
        path = under(env.base, env.captures);
    else if (!env.root.empty())
        path = under(env.base, env.root) / game_id_folder(in.game_id) / "overlay_captures.json";

    std::error_code ec;
    // A bare file name has no parent folder, so there is nothing to create and ec stays clear.
    const fs::path folder = path.parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "korvane: cannot create overlay capture store %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return fallback;
    }
    // The path is tidied as text only: "a/../b" becomes "b" without touching the disk or resolving
    // symbolic links.
    return path.lexically_normal();
}

}  // namespace

bool overlay_worker_read_env_file(const fs::path &file, std::string &captures, std::string &root)
{
    if (!path_exists(file) || !path_is_owned_and_private(file))
        return false;
    bool unreadable = false;
    const std::optional<std::string> text = KorvaneV4::read_whole_file(file, unreadable, kEnvFileMaxBytes);
    if (!text)
        return false;
    bool found = false;
    std::istringstream in(*text);
    std::string line;
    // A line such as PSX_OVERLAY_CAPTURES = "a b.json" gives the value a b.json. If a key is
    // repeated, the last line wins. A key with nothing after the equals sign still counts as found
    // and so ends the caller's search.
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Quotes are removed only as a matching pair. The length test keeps a lone quote from
        // counting as both ends; after the removal, spaces inside the quotes are kept.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES")
            captures = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT")
            root = value;
        else
            continue;
        found = true;
    }
    return found;
}

// Only paths are put together here and nothing is checked on disk; overlay_worker_main tests for
// the interpreter before it uses the command.
OverlayToolchain overlay_toolchain_at(const fs::path &exe_dir)
{
    OverlayToolchain t;
    t.folder = exe_dir / "overlay_toolchain";
    t.interpreter = t.folder / "python" / "bin" / "python3";
    t.script = t.folder / "compile_overlays.py";
    t.include_dir = t.folder / "include";
    t.recompiler = t.folder / "korvane-game";
    t.tcc = t.folder / "tcc" / "tcc";
    return t;
}

std::vector<std::string> overlay_compile_command(const std::string &compiler, const OverlayToolchain &t,
                                                 const fs::path &capture_path, const char *game_config_file,
                                                 const fs::path &cache_dir)
{
    // Each element reaches the compiler script as one argument, so paths with spaces need no
    // quoting. The output folder is the cache folder that overlay_worker_main also gives to
    // overlay_loader_init, so the two must stay the same.
    std::vector<std::string> argv = {t.interpreter.string(), t.script.string(),
                                     "--captures", capture_path.string(),
                                     "--game-toml", game_config_file ? game_config_file : "game.toml",
                                     "--recompiler", t.recompiler.string(),
                                     "--runtime-include", t.include_dir.string(),
                                     "--project-root", t.folder.string(),
                                     "--out-dir", cache_dir.string()};
    if (g_psx_cps_mode)
        argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(compiler);
    if (compiler == "tcc") {
        argv.push_back("--tcc");
        argv.push_back(t.tcc.string());
    }
    return argv;
}

// The words are gathered in a local vector and moved out only on success, so after false the
// caller's vector still holds its old contents.
bool split_command_words(const std::string &text, std::vector<std::string> &words)
{
    std::vector<std::string> out;
    std::string word;
    // This flag, not the word's length, decides whether a word exists, so '' or "" yields an empty
    // argument while a run of blanks yields none.
    bool in_word = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word)
                out.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            // Everything up to the next single quote is literal, including backslashes. The index
            // then lands on the closing quote and the word stays open, so x'a b'y gives the one
            // word xa by.
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            word.append(text, i + 1, end - i - 1);
            i = end;
            in_word = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; j++) {
                // Inside double quotes a backslash is dropped only before a double quote, a
                // backslash, a dollar sign or a backtick. In front of another character, as in
                // "a\nb", both characters are kept.
                if (text[j] == '\\' && j + 1 < text.size() && std::strchr("\"\\$`", text[j + 1]))
                    j++;
                word += text[j];
            }
            if (j >= text.size())
                return false;
            i = j;
            in_word = true;
        } else if (c == '\\') {
            if (i + 1 >= text.size())
                return false;
            word += text[++i];
            in_word = true;
        } else {
            word += c;
            in_word = true;
        }
    }
    // The last word usually has no blank after it, so it is added here.
    if (in_word)
        out.push_back(word);
    words = std::move(out);
    return true;
}

// The steps run in order: capture path and history, then the loader, then the backend tier, then
// the compile command, and last the code provider. An exception thrown here travels through the
// holder to overlay_worker_join.
void overlay_worker_main(const OverlayWorkerInputs &in)
{
    const fs::path exe_dir = exe_dir_from_argv(in.argv0);
    // Without a state folder the cache sits beside the executable.
    const fs::path cache_dir = (in.state_dir.empty() ? exe_dir : in.state_dir) / "cache";
    const fs::path default_capture = exe_dir / "overlay_captures.json";

    fs::path capture = choose_capture_path(in, exe_dir, default_capture);
    // A path the capture service refuses is replaced by the default beside the executable; if that
    // is refused too, the worker gives up with an exception.
    if (!overlay_capture_set_path(capture.c_str())) {
        capture = default_capture;
        if (!overlay_capture_set_path(capture.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("korvane: additive overlay capture store = %s (+ .d history)\n", capture.c_str());

    std::string persist;
    // History files need both the switch and a folder name. If the folder cannot be created,
    // persist stays empty and the history is configured with a null folder.
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path folder = in.project_root / in.capture_persist_dir;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            std::fprintf(stderr, "korvane: cannot create overlay capture history %s: %s\n", folder.c_str(),
                         ec.message().c_str());
        else
            persist = folder.string();
    }
    overlay_capture_configure_history(in.capture_history, persist.empty() ? nullptr : persist.c_str(),
                                      in.game_id.c_str());

    overlay_loader_init(cache_dir.c_str(), in.game_id.c_str(), in.codegen_hash);
    for (uint32_t address : in.native_block)
        overlay_loader_native_block_add(address);
    if (!in.native_block.empty())
        std::printf("korvane: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");
    // Automatic capture starts off and is turned on only after autocompile has accepted a command,
    // so the paths below that end without one leave it off.
    overlay_autocapture_set_enabled(0);

    const OverlayToolchain toolchain = overlay_toolchain_at(exe_dir);
    const bool toolchain_present = path_exists(toolchain.interpreter);
    // The compiler is looked for only when a gcc command or the bundled toolchain could make use
    // of it.
    const bool gcc_available =
        (in.has_gcc_command || toolchain_present) ? autocompile_toolchain_available() != 0 : false;
    const char *request = in.backend_request.empty() ? nullptr : in.backend_request.c_str();
    const int tier = overlay_backend_resolve(request, gcc_available);

    // A configured command is text, split into arguments without a shell;
    // the bundled toolchain's is an argument vector from the start.
    std::vector<std::string> command;
    std::string text;
    bool has_text = false;
    const char *folder = toolchain.folder.c_str();
    // In both tiers a configured command comes before the bundled toolchain. With neither, command
    // stays empty and autocompile is not set up unless the environment supplies a command.
    if (tier == OVERLAY_TIER_TCC) {
        if (in.has_tcc_command) {
            text = in.tcc_command;
            has_text = true;
        } else if (toolchain_present) {
            command = overlay_compile_command("tcc", toolchain, capture, in.game_config_file, cache_dir);
            std::printf("korvane: tcc tier using bundled toolchain (%s)\n", folder);
        } else {
            std::printf("korvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        folder);
        }
    } else {
        if (in.has_gcc_command) {
            text = in.gcc_command;
            has_text = true;
        } else if (toolchain_present) {
            command = overlay_compile_command("gcc", toolchain, capture, in.game_config_file, cache_dir);
            std::printf("korvane: gcc tier using bundled toolchain (%s) with gcc from PATH\n", folder);
        }
    }

    // This replaces the command of whichever tier was chosen, and also works where the tier had
    // none. The tier itself does not change.
    const std::string env_command = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
    if (!env_command.empty()) {
        text = env_command;
        has_text = true;
        std::printf("korvane: overlay autocompile command overridden by environment\n");
    }
    if (has_text && !split_command_words(text, command)) {
        // A failed split leaves command untouched, and it may still hold the bundled toolchain's
        // arguments. Clearing it keeps those from running in place of the command that was asked
        // for.
        command.clear();
        std::fprintf(stderr, "korvane: overlay autocompile command has an unclosed quote or a trailing backslash; "
                             "autocompile stays off\n");
    }
    // The off switch wins over a usable command. Text made only of blanks splits into no words and
    // also leaves autocompile off.
    if (env_switch_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("korvane: overlay autocompile disabled by environment\n");
    } else if (!command.empty()) {
        autocompile_set_cache_paths(cache_dir.c_str(), capture.c_str());
        const std::string cwd_env = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
        const std::string cwd = cwd_env.empty() ? in.project_root.string() : cwd_env;
        std::vector<const char *> argv;
        // These pointers refer to the strings in command, so command must not change until
        // autocompile_configure has returned.
        for (const std::string &arg : command)
            argv.push_back(arg.c_str());
        if (autocompile_configure(argv.data(), static_cast<int>(argv.size()), cwd.c_str())) {
            overlay_autocapture_set_enabled(1);
            std::printf("korvane: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                        overlay_backend_name(tier), cache_dir.c_str(), capture.c_str());
        } else {
            std::fprintf(stderr, "korvane: overlay autocompile command has more than %d arguments or %u bytes; "
                                 "autocompile stays off\n",
                         AUTOCOMPILE_COMMAND_MAX_ARGS, AUTOCOMPILE_COMMAND_MAX_BYTES);
        }
    }
    // This runs whether or not autocompile was set up, with the same request and compiler result
    // that chose the tier above.
    code_provider_init(request, gcc_available);
}

// The thread writes to holder by reference, so holder must outlive the thread and must not be read
// before overlay_worker_join has joined it.
std::thread overlay_worker_start(const OverlayWorkerInputs &inputs, std::exception_ptr &holder)
{
    holder = nullptr;
    // The inputs are copied: start-up passes a temporary.
    return std::thread([inputs, &holder] {
        try {
            overlay_worker_main(inputs);
        } catch (...) {
            // An exception that left the thread function would end the process through
            // std::terminate, so it is stored for the joining thread.
            holder = std::current_exception();
        }
    });
}

int overlay_worker_join(std::thread &worker, std::exception_ptr &holder)
{
    // A thread that was never started or is already joined is not joinable, and calling join on it
    // would throw. The join also makes the worker's write to holder visible here.
    if (worker.joinable())
        worker.join();
    if (!holder)
        return 0;
    try {
        // Rethrowing is how the stored exception's type and message are recovered; one not derived
        // from std::exception is reported as unknown.
        std::rethrow_exception(holder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvane: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "korvane: overlay cache init failed: %s\n", "unknown error");
    }
    // Clearing the holder means a failure is reported once: a second call finds it empty and
    // returns 0.
    holder = nullptr;
    return 1;
}
