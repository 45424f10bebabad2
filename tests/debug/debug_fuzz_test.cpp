// debug_fuzz_test.cpp: random and mutated request lines (over-long, binary,
// unbalanced quotes, huge numbers) give a well-formed reply or none, never
// a crash: 10,000 through the request path in this process, as the I/O
// thread and the poll take them, and a few hundred through the test host's
// socket.
#include "debug/debug_json.h"
#include "debug/debug_server_internal.h"
#include "debug_client.h"
#include "debug_commands_fixture.h"
#include "debug_host.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char *const k_templates[] = {
    R"({"cmd":"ping","id":1})",
    R"({"cmd":"read_ram","addr":"0x80000010","len":16,"id":2})",
    R"({"cmd":"dump_ram","addr":2048,"len":"0x20","id":3})",
    R"({"cmd":"write_ram","addr":"0x80000400","val":"0x5A","id":4})",
    R"({"cmd":"mem_words","addr":"0x80000000","count":8,"id":5})",
    R"({"cmd":"get_registers","id":6})",
    R"({"cmd":"phase_profile","window":5,"id":7})",
    R"({"cmd":"phase_hot","set":"static","top":10,"id":8})",
    R"({"cmd":"pause","id":9})",
    R"({"cmd":"step","id":10})",
    R"({"cmd":"frame","id":11})",
    R"({"cmd":"read_ram","path":"\"cmd\":\"quit\"","addr":"0x80000000"})",
    R"({"cmd":"wtrace_dump","addr_lo":"0","count":4,"id":12})",
    "ping",
};

const char *const k_numbers[] = {"99999999999999999999999", "-2147483649", "4294967296", "0x", "-", "0xFFFFFFFFFFFF",
                                 "-0", "1e9", "\"\"", "00000000000000000009"};

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    std::string line()
    {
        switch (pick(6)) {
        case 0: return random_bytes(pick(200));
        case 1: return random_bytes(8000 + pick(1200)); // over-long, binary
        default: return mutate(k_templates[pick(sizeof k_templates / sizeof k_templates[0])]);
        }
    }

private:
    uint32_t pick(uint32_t n) { return n ? (uint32_t)(rng_() % n) : 0; }

    std::string random_bytes(uint32_t n)
    {
        std::string s(n, '\0');
        for (char &c : s)
            c = (char)pick(256);
        return s;
    }

    std::string mutate(std::string s)
    {
        const uint32_t steps = 1 + pick(4);
        for (uint32_t k = 0; k < steps; k++) {
            const size_t at = s.empty() ? 0 : pick((uint32_t)s.size());
            switch (pick(8)) {
            case 0: if (!s.empty()) s[at] = (char)pick(256); break;                // flip a byte
            case 1: s.insert(at, 1, "\"{}[]:,\\\r\n\t "[pick(12)]); break;          // structure characters
            case 2: if (!s.empty()) s.erase(at, 1 + pick(8)); break;
            case 3: s.insert(at, s.substr(at, pick(40))); break;                   // duplicate a piece
            case 4: {                                                              // a huge or broken number
                const size_t digit = s.find_first_of("0123456789", at);
                if (digit != std::string::npos) {
                    const size_t end = s.find_first_not_of("0123456789abcdefxABCDEFX", digit);
                    s.replace(digit, end == std::string::npos ? std::string::npos : end - digit,
                              k_numbers[pick(sizeof k_numbers / sizeof k_numbers[0])]);
                }
                break;
            }
            case 5: s.append(8200 - std::min<size_t>(s.size(), 8100), ' '); break; // past 8,191 bytes
            case 6: s.insert(at, "\"cmd\":\"quit\""); break;                          // a key inside a value, maybe
            default: s += "\x00\xFF\x80"[pick(3)]; break;
            }
        }
        return s;
    }

    std::mt19937 rng_;
};

// The name the dispatch would run, to leave out quit (it ends the process).
std::string command_name(const char *line)
{
    char name[64];
    if (json_get_str(line, "cmd", name, sizeof name))
        return name;
    std::string n(line, strnlen(line, 63));
    while (!n.empty() && (n.back() == '\r' || n.back() == ' ' || n.back() == '\t'))
        n.pop_back();
    return n;
}

// An answer is well-formed JSON of one object that begins with "id" and
// "ok" (the command envelope), or nothing.
::testing::AssertionResult well_formed(const std::string &reply)
{
    if (reply.empty())
        return ::testing::AssertionSuccess();
    if (reply == DEBUG_IO_PONG || reply == DEBUG_IO_BUSY)
        return ::testing::AssertionSuccess();
    if (reply.rfind("{\"id\":", 0) != 0 || reply.find(",\"ok\":") == std::string::npos)
        return ::testing::AssertionFailure() << "not an envelope: " << reply.substr(0, 200);
    if (!JsonChecker::check(reply).valid)
        return ::testing::AssertionFailure() << "not JSON: " << reply.substr(0, 200);
    return ::testing::AssertionSuccess();
}

using DebugFuzz = DebugCommands;

TEST_F(DebugFuzz, TenThousandLinesThroughTheRequestPath)
{
    CPUState cpu{};
    debug_server_set_cpu(&cpu);
    Fuzzer fuzz(20240611);
    int ran = 0, answered = 0;
    for (int i = 0; i < 10000; i++) {
        const std::string bytes = fuzz.line();
        char line[DEBUG_REQUEST_BYTES];
        debug_request_extract(bytes.data(), bytes.size(), line);
        if (debug_request_is_io_ping(line) || command_name(line) == "quit")
            continue;
        const std::string reply = run(line);
        ran++;
        ASSERT_TRUE(well_formed(reply)) << "line " << i;
        answered += reply.find(",\"ok\":true") != std::string::npos;
    }
    // Most lines run; many of the mutated ones still reach their handler.
    EXPECT_GT(ran, 9000);
    EXPECT_GT(answered, 1000);
}

TEST(DebugFuzzSocket, MutatedLinesThroughTheHostsSocket)
{
    DebugHost host;
    ASSERT_TRUE(host.start());
    Fuzzer fuzz(7);
    for (int i = 0; i < 300; i++) {
        std::string bytes = fuzz.line();
        char line[DEBUG_REQUEST_BYTES];
        debug_request_extract(bytes.data(), bytes.size(), line);
        if (command_name(line) == "quit")
            continue;
        if (bytes.find('\n') == std::string::npos && bytes.size() < DEBUG_REQUEST_BYTES - 1)
            bytes += '\n'; // else the server would wait out its 2 s for the line
        ASSERT_TRUE(well_formed(debug_request(host.port(), bytes, 20000))) << "line " << i;
    }
    EXPECT_NE(debug_request(host.port(), "ping\n").find("\"ok\":true"), std::string::npos);
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
