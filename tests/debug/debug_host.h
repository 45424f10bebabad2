// debug_host.h: the debug test host (debug_host_program.cpp) as a child
// process in a temporary folder of its own: its port, its control commands
// on standard input, and how it ended.
#ifndef KORVANE_TESTS_DEBUG_DEBUG_HOST_H
#define KORVANE_TESTS_DEBUG_DEBUG_HOST_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class DebugHost {
public:
    DebugHost() = default;
    ~DebugHost();
    DebugHost(const DebugHost &) = delete;
    DebugHost &operator=(const DebugHost &) = delete;

    // Starts the host with extra environment entries ("NAME=value") and
    // waits for its port; false when it did not come up within 30 s.
    bool start(const std::vector<std::string> &env = {});
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends a control command and returns the host's answer line ("" when
    // none came within 10 s).
    std::string control(const std::string &command);

    // Closes the host's input (it shuts down and exits) and waits up to
    // limit_ms; returns the wait status, or -1 when it did not end.
    int finish(int limit_ms = 20000);
    // Waits up to limit_ms for the host to end by itself; the wait status or -1.
    int wait_exit(int limit_ms);
    // Lines the host printed that were not control answers.
    const std::vector<std::string> &output() const { return output_; }

private:
    std::string read_line(int limit_ms);

    pid_t pid_ = -1;
    int in_ = -1;   // the host's standard input
    int out_ = -1;  // its standard output
    int port_ = 0;
    int status_ = -1;
    std::string buffered_;
    std::vector<std::string> output_;
    std::filesystem::path dir_;
};

#endif
