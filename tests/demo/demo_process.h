// demo_process.h: korvane-demo started as a child process in a fresh folder
// of its own, with the demo's files given on the command line; its output
// goes to files in that folder. The program itself runs from app/ in that
// folder (a hard link, else a copy, with the game.toml that sits beside the
// build's program, and on request its mods folder), so what it writes beside
// itself (cards, settings, path caches, the saves layout) stays out of the
// build tree. The test ends the
// child itself (by its pid) when it asks for a stop after some time.
#ifndef KORVANE_TESTS_DEMO_DEMO_PROCESS_H
#define KORVANE_TESTS_DEMO_DEMO_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class DemoProcess {
public:
    // `program`: korvane-demo of this build unless another build of the
    // product's main is named.
    explicit DemoProcess(std::filesystem::path program = KORVANE_DEMO_PROGRAM) : program_(std::move(program))
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_demo_XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            dir_ = tmpl;
    }
    ~DemoProcess()
    {
        stop();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    DemoProcess(const DemoProcess &) = delete;
    DemoProcess &operator=(const DemoProcess &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    pid_t pid() const { return pid_; }

    // A scheduling niceness for the child (negative = ahead of other work),
    // for runs measured against real time. Where the system does not allow
    // it the child runs at the usual priority.
    void set_niceness(int niceness) { niceness_ = niceness; }

    // Standard error into stdout.txt too, so the order of lines across the
    // two streams can be read.
    void merge_stderr() { merge_stderr_ = true; }

    // The mods folder beside the build's program (the packages the product
    // ships) is copied beside the test's program too.
    void copy_mods() { copy_mods_ = true; }

    // The folder the program runs from: app/ in dir().
    std::filesystem::path app_dir() const { return dir_ / "app"; }

    // env entries are "NAME=value", added to a small clean environment; an
    // entry replaces a default of its name (PATH /usr/bin:/bin, HOME dir()).
    bool start(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        const std::filesystem::path program = place_program();
        if (program.empty())
            return false;
        std::vector<std::string> argv_text = {program.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "HOME=" + dir_.string()};
        for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "DISPLAY", "XAUTHORITY"})
            if (const char *v = std::getenv(keep))
                env_text.push_back(std::string(keep) + "=" + v);
        for (const std::string &entry : env) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (std::string &have : env_text)
                if (have.compare(0, name.size(), name) == 0) {
                    have = entry;
                    replaced = true;
                }
            if (!replaced)
                env_text.push_back(entry);
        }
        const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char *> argv, envp;
            for (auto &a : argv_text)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto &e : env_text)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = merge_stderr_ ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0)
                ::_exit(127);
            if (niceness_ != 0)
                (void)::setpriority(PRIO_PROCESS, 0, niceness_);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid_ > 0;
    }

    // Waits up to timeout for the child to end; its exit code, or -1 when it
    // is still running (or ended by a signal).
    int wait_exit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = 0;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exit_code_;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exit_code_;
    }

    // SIGTERM to the child, then its exit code. The runtime exits at its
    // next safe point, which a long stretch of guest work without one (the
    // test BIOS's disc boot polls the drive without any) puts off for
    // seconds, more on a loaded host; only a child that has not ended after
    // two minutes is killed.
    int stop()
    {
        if (pid_ <= 0)
            return exit_code_;
        ::kill(pid_, SIGTERM);
        if (wait_exit(std::chrono::seconds(120)) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        return exit_code_;
    }

    std::string read(const std::string &name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string out() const { return read("stdout.txt"); }
    std::string err() const { return read("stderr.txt"); }

private:
    // The program and its game.toml in app_dir(); empty when they cannot be placed.
    std::filesystem::path place_program() const
    {
        namespace fs = std::filesystem;
        const fs::path build_program = program_;
        const fs::path program = app_dir() / build_program.filename();
        std::error_code ec;
        fs::create_directories(app_dir(), ec);
        if (!fs::exists(program)) {
            fs::create_hard_link(build_program, program, ec);
            if (ec)
                fs::copy_file(build_program, program, ec);
        }
        const fs::path game = build_program.parent_path() / "game.toml";
        if (!ec && fs::exists(game) && !fs::exists(app_dir() / "game.toml"))
            fs::copy_file(game, app_dir() / "game.toml", ec);
        const fs::path mods = build_program.parent_path() / "mods";
        if (!ec && copy_mods_ && fs::exists(mods) && !fs::exists(app_dir() / "mods"))
            fs::copy(mods, app_dir() / "mods", fs::copy_options::recursive, ec);
        return ec ? fs::path() : program;
    }

    std::filesystem::path program_;
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int exit_code_ = -1;
    int niceness_ = 0;
    bool merge_stderr_ = false;
    bool copy_mods_ = false;
};

#endif
