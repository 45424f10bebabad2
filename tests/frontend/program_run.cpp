/* program_run.cpp: one child process per run, through fork and exec. */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

// Builds a synthetic ROM image and runs a program in a throwaway folder. The constructor makes the
// folder and links the program into it, write() adds input files, and run() forks a child there.
// The child's output travels through two files in that folder, which the parent reads back and
// deletes once the child is gone. The destructor removes the folder, so paths into it must not
// outlive the object.
std::string test_bios_rom_image()
{
    std::string rom(0x80000, '\0');
    for (uint32_t i = 0; i < rom.size(); i += 4) {
        // Unsigned arithmetic wraps at 32 bits, so the pattern is fixed. At offset 4 the product
        // wraps to 0x78DDE6C4 and w is 0x2C9FE6C4, stored low byte first as C4 E6 9F 2C.
        const uint32_t w = 0x54420000u ^ (i * 2654435761u);
        for (int b = 0; b < 4; ++b)
            rom[i + static_cast<uint32_t>(b)] = static_cast<char>(w >> (8 * b));
    }
    return rom;
}

ProgramFolder::ProgramFolder(const std::string &program)
{
    std::string tmpl = (fs::temp_directory_path() / "korvane_run_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        return;
    dir_ = tmpl;
    name_ = fs::path(program).filename().string();
    // A symlink's target resolves from the link's own folder, so program has to be an absolute
    // path.
    fs::create_symlink(program, dir_ / name_);
}

ProgramFolder::~ProgramFolder()
{
    std::error_code ec;
    // dir_ is empty when mkdtemp failed, and then there is nothing to remove.
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

fs::path ProgramFolder::write(const std::string &relative, const std::string &text) const
{
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ProgramFolder::read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramResult ProgramFolder::run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                 int limit_ms) const
{
    ProgramResult result;
    const fs::path out = dir_ / ".run_out", err = dir_ / ".run_err";
    std::vector<std::string> argv_text = {"./" + name_};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + dir_.string()};
    // The sanitizer settings, and the X authority file of a server started
    // with access control (xvfb-run's), go on to the child.
    for (const char *keep : {"ASAN_OPTIONS", "XAUTHORITY"})
        if (const char *value = std::getenv(keep))
            env_text.push_back(std::string(keep) + "=" + value);
    // A caller's entry replaces the default of the same name.
    for (const std::string &entry : env) {
        // The name keeps its '=', so an entry for HOME= cannot replace one whose name merely
        // starts with HOME.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env_text, [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
        env_text.push_back(entry);
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv, envp;
        for (auto &a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Files instead of pipes: the child can write any amount without blocking on a parent that
        // only waits.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0)
            ::_exit(127);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    if (pid > 0 && limit_ms <= 0) {
        ended = ::waitpid(pid, &status, 0) == pid;
    } else if (pid > 0) {
        // Polls, then sleeps 10 ms: a limit of 25 polls at 0, 10 and 20, so the kill comes after
        // about 30 ms.
        for (int waited = 0; !ended && waited <= limit_ms; waited += 10) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    // A child ended by a signal, killed at the limit or never forked keeps the default exit code
    // of -1.
    if (ended && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.out = read(out);
    result.err = read(err);
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    return result;
}
