// debug_host.cpp: the debug test host as a child process.
#include "debug_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

#ifndef KORVANE_DEBUG_HOST
#error "KORVANE_DEBUG_HOST names the debug test host program"
#endif

// Runs the debug test host as a child joined by two pipes, one feeding its standard input and one
// carrying its standard output. start() forks it and reads lines until the port is announced;
// control() then writes a command and reads on to the next "host: " line. Both go through
// read_line(), which keeps surplus bytes in buffered_ for the next call. finish() ends the host by
// closing its input, and the destructor does so if no status was collected, killing and reaping a
// host that outlasts 20 seconds.
DebugHost::~DebugHost()
{
    if (pid_ > 0 && status_ == -1) {
        if (finish(20000) == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

bool DebugHost::start(const std::vector<std::string> &env)
{
    std::string tmpl = (fs::temp_directory_path() / "korvane_dbghost_XXXXXX").string();
    // mkdtemp replaces the X's in place, so the name is stored only once the folder exists and the
    // destructor has something to remove.
    if (::mkdtemp(tmpl.data()) == nullptr)
        return false;
    dir_ = tmpl;
    int to_host[2], from_host[2];
    // Close-on-exec keeps the host from inheriting the parent's pipe ends. If it held the write
    // end of its own input, closing in_ would never show it end of input. The dup2 copies on 0 and
    // 1 don't carry the flag.
    if (pipe2(to_host, O_CLOEXEC) != 0)
        return false;
    if (pipe2(from_host, O_CLOEXEC) != 0) {
        close(to_host[0]);
        close(to_host[1]);
        return false;
    }
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin"};
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char *v = std::getenv(keep))
            env_text.push_back(std::string(keep) + "=" + v);
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::string program = KORVANE_DEBUG_HOST;

    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char *> envp;
        for (auto &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char *argv[] = {program.data(), nullptr};
        if (dup2(to_host[0], 0) < 0 || dup2(from_host[1], 1) < 0 || chdir(dir_.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(to_host[0]);
    close(from_host[1]);
    // Stored before the fork result is checked, so the destructor closes both ends even when fork
    // failed.
    in_ = to_host[1];
    out_ = from_host[0];
    if (pid_ < 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        const std::string line = read_line(30000);
        if (line.empty())
            return false;
        if (line.rfind("host: port ", 0) == 0) {
            // The prefix is 11 characters, so "host: port 40123" gives 40123.
            port_ = std::atoi(line.c_str() + 11);
            return port_ > 0;
        }
        output_.push_back(line);
    }
    return false;
}

std::string DebugHost::read_line(int limit_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        const size_t lf = buffered_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffered_.substr(0, lf);
            buffered_.erase(0, lf + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || out_ < 0)
            return {};
        pollfd p = {out_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        // A signal only interrupts the wait; the next pass recomputes the time left, so the limit
        // still holds.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return {};
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

std::string DebugHost::control(const std::string &command)
{
    const std::string text = command + "\n";
    if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return {};
    for (;;) {
        const std::string line = read_line(10000);
        if (line.empty() || line.rfind("host: ", 0) == 0)
            return line;
        output_.push_back(line);
    }
}

int DebugHost::wait_exit(int limit_ms)
{
    // A child can be reaped only once, so later calls return the stored status.
    if (status_ != -1)
        return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int DebugHost::finish(int limit_ms)
{
    if (in_ >= 0) {
        close(in_);
        // Marks the input closed, so neither a second call nor the destructor closes a reused
        // descriptor.
        in_ = -1;
    }
    return wait_exit(limit_ms);
}
