// debug_server_test.cpp: the debug server over loopback, as a client sees
// it: the test host runs the server on a free port and polls it; these
// tests connect, send lines and read replies.
#include "debug_client.h"
#include "debug_host.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count();
}

// The server has neither answered on nor closed the connection.
bool still_waiting(int fd)
{
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

class DebugServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host_.start()) << "the debug test host did not come up"; }
    void TearDown() override
    {
        if (host_.wait_exit(0) == -1) {
            const int status = host_.finish();
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    std::string request(const std::string &line, int limit_ms = 10000)
    {
        return debug_request(host_.port(), line, limit_ms);
    }
    DebugHost host_;
};

TEST_F(DebugServer, PrintsItsListeningLine)
{
    const std::string want = "korvane: debug server LISTENING on 127.0.0.1:" + std::to_string(host_.port());
    bool found = false;
    for (const std::string &line : host_.output())
        found = found || line == want;
    EXPECT_TRUE(found);
}

TEST_F(DebugServer, AQuotedPingIsTheIoThreadsAndABarePingTheEmulationThreads)
{
    EXPECT_EQ(request("{\"cmd\":\"ping\",\"id\":7}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    const std::string bare = request("ping\r\n");
    EXPECT_EQ(bare.rfind("{\"id\":0,\"ok\":true,\"frame\":0,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0}\n", 0),
              0u)
        << bare;
    // The I/O thread answers even while the emulation thread is stuck: the
    // client gives up before the 30 s reply wait would answer for it.
    ASSERT_EQ(host_.control("hold"), "host: held");
    EXPECT_EQ(request("{\"cmd\":\"ping\"}\n", 20000), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    ASSERT_EQ(host_.control("resume"), "host: resumed");
}

TEST_F(DebugServer, WritesAndReadsGuestMemory)
{
    EXPECT_EQ(request(R"({"cmd":"write_ram","addr":"0x80000010","val":"0x1234","id":3})"
                      "\n"),
              "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(request(R"({"cmd":"read_ram","addr":"0x80000010","id":4})"
                      "\n"),
              "{\"id\":4,\"ok\":true,\"addr\":\"0x80000010\",\"len\":1,\"hex\":\"34\"}\n");
    EXPECT_EQ(read_ram_hex(request(R"({"cmd":"read_ram","addr":"0xA0000010"})"
                             "\n")),
              "34");

    const std::string big = request(R"({"cmd":"read_ram","addr":"0x80000000","len":3000000})"
                                    "\n",
                                    60000);
    EXPECT_NE(big.find("\"len\":2097152,"), std::string::npos);
    EXPECT_EQ(read_ram_hex(big).size(), 2u * 2097152u);
    EXPECT_EQ(read_ram_hex(big).substr(0x20, 2), "34");

    const std::string words = request(R"({"cmd":"mem_words","addr":"0x80000000","count":1000})"
                                      "\n");
    size_t n = 0;
    for (size_t at = words.find("\"0x", words.find("words")); at != std::string::npos; at = words.find("\"0x", at + 1))
        n++;
    EXPECT_EQ(n, 256u);

    EXPECT_NE(request(R"({"cmd":"read_ram","addr":4096})"
                      "\n")
                  .find("\"addr\":\"0x00001000\""),
              std::string::npos);
    EXPECT_NE(request(R"({"cmd":"read_ram","addr":"4096"})"
                      "\n")
                  .find("\"addr\":\"0x00004096\""),
              std::string::npos);
    EXPECT_EQ(request("\"id\":5\n"), "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(request(R"({"cmd":"pause","id":6})"
                      "\n"),
              "{\"id\":6,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
              "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n");
}

TEST_F(DebugServer, KeysInsideValuesAreNotKeys)
{
    const std::string quit_in_path =
        request(R"({"cmd":"read_ram","path":"\"cmd\":\"quit\"","addr":"0x80000000","id":8})"
                "\n");
    EXPECT_EQ(quit_in_path.rfind("{\"id\":8,\"ok\":true,\"addr\":\"0x80000000\",\"len\":1,\"hex\":\"", 0), 0u)
        << quit_in_path;
    const std::string ping_in_path = request(R"({"cmd":"read_ram","path":"ping","addr":"0x80000000","id":9})"
                                             "\n");
    EXPECT_EQ(ping_in_path.rfind("{\"id\":9,\"ok\":true,\"addr\":\"0x80000000\"", 0), 0u) << ping_in_path;
    // Still running: it did not quit.
    EXPECT_EQ(host_.wait_exit(0), -1);
    EXPECT_NE(request("ping\n").find("\"ok\":true"), std::string::npos);
}

TEST_F(DebugServer, LinesAreCutAtTheFirstLineFeedOr8191Bytes)
{
    // Exactly 8,191 bytes and no line feed: a request.
    std::string line = R"({"cmd":"read_ram","addr":"0x80000010","id":12})";
    line.resize(8191, ' ');
    EXPECT_NE(request(line).find("{\"id\":12,\"ok\":true"), std::string::npos);
    // Longer: the first 8,191 bytes are the request, the rest is never read.
    EXPECT_NE(request(line + "{\"cmd\":\"quit\"}\n").find("{\"id\":12,\"ok\":true"), std::string::npos);
    // A second request on the same connection is ignored.
    const std::string two = request("{\"cmd\":\"ping\",\"id\":1}\n{\"cmd\":\"quit\",\"id\":2}\n");
    EXPECT_EQ(two, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // A peer that closes before its line feed gets nothing; the server goes on.
    const int fd = debug_client_connect(host_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(debug_client_send(fd, "{\"cmd\":\"ping\""));
    shutdown(fd, SHUT_WR);
    bool closed = false;
    EXPECT_EQ(debug_client_read_all(fd, 5000, &closed), "");
    EXPECT_TRUE(closed);
    close(fd);
    // An empty line runs nothing and gets no reply.
    EXPECT_EQ(request("\n"), "");
    EXPECT_EQ(host_.wait_exit(0), -1);
}

// Judged by what each client receives: the next client is answered and the
// silent one's connection closed by the server. Both waits outlast the
// receive limit many times over, so a loaded host only makes them longer.
TEST_F(DebugServer, ASilentClientIsDroppedAndDoesNotHoldTheNextOne)
{
    const int silent = debug_client_connect(host_.port());
    ASSERT_GE(silent, 0);
    EXPECT_NE(request("ping\n", 20000).find("\"ok\":true"), std::string::npos);
    bool closed = false;
    EXPECT_EQ(debug_client_read_all(silent, 20000, &closed), "");
    EXPECT_TRUE(closed);
    close(silent);
}

// Eight silent clients and a request the held emulation thread has not
// taken each wait on their own: a quoted ping is answered while all of them
// are still open, and the request gets its own reply once the thread polls.
TEST_F(DebugServer, SilentClientsAndAPendingRequestHoldUpNoOtherClient)
{
    ASSERT_EQ(host_.control("hold"), "host: held");
    std::vector<int> silent;
    for (int i = 0; i < 8; i++) {
        silent.push_back(debug_client_connect(host_.port()));
        ASSERT_GE(silent.back(), 0);
    }
    const int pending = debug_client_connect(host_.port());
    ASSERT_GE(pending, 0);
    ASSERT_TRUE(debug_client_send(pending, R"({"cmd":"write_ram","addr":"0x80000030","val":"0x5A","id":60})"
                                           "\n"));
    EXPECT_EQ(request("{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    for (int fd : silent)
        EXPECT_TRUE(still_waiting(fd));
    EXPECT_TRUE(still_waiting(pending));
    ASSERT_EQ(host_.control("resume"), "host: resumed");
    EXPECT_EQ(debug_client_read_all(pending, 10000), "{\"id\":60,\"ok\":true}\n");
    close(pending);
    for (int fd : silent)
        close(fd);
    EXPECT_EQ(request(R"({"cmd":"read_ram","addr":"0x80000030","id":61})"
                      "\n"),
              "{\"id\":61,\"ok\":true,\"addr\":\"0x80000030\",\"len\":1,\"hex\":\"5a\"}\n");
}

TEST_F(DebugServer, AClientThatStopsReadingABigReplyDoesNotStopThePoll)
{
    const int slow = debug_client_connect(host_.port());
    ASSERT_GE(slow, 0);
    int small = 4096;
    setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(debug_client_send(slow, R"({"cmd":"run_to_frame","reply_bytes":40000000})"
                                        "\n"));
    // The reply's first bytes arrive: it is being sent, and stalls.
    pollfd arrived = {slow, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 60000), 1) << "no reply began";
    // The polls and the send-stall total in one answer: the total grows
    // only when a send ends, so polls counted while it stays put ran while
    // the stalled reply was still being sent.
    struct Reading {
        unsigned long long polls = 0, stall_ms = 0;
        bool ok = false;
    };
    auto read_host = [&] {
        Reading r;
        const std::string answer = host_.control("stall");
        r.ok = std::sscanf(answer.c_str(), "host: polls %llu stall %llu", &r.polls, &r.stall_ms) == 2;
        return r;
    };
    const Reading first = read_host();
    ASSERT_TRUE(first.ok);
    Reading now = first;
    const auto give_up = clock_type::now() + std::chrono::seconds(20);
    while (now.ok && now.stall_ms == first.stall_ms && now.polls <= first.polls + 10 && clock_type::now() < give_up)
        now = read_host();
    ASSERT_TRUE(now.ok) << "the host stopped answering";
    EXPECT_GT(now.polls, first.polls + 10);
    EXPECT_EQ(now.stall_ms, first.stall_ms) << "the polls waited for the send to end";
    // The reply that got through so far is the start of the JSON text.
    char head[32] = {};
    ASSERT_GT(recv(slow, head, sizeof head - 1, 0), 0);
    EXPECT_EQ(std::string(head).rfind("{\"id\":0,\"ok\":true,\"fill\":[", 0), 0u);
    close(slow);
    EXPECT_NE(request("ping\n", 20000).find("\"ok\":true"), std::string::npos);
}

TEST_F(DebugServer, AReplyPastSixtyFourMebibytesIsRefusedWhole)
{
    EXPECT_EQ(request(R"({"cmd":"run_to_frame","reply_bytes":70000000,"id":44})"
                      "\n",
                      60000),
              "{\"id\":44,\"ok\":false,\"error\":\"reply too large\"}\n");
    const std::string forty = request(R"({"cmd":"run_to_frame","reply_bytes":40000000,"id":45})"
                                      "\n",
                                      60000);
    EXPECT_GT(forty.size(), 40000000u);
    EXPECT_EQ(forty.substr(forty.size() - 3), "]}\n");
}

// Listening TCP sockets of a process, as "address:port" from /proc.
std::set<std::string> listening_sockets(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(fd_dir.c_str())) {
        while (dirent *e = readdir(d)) {
            char target[256] = {};
            const std::string path = fd_dir + "/" + e->d_name;
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            const std::string t(target, n > 0 ? (size_t)n : 0);
            if (t.rfind("socket:[", 0) == 0)
                inodes.insert(t.substr(8, t.size() - 9));
        }
        closedir(d);
    }
    std::set<std::string> found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state != "0A" || !inodes.count(inode))
                continue;
            const size_t colon = local.find(':');
            const unsigned port = std::stoul(local.substr(colon + 1), nullptr, 16);
            std::string addr = local.substr(0, colon);
            if (addr == "0100007F")
                addr = "127.0.0.1";
            found.insert(addr + ":" + std::to_string(port));
        }
    }
    return found;
}

TEST_F(DebugServer, QuitAnswersAndTheHostExitsZeroListeningOnlyOnLoopback)
{
    EXPECT_EQ(listening_sockets(host_.pid()), std::set<std::string>{"127.0.0.1:" + std::to_string(host_.port())});
    EXPECT_EQ(request(R"({"cmd":"quit","id":31})"
                      "\n"),
              "{\"id\":31,\"ok\":true}\n");
    const int status = host_.wait_exit(20000);
    ASSERT_NE(status, -1) << "the host did not exit";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The hand-off's one wait: a request the emulation thread does not take
// within the reply wait gets the busy answer, and is cancelled. The wait is
// 30 s unless set; this test checks that default and waits out a short one.
TEST_F(DebugServer, AHeldPollAnswersBusyAfterThirtySecondsAndTheRequestNeverRuns)
{
    ASSERT_EQ(host_.control("reply_wait"), "host: reply wait 30000 ms");
    ASSERT_EQ(host_.control("reply_wait 1500"), "host: reply wait 1500 ms");
    EXPECT_EQ(request(R"({"cmd":"write_ram","addr":"0x80000020","val":"0x11"})"
                      "\n"),
              "{\"id\":0,\"ok\":true}\n");
    ASSERT_EQ(host_.control("hold"), "host: held");
    const auto t0 = clock_type::now();
    EXPECT_EQ(request(R"({"cmd":"write_ram","addr":"0x80000020","val":"0x99","id":50})"
                      "\n",
                      15000),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    const long waited = ms_since(t0);
    EXPECT_GE(waited, 1490);
    EXPECT_LT(waited, 10000);
    ASSERT_EQ(host_.control("resume"), "host: resumed");
    // Many polls pass: a request that was cancelled would have run by then.
    auto polls = [&] {
        const std::string answer = host_.control("count");
        return std::stoull(answer.substr(answer.rfind(' ') + 1));
    };
    const unsigned long long resumed = polls();
    const auto give_up = clock_type::now() + std::chrono::seconds(20);
    while (polls() < resumed + 100 && clock_type::now() < give_up) {
    }
    ASSERT_GE(polls(), resumed + 100);
    EXPECT_EQ(request(R"({"cmd":"read_ram","addr":"0x80000020","id":51})"
                      "\n"),
              "{\"id\":51,\"ok\":true,\"addr\":\"0x80000020\",\"len\":1,\"hex\":\"11\"}\n");
    ASSERT_EQ(host_.control("reply_wait 0"), "host: reply wait 30000 ms");
}

} // namespace
