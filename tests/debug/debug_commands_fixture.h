// debug_commands_fixture.h: runs request lines through the command table as
// debug_server_poll does, without a socket, and reads the reply.
#ifndef KORVANE_TESTS_DEBUG_DEBUG_COMMANDS_FIXTURE_H
#define KORVANE_TESTS_DEBUG_DEBUG_COMMANDS_FIXTURE_H

#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug/hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The reply to one request line, as the client would receive it (the reply
// buffer must exist: debug_reply_init).
inline std::string debug_run_line(const std::string &line)
{
    debug_server_run_request(line.c_str());
    size_t n = 0;
    const char *text = debug_reply_text(&n);
    return std::string(text, n);
}

class DebugCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(debug_reply_init(), 1);
        saved_ram_.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
        saved_frame_ = s_frame_count;
    }
    void TearDown() override
    {
        debug_server_set_cpu(nullptr);
        std::memcpy(memory_get_ram_ptr(), saved_ram_.data(), PSX_RAM_SIZE);
        s_frame_count = saved_frame_;
    }

    // The reply to one request line, as the client would receive it.
    static std::string run(const std::string &line) { return debug_run_line(line); }

private:
    std::vector<uint8_t> saved_ram_;
    uint64_t saved_frame_ = 0;
};

#endif
