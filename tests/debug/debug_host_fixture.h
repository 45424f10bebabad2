// debug_host_fixture.h: tests that talk to the debug test host over its
// socket. The host must end with status 0 once its input closes.
// DebugHostTest starts it before the test; DebugHostClientTest leaves the
// start (with the environment it needs) to the test.
#ifndef KORVANE_TESTS_DEBUG_DEBUG_HOST_FIXTURE_H
#define KORVANE_TESTS_DEBUG_DEBUG_HOST_FIXTURE_H

#include "debug_client.h"
#include "debug_host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

class DebugHostClientTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        const int status = host_.finish();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // One request line (a line feed is added) and its whole reply.
    std::string request(const std::string &line) { return debug_request(host_.port(), line + "\n"); }
    DebugHost host_;
};

class DebugHostTest : public DebugHostClientTest {
protected:
    void SetUp() override { ASSERT_TRUE(host_.start()) << "the debug test host did not come up"; }
};

#endif
