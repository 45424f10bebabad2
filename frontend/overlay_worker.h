/* overlay_worker.h: the start-up thread that prepares overlay capture and
** the native overlay loader while the launcher window is open: where capture
** evidence is stored, the loader's cache, the native block list, the compiler
** tier and the compile command handed to the autocompile service as an
** argument vector (the service, in this system, never runs it). */
#ifndef KORVANE_FRONTEND_OVERLAY_WORKER_H
#define KORVANE_FRONTEND_OVERLAY_WORKER_H

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

/* Prepared by start-up and left untouched until the worker is joined. */
struct OverlayWorkerInputs {
    const char *argv0 = nullptr;
    std::filesystem::path project_root;
    std::filesystem::path state_dir; /* writable-state folder; the cache is its "cache" folder */
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir; /* project-relative */
    uint32_t codegen_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend_request; /* "gcc", "tcc", "auto", "auto-no-gcc" or empty */
    const char *game_config_file = nullptr;
    std::string gcc_command;
    bool has_gcc_command = false;
    std::string tcc_command;
    bool has_tcc_command = false;
};

/* The folders a compile command names, all from the executable directory. */
struct OverlayToolchain {
    std::filesystem::path folder;       /* overlay_toolchain */
    std::filesystem::path interpreter;  /* python/bin/python3 */
    std::filesystem::path script;       /* compile_overlays.py */
    std::filesystem::path include_dir;  /* include */
    std::filesystem::path recompiler;   /* korvane-game */
    std::filesystem::path tcc;          /* tcc/tcc */
};

OverlayToolchain overlay_toolchain_at(const std::filesystem::path &exe_dir);

/* The two capture keys of one .korvane.env or .env file, each into its
** text when the file sets it (a later line wins): KEY=value lines, blanks
** trimmed, one pair of matching quotes around a value taken off, "#"
** lines and other keys skipped. True when the file set either. A file that
** is missing, not this user's (or root's) and private, not a regular file
** or over 1 MiB sets nothing. */
bool overlay_worker_read_env_file(const std::filesystem::path &file, std::string &captures, std::string &root);

/* The default compile command of the "gcc" or "tcc" tier, as the argument
** vector a compile run starts directly (no shell ever reads it). */
std::vector<std::string> overlay_compile_command(const std::string &compiler, const OverlayToolchain &toolchain,
                                                 const std::filesystem::path &capture_path,
                                                 const char *game_config_file,
                                                 const std::filesystem::path &cache_dir);

/* A configured command text split into arguments the way a POSIX shell splits
** words, and nothing more: blanks separate; '...' keeps its text as it is;
** "..." keeps it but for \ before ", \, $ or `; \ outside quotes keeps the
** next character. No expansion, substitution, redirection or second command
** exists: "$(rm -rf ~)" is two plain arguments. False (words untouched) for
** an unterminated quote or a trailing \. */
bool split_command_words(const std::string &text, std::vector<std::string> &words);

/* The thread body. Throws std::runtime_error when no capture path is usable. */
void overlay_worker_main(const OverlayWorkerInputs &inputs);

/* Runs overlay_worker_main on its own thread; an exception that escapes it is
** stored in `holder`. */
std::thread overlay_worker_start(const OverlayWorkerInputs &inputs, std::exception_ptr &holder);

/* Joins the worker; with an exception in the holder prints "korvane: overlay
** cache init failed: ..." and returns the exit code 1, else 0. */
int overlay_worker_join(std::thread &worker, std::exception_ptr &holder);

#endif
