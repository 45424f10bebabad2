// x_display.h: a virtual X server for window and renderer tests.
// A test that needs a display calls korvane_test_x_display() first. When
// DISPLAY already names a server that answers, that one is used; otherwise
// one Xvfb (1920x1080, 24-bit) is started for the whole test process on a
// display number Xvfb picks itself, DISPLAY is set, and the server is
// stopped when the process exits. Child processes started by the test
// inherit DISPLAY, so the program under test draws into the same server.
#ifndef KORVANE_TESTS_COMMON_X_DISPLAY_H
#define KORVANE_TESTS_COMMON_X_DISPLAY_H

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane_test_x {

inline bool server_answers(const char *display)
{
    if (display == nullptr || display[0] != ':')
        return false;
    int number = std::atoi(display + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

inline pid_t &server_pid()
{
    static pid_t pid = 0;
    return pid;
}

inline void stop_server()
{
    pid_t pid = server_pid();
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        server_pid() = 0;
    }
}

}  // namespace korvane_test_x

// Returns the display name in use, or "" when no server could be had
// (the caller fails its test with that message).
inline std::string korvane_test_x_display()
{
    static std::string name;
    if (!name.empty())
        return name;
    const char *env = std::getenv("DISPLAY");
    if (korvane_test_x::server_answers(env)) {
        name = env;
        return name;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return "";
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "";
    }
    if (pid == 0) {
        ::close(fds[0]);
        char fd_text[16];
        std::snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1920x1080x24",
                 "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    size_t used = 0;
    while (used + 1 < sizeof buf) {
        ssize_t n = ::read(fds[0], buf + used, 1);
        if (n <= 0 || buf[used] == '\n')
            break;
        used++;
    }
    ::close(fds[0]);
    buf[used] = 0;
    if (used == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return "";
    }
    korvane_test_x::server_pid() = pid;
    std::atexit(korvane_test_x::stop_server);
    name = std::string(":") + buf;
    ::setenv("DISPLAY", name.c_str(), 1);
    return name;
}

#endif
