// debug_reply_test.cpp: the reply buffer a command appends to.
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies the current reply by its reported length. The copy stays valid when a later begin or
// exchange changes the server's buffer, so tests can compare it at leisure.
std::string reply()
{
    size_t n = 0;
    const char *text = debug_reply_text(&n);
    return std::string(text, n);
}

class DebugReply : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(debug_reply_init(), 1); }
    void TearDown() override
    {
        // A test that stops between begin and end would leave the command open for the next one;
        // this closes it.
        if (debug_reply_in_command())
            debug_reply_end(0);
    }
};

TEST_F(DebugReply, EveryPieceGetsExactlyOneLineFeed)
{
    debug_reply_begin();
    debug_server_send_line("{\"a\":1");
    debug_server_send_fmt(",\"b\":%d}", 2);
    // A line feed is added even to text that already has one. The three at the end of the expected
    // reply are this text's own, the added one, and the one for the empty line.
    debug_server_send_line("ends in a line feed\n");
    debug_server_send_line("");
    debug_reply_end(0);
    EXPECT_EQ(reply(), "{\"a\":1\n,\"b\":2}\nends in a line feed\n\n\n");
}

TEST_F(DebugReply, NothingIsAppendedOutsideACommand)
{
    debug_reply_begin();
    debug_server_send_line("inside");
    debug_reply_end(0);
    debug_server_send_line("outside");
    debug_server_send_fmt("%s", "outside");
    EXPECT_EQ(reply(), "inside\n");
    EXPECT_EQ(debug_reply_in_command(), 0);
}

TEST_F(DebugReply, AFormattedTextLongerThanTheLocalBufferIsAppendedWhole)
{
    const std::string long_text(200000, 'z');
    debug_reply_begin();
    debug_server_send_fmt("[%s]", long_text.c_str());
    debug_reply_end(0);
    EXPECT_EQ(reply(), "[" + long_text + "]\n");
}

TEST_F(DebugReply, ARunStartsEmptyAndAnEmptyLineRunsNothing)
{
    debug_reply_begin();
    debug_server_send_line("left over");
    debug_reply_end(0);
    // The earlier reply is still in the buffer here, so an empty result shows that the run clears
    // it even when there is nothing to execute.
    debug_server_run_request("");
    EXPECT_EQ(reply(), "");
}

// 64 MiB holds the text, its last line feed and the terminator.
TEST_F(DebugReply, AReplyPastSixtyFourMebibytesBecomesTheErrorEnvelope)
{
    // With its line feed this text takes the limit minus one byte, and the terminator fills the
    // last.
    const std::string fits(DEBUG_REPLY_MAX_BYTES - 2, 'f');
    debug_reply_begin();
    debug_server_send_line(fits.c_str());
    debug_reply_end(0);
    ASSERT_EQ(reply().size(), DEBUG_REPLY_MAX_BYTES - 1);

    debug_reply_begin();
    debug_server_send_line(fits.c_str());
    debug_server_send_line("x");  // one byte more than fits
    debug_server_send_line("y");  // later pieces change nothing
    debug_reply_end(9);
    EXPECT_EQ(reply(), "{\"id\":9,\"ok\":false,\"error\":\"reply too large\"}\n");

    const std::string too_long(DEBUG_REPLY_MAX_BYTES, 'g');
    debug_reply_begin();
    // The opening already collected is discarded too, so the client gets one complete error object
    // and no broken JSON.
    debug_server_send_line("{\"id\":3,\"ok\":true,");
    debug_server_send_fmt("%s", too_long.c_str());
    debug_reply_end(3);
    EXPECT_EQ(reply(), "{\"id\":3,\"ok\":false,\"error\":\"reply too large\"}\n");

    debug_reply_begin(); // the next reply is whole again
    debug_server_send_line("ok");
    debug_reply_end(0);
    EXPECT_EQ(reply(), "ok\n");
}

TEST_F(DebugReply, ExchangeHandsTheReplyOverAndLeavesTheServerSideEmpty)
{
    debug_reply_begin();
    debug_server_send_line("handed over");
    debug_reply_end(0);
    // The buffer comes from malloc because the exchange passes it to the server, which grows it
    // later; the one received in return is released with free below.
    char *mine = static_cast<char *>(std::malloc(16));
    size_t cap = 16, length = 0;
    debug_reply_exchange(&mine, &cap, &length);
    EXPECT_EQ(std::string(mine, length), "handed over\n");
    EXPECT_GE(cap, length + 1);
    EXPECT_EQ(reply(), "");

    // The server's side is the small buffer now; it grows as needed.
    debug_reply_begin();
    debug_server_send_line(std::string(1000, 'k').c_str());
    debug_reply_end(0);
    // 1,000 characters and a line feed, far beyond the 16 bytes handed in.
    EXPECT_EQ(reply().size(), 1001u);
    std::free(mine);
}

} // namespace
