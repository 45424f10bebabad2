// reply_text_test.cpp: a reply built whole before it is sent: a piece that
// does not fit is never sent cut, the client gets "reply too large".
#include "debug/reply_text.h"
#include "debug_commands_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the reply inside a command's run, as a handler does.
std::string reply_of(size_t capacity_bytes, const std::string &first, const std::string &second)
{
    debug_reply_begin();
    ReplyText t;
    EXPECT_EQ(reply_text_open(&t, capacity_bytes), 1);
    reply_text_appendf(&t, "%s", first.c_str());
    reply_text_appendf(&t, "%s", second.c_str());
    reply_text_send(&t, 4);
    debug_reply_end(4);
    size_t n = 0;
    const char *text = debug_reply_text(&n);
    return std::string(text, n);
}

using ReplyTextTest = DebugCommands;

TEST_F(ReplyTextTest, APieceThatDoesNotFitWholeRefusesTheReplyInsteadOfCuttingIt)
{
    // 16 bytes hold 15 characters and the terminator.
    EXPECT_EQ(reply_of(16, "{\"a\":[1,2,", "3]}"), "{\"a\":[1,2,3]}\n");
    EXPECT_EQ(reply_of(16, "{\"a\":[1,2,", "3,4,5]}"), "{\"id\":4,\"ok\":false,\"error\":\"reply too large\"}\n");
    EXPECT_EQ(reply_of(14, "{\"a\":[1,2,", "3]}"), "{\"a\":[1,2,3]}\n");
    EXPECT_EQ(reply_of(13, "{\"a\":[1,2,", "3]}"), "{\"id\":4,\"ok\":false,\"error\":\"reply too large\"}\n");
}

} // namespace
