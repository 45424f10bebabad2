// debug_handoff_test.cpp: the server in this process, with a thread of the
// test standing in for the emulation thread: requests from several clients
// at once each get their own reply, a shutdown answers a waiting client,
// and a port in use is refused. The thread-sanitizer build runs these to
// check the hand-off between the I/O and emulation threads.
#include "wait_for.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug_client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class DebugHandoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ram_.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x1000);
        testing::internal::CaptureStdout(); // the server's own lines
        for (int attempt = 0; attempt < 20 && port_ == 0; attempt++) {
            const int p = debug_client_free_port();
            if (p > 0 && debug_server_init(p))
                port_ = p;
        }
        testing::internal::GetCapturedStdout();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        stop_polling();
        debug_server_shutdown();
        std::memcpy(memory_get_ram_ptr(), saved_ram_.data(), saved_ram_.size());
    }
    void start_polling()
    {
        polling_ = true;
        emulation_ = std::thread([this] {
            while (polling_.load()) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void stop_polling()
    {
        polling_ = false;
        if (emulation_.joinable())
            emulation_.join();
    }

    int port_ = 0;
    std::atomic<bool> polling_{false};
    std::thread emulation_;
    std::vector<uint8_t> saved_ram_;
};

TEST_F(DebugHandoff, ConcurrentClientsEachGetTheirOwnReply)
{
    start_polling();
    constexpr int kClients = 4, kRounds = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; c++) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kRounds; i++) {
                const int id = c * 1000 + i;
                const unsigned addr = 0x80000100u + (unsigned)c * 0x10u;
                const unsigned val = (unsigned)(i * 7 + c) & 0xFF;
                char line[160];
                std::snprintf(line, sizeof line, "{\"cmd\":\"write_ram\",\"addr\":\"0x%08X\",\"val\":\"0x%X\",\"id\":%d}\n",
                              addr, val, id);
                std::string want = "{\"id\":" + std::to_string(id) + ",\"ok\":true}\n";
                if (debug_request(port_, line, 20000) != want)
                    wrong++;
                std::snprintf(line, sizeof line, "{\"cmd\":\"read_ram\",\"addr\":\"0x%08X\",\"id\":%d}\n", addr, id);
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", val);
                char reply[160];
                std::snprintf(reply, sizeof reply,
                              "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":1,\"hex\":\"%s\"}\n", id, addr, hex);
                if (debug_request(port_, line, 20000) != reply)
                    wrong++;
                if (i % 5 == 0 &&
                    debug_request(port_, "{\"cmd\":\"ping\"}\n", 20000) !=
                        "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n")
                    wrong++;
            }
        });
    }
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Nothing polls while a request waits: another client's quoted ping is
// answered meanwhile, and the request gets its own reply once polling starts.
TEST_F(DebugHandoff, APingIsAnsweredWhileARequestWaitsForTheEmulationThread)
{
    const int waiting = debug_client_connect(port_);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(debug_client_send(waiting, "{\"cmd\":\"write_ram\",\"addr\":\"0x80000040\",\"val\":\"0x77\",\"id\":3}\n"));
    EXPECT_EQ(debug_request(port_, "{\"cmd\":\"ping\"}\n", 10000),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    char c;
    EXPECT_LT(recv(waiting, &c, 1, MSG_DONTWAIT | MSG_PEEK), 0) << "answered before any poll";
    start_polling();
    EXPECT_EQ(debug_client_read_all(waiting, 10000), "{\"id\":3,\"ok\":true}\n");
    close(waiting);
    EXPECT_EQ(memory_get_ram_ptr()[0x40], 0x77);
}

TEST_F(DebugHandoff, ShutdownAnswersAWaitingClientWithTheBusyReply)
{
    // Nothing polls, so the request waits; the shutdown ends the wait. The
    // client gives up after 20 s, before the 30 s reply wait would end it:
    // only the shutdown's answer can reach it.
    ASSERT_EQ(debug_server_get_reply_wait_ms(), 30000u);
    std::string reply;
    std::thread client([&] { reply = debug_request(port_, "{\"cmd\":\"read_ram\",\"addr\":\"0\"}\n", 20000); });
    wait_for([] { return debug_server_request_waiting() != 0; }, std::chrono::seconds(20));
    EXPECT_EQ(debug_server_request_waiting(), 1) << "the request never reached the hand-off";
    debug_server_shutdown();
    client.join();
    EXPECT_EQ(reply, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    EXPECT_EQ(debug_server_request_waiting(), 0);
    int32_t listening = 1, port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, port_);
    EXPECT_LT(debug_request(port_, "ping\n", 1000).size(), 1u); // nobody listens
    debug_server_poll();                                        // a stopped server's poll runs nothing
    debug_server_shutdown();                                    // safe twice
}

TEST_F(DebugHandoff, AStartOnAPortInUseFailsAndSaysWhy)
{
    debug_server_shutdown();
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port_);
    ASSERT_EQ(bind(holder, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug_server_init(port_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: debug server bind(" + std::to_string(port_) +
                                                          ") FAILED\n");
    int32_t listening = 1, port = 0, error = 0;
    debug_server_get_status(&listening, &port, &error);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, port_);
    EXPECT_EQ(error, EADDRINUSE);
    close(holder);
}

TEST_F(DebugHandoff, ReplySendsAddUpTheirStallTimeAndNothingIsDropped)
{
    start_polling();
    const uint64_t before = debug_server_get_tcp_stall_ms();
    for (int i = 0; i < 3; i++)
        EXPECT_NE(debug_request(port_, "{\"cmd\":\"read_ram\",\"addr\":\"0\",\"len\":2000000}\n", 30000).size(), 0u);
    EXPECT_GE(debug_server_get_tcp_stall_ms(), before);
    // A client that leaves before its reply: the send fails, nothing counts as dropped.
    const int fd = debug_client_connect(port_);
    ASSERT_GE(fd, 0);
    debug_client_send(fd, "{\"cmd\":\"read_ram\",\"addr\":\"0\",\"len\":2000000}\n");
    close(fd);
    EXPECT_NE(debug_request(port_, "ping\n", 20000).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(debug_server_get_tcp_drops(), 0u);
    EXPECT_EQ(debug_server_is_connected(), 0);
}

} // namespace
