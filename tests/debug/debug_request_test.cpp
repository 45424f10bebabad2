// debug_request_test.cpp: what the I/O thread takes from the bytes a client
// sent, and which requests it answers itself.
#include "debug/debug_server_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string extract(const std::string &bytes)
{
    char out[DEBUG_REQUEST_BYTES];
    debug_request_extract(bytes.data(), bytes.size(), out);
    return out;
}

TEST(DebugRequestExtract, TakesTheTextBeforeTheFirstLineFeed)
{
    EXPECT_EQ(extract("ping\r\n"), "ping");                   // CR LF: the CR goes
    EXPECT_EQ(extract("a\rb\n"), "a\rb");                     // a CR elsewhere stays
    EXPECT_EQ(extract("first\nsecond\n"), "first");           // a second request is ignored
    EXPECT_EQ(extract("\n"), "");
    EXPECT_EQ(extract("no line feed\r"), "no line feed\r");   // short and unterminated: kept whole
}

TEST(DebugRequestExtract, AFullBufferWithoutALineFeedIsTheRequest)
{
    const std::string full(DEBUG_REQUEST_BYTES - 1, 'a');
    EXPECT_EQ(extract(full), full);
    EXPECT_EQ(extract(full + "tail"), full);                  // byte 8,192 on is never taken
    std::string cr = std::string(DEBUG_REQUEST_BYTES - 2, 'a') + "\r";
    EXPECT_EQ(extract(cr), std::string(DEBUG_REQUEST_BYTES - 2, 'a'));
}

TEST(DebugRequestIsIoPing, OnlyAQuotedPingAsTheCmdValue)
{
    const struct {
        const char *line;
        int expected;
    } cases[] = {
        {R"({"cmd":"ping","id":7})", 1},
        {R"({"id":7, "cmd" : "ping"})", 1},
        {R"({"cmd":ping})", 0},                                   // unquoted: the emulation thread's ping
        {"ping", 0},
        {R"({"cmd":"read_ram","path":"ping","addr":"0"})", 0},     // "ping" elsewhere runs
        {R"({"cmd":"read_ram","path":"\"cmd\":\"ping\""})", 0},
        {R"({"cmd":"pingx"})", 0},
        {R"({"x":{"cmd":"ping"}})", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(debug_request_is_io_ping(c.line), c.expected);
    }
}

} // namespace
