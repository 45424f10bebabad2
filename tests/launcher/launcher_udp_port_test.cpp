// UDP port probes and endpoint texts of the netplay host dialog. The probes
// bind real sockets: a port the test holds is taken, whatever else runs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_udp_port.h"

namespace {

// A UDP socket bound on 0.0.0.0, held for the test's lifetime. port() is 0
// when the bind failed (the port is then held by something else).
class HeldPort {
public:
    // Port 0 asks the system to pick a free port, and getsockname() then tells which one it was.
    explicit HeldPort(int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof address;
        // port_ is set only if all three steps succeed, so 0 means that this object holds no port.
        // A descriptor whose bind failed is still closed by release().
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    void release()
    {
        // Resetting fd_ makes a second call harmless. The destructor calls this again after a test
        // has released the port, and by then the same descriptor number could belong to something
        // else.
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // The number survives release(), so a test can probe the same port again once it is free.
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(LauncherUdpPort, AHeldPortIsTakenAndTheSearchStepsPastIt)
{
    HeldPort held(0); // any free port the system picks
    ASSERT_GT(held.port(), 0);
    EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
    // A span counts the start port itself: 32 ports from the held one end at held + 31, hence the
    // strict upper bound below.
    const int found = launcher_udp_find_free_port(held.port(), 32);
    EXPECT_GT(found, held.port());
    EXPECT_LT(found, held.port() + 32);
    held.release();
    EXPECT_EQ(launcher_udp_port_available(held.port()), 1);

    // Numbers outside 1 to 65535 count as unavailable. Passed on to bind(), 0 would mean any free
    // port, and 65536 would wrap to 0 in 16 bits.
    for (int port : {0, -1, 65536, 100000})
        EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
}

TEST(LauncherUdpPort, TheSearchStopsAtTheLastPort)
{
    // Taken either by the test or by someone else: both count as taken.
    HeldPort last_but_one(65534);
    HeldPort last(65535);
    ASSERT_EQ(launcher_udp_port_available(65534), 0);
    ASSERT_EQ(launcher_udp_port_available(65535), 0);
    // A span of 32 from 65534 would run to 65565, but the search ends at 65535. Both remaining
    // ports are taken, so it reports -1.
    EXPECT_EQ(launcher_udp_find_free_port(65534, 32), -1) << "only 65534 and 65535 may be tested";

    last.release();
    // Releasing our socket frees the port only if no other program had it, so the positive check
    // runs just when the probe agrees.
    if (!launcher_udp_port_available(65535))
        GTEST_SKIP() << "port 65535 is held by another program";
    EXPECT_EQ(launcher_udp_find_free_port(65534, 32), 65535);
}

TEST(LauncherUdpPort, AStartOutsideThePortsBeginsAt7777AndASpanOfZeroMeans32)
{
    HeldPort held(7777); // ours, or someone else's: taken either way
    ASSERT_EQ(launcher_udp_port_available(7777), 0);
    // Each of these starts is replaced by 7777. With a span of 1 only the held port is tried; a
    // span of 0 becomes 32 and covers 7777 to 7808, so a hit lies between 7778 and 7808.
    for (int start : {0, -3, 65536}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(launcher_udp_find_free_port(start, 1), -1) << "the only port tested is 7777";
        const int found = launcher_udp_find_free_port(start, 0);
        EXPECT_GT(found, 7777);
        EXPECT_LE(found, 7777 + 31);
    }
    held.release();
    if (!launcher_udp_port_available(7777))
        GTEST_SKIP() << "port 7777 is held by another program";
    EXPECT_EQ(launcher_udp_find_free_port(0, 1), 7777);
}

TEST(LauncherUdpPort, GuestBindNamesAFreeGuestPortOnAllInterfaces)
{
    char text[16];
    // Filling the buffer first means that the text checked below can only come from the call.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(text, sizeof text), 0);
    ASSERT_EQ(std::strncmp(text, "0.0.0.0:", 8), 0) << text;
    const int port = std::atoi(text + 8);
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);

    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(LauncherEndpoint, ThePortIsTheNumberAfterTheLastColon)
{
    // Digits are read up to the first other character, so "7000junk" gives 7000 while "junk" gives
    // no number. A missing number, 0 or anything above 65535 falls back to 7777.
    struct Case {
        const char *endpoint;
        int port;
    } cases[] = {
        {"host:", 7777},
        {"host:0", 7777},
        {"host:70000", 7777},
        {"host:7000", 7000},
        {"host:7000junk", 7000},
        {"host:junk", 7777},
        {"host:99999999999999999999", 7777}, // out of range, never an overflow
        {"a:b:7001", 7001},
        {"host", 7777},
        {"", 7777},
        {nullptr, 7777},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint ? c.endpoint : "(null)");
        EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port);
    }
}

TEST(LauncherEndpoint, SettingThePortKeepsTheHostOrNamesAllInterfaces)
{
    // Everything before the last colon is the host, so "a:b:1" keeps "a:b". Without a colon the
    // whole text is the host, and an empty host becomes 0.0.0.0.
    struct Case {
        const char *endpoint;
        int port;
        const char *want;
    } cases[] = {
        {":7777", 7790, "0.0.0.0:7790"},
        {"", 7790, "0.0.0.0:7790"},
        {"host", 7000, "host:7000"},
        {"host:1", 65535, "host:65535"},
        {"a:b:1", 2, "a:b:2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint);
        char text[96];
        // The call rewrites the text in place, so each literal is copied into a writable buffer
        // with room to grow.
        std::strcpy(text, c.endpoint);
        EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, c.port), 0);
        EXPECT_STREQ(text, c.want);
    }
}

TEST(LauncherEndpoint, SettingThePortRefusesBadArgumentsAndReportsACut)
{
    // The same buffer goes through every refused call, so comparing it after each one shows that a
    // refusal writes nothing.
    char text[96] = "host:1";
    for (int port : {0, -1, 65536}) {
        EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, port), -1) << port;
        EXPECT_STREQ(text, "host:1");
    }
    EXPECT_EQ(launcher_endpoint_set_port(text, 3, 7000), -1);
    EXPECT_STREQ(text, "host:1");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 7000), -1);

    // "host:7000" is 9 characters plus the terminator. In 8 bytes it is cut to "host:70", so
    // unlike the refusals above, this -1 comes with a changed text.
    EXPECT_EQ(launcher_endpoint_set_port(text, 8, 7000), -1) << "host:7000 needs 10 bytes";
    EXPECT_STREQ(text, "host:70");

    // A host keeps 63 bytes, cut before a character it would split.
    std::string long_host = std::string(62, 'h') + "\xC3\xA9" + "tail";
    std::strcpy(text, long_host.c_str());
    EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 7000), 0);
    EXPECT_EQ(std::string(text), std::string(62, 'h') + ":7000");
}

} // namespace
