/* debug_host_program.cpp: the debug test host: the debug server on a free
** loopback port, polled by the main thread (the emulation thread here) once
** a millisecond, with a CPU context of known register values.
**
** Standard output: "host: port <P>" once the server listens, then one line
** per control command. Standard input, one control command per line:
**   hold     stop polling (a guest stuck between safe points)  -> "host: held"
**   resume   poll again                                         -> "host: resumed"
**   count    the polls that have returned so far                -> "host: polls <n>"
**   stall    the same, and the server's send-stall total, which grows
**            only when a reply's send ends      -> "host: polls <n> stall <ms>"
**   reply_wait [ms]  set the server's reply wait when ms is given,
**            then tell it                                      -> "host: reply wait <ms> ms"
** The writable-state directory is the host's working folder, so files that
** commands write land in its "debug" folder.
** End of input shuts the server down and exits 0; so does the command quit
** through the server. After five minutes the host gives up with status 3.
**
** A test command for replies of any size: the removed run_to_frame, asked
** with a "reply_bytes" key, answers with that many bytes of one JSON string
** in 1 MiB pieces (the real handler answers otherwise). */
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug_client.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern "C" void __real_handle_run_to_frame(int id, const char *line);

extern "C" void __wrap_handle_run_to_frame(int id, const char *line)
{
    const int bytes = json_get_int(line, "reply_bytes", -1);
    if (bytes < 0) {
        __real_handle_run_to_frame(id, line);
        return;
    }
    /* A list of strings, one piece each, so the line feeds fall between tokens. */
    static const std::string piece(1u << 20, 'x');
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"fill\":[", id);
    for (int left = bytes; left > 0; left -= (int)piece.size()) {
        const size_t n = left < (int)piece.size() ? (size_t)left : piece.size();
        const std::string text = "\"" + piece.substr(0, n) + (left > (int)n ? "\"," : "\"");
        debug_server_send_line(text.c_str());
    }
    debug_server_send_line("]}");
}

namespace {

CPUState s_cpu;

void fill_cpu()
{
    for (int r = 0; r < 32; r++)
        s_cpu.gpr[r] = 0x11110000u + (uint32_t)r;
    s_cpu.gpr[0] = 0;
    s_cpu.hi = 0x0000AAAAu;
    s_cpu.lo = 0x0000BBBBu;
    s_cpu.cop0[PSX_COP0_SR] = 0x40000401u;
    s_cpu.cop0[PSX_COP0_CAUSE] = 0x00000400u;
    s_cpu.cop0[PSX_COP0_EPC] = 0x80012340u;
    s_cpu.pc = 0x80010000u;
}

uint64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    fill_cpu();
    debug_server_set_cpu(&s_cpu);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        debug_output_set_state_dir(cwd);
    int port = 0;
    for (int attempt = 0; attempt < 50 && port == 0; attempt++) {
        const int p = debug_client_free_port();
        if (p > 0 && debug_server_init(p))
            port = p;
    }
    if (port == 0) {
        std::printf("host: no port\n");
        return 2;
    }
    std::printf("host: port %d\n", port);

    const uint64_t give_up = now_ms() + 300000u;
    std::string pending;
    bool held = false;
    unsigned long long polls = 0;
    for (;;) {
        pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 1) > 0) {
            char buf[256];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                debug_server_shutdown();
                return 0;
            }
            pending.append(buf, (size_t)n);
            for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
                const std::string cmd = pending.substr(0, lf);
                if (cmd == "hold") {
                    held = true;
                    std::printf("host: held\n");
                } else if (cmd == "resume") {
                    held = false;
                    std::printf("host: resumed\n");
                } else if (cmd.rfind("reply_wait", 0) == 0) {
                    if (cmd.size() > 11)
                        debug_server_set_reply_wait_ms((uint32_t)std::strtoul(cmd.c_str() + 11, nullptr, 10));
                    std::printf("host: reply wait %u ms\n", debug_server_get_reply_wait_ms());
                } else if (cmd == "count") {
                    std::printf("host: polls %llu\n", polls);
                } else if (cmd == "stall") {
                    std::printf("host: polls %llu stall %llu\n", polls,
                                (unsigned long long)debug_server_get_tcp_stall_ms());
                }
            }
        }
        if (!held) {
            debug_server_poll();
            polls++;
        }
        if (now_ms() > give_up) {
            debug_server_shutdown();
            return 3;
        }
    }
}
