/* launcher_udp_port.cpp: bind probes and endpoint texts (see the header). */
#include "launcher/launcher_udp_port.h"

#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "launcher/model_files.h"

namespace {

// Finds UDP ports by trying to bind them, and reads or replaces the port in a host:port text. Both
// searches walk upward from a first port and call launcher_udp_port_available for one candidate at
// a time, stopping at the first that binds. Nothing is reserved between calls, so the caller's own
// bind can still fail. The two endpoint functions touch text only.
constexpr int kGuestPortCount = 32;
constexpr size_t kHostBytes = 64; /* hosts keep at most 63 bytes */

bool port_in_range(int port)
{
    return port >= 1 && port <= 65535;
}

} // namespace

int launcher_udp_port_available(int port)
{
    if (!port_in_range(port))
        return 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons((uint16_t)port);
    // The wildcard address also conflicts with a socket that holds the port on just one local
    // address, so such a port counts as taken.
    int bound = bind(fd, (const struct sockaddr *)&address, sizeof address) == 0;
    close(fd);
    return bound;
}

int launcher_udp_find_free_port(int start_port, int span)
{
    if (!port_in_range(start_port))
        start_port = LAUNCHER_UDP_DEFAULT_PORT;
    if (span <= 0)
        span = LAUNCHER_UDP_DEFAULT_SPAN;
    // A start of 65530 with a span of 32 probes only 65530 to 65535, then gives -1.
    for (int i = 0; i < span && start_port + i <= 65535; i++)
        if (launcher_udp_port_available(start_port + i))
            return start_port + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t capacity)
{
    int port = -1;
    for (int i = 0; i < kGuestPortCount && port < 0; i++)
        if (launcher_udp_port_available(LAUNCHER_UDP_GUEST_FIRST_PORT + i))
            port = LAUNCHER_UDP_GUEST_FIRST_PORT + i;
    if (port < 0 || !out || capacity < 16)
        return -1;
    int written = snprintf(out, capacity, "0.0.0.0:%d", port);
    return (written > 0 && (size_t)written < capacity) ? 0 : -1;
}

int launcher_endpoint_port(const char *endpoint)
{
    const char *colon = endpoint ? strrchr(endpoint, ':') : nullptr;
    if (!colon)
        return LAUNCHER_UDP_DEFAULT_PORT;
    /* Leading digits; counting stops past 65535, so a long run of digits is
    ** out of range instead of an overflow. */
    int value = 0;
    for (const char *p = colon + 1; *p >= '0' && *p <= '9' && value <= 65535; p++)
        value = value * 10 + (*p - '0');
    // Without digits the value stays 0, so "host:" gives the default just as "host:70000" does,
    // while "host:7790x" gives 7790.
    return port_in_range(value) ? value : LAUNCHER_UDP_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char *endpoint, size_t capacity, int port)
{
    if (!endpoint || capacity < 4 || !port_in_range(port))
        return -1;
    const char *colon = strrchr(endpoint, ':');
    // The host is copied out first because endpoint is both the source and the target.
    const std::string whole_host(endpoint, colon ? (size_t)(colon - endpoint) : strlen(endpoint));
    char host[kHostBytes];
    safe_copy(host, sizeof host, whole_host.c_str());
    char text[kHostBytes + 8];
    snprintf(text, sizeof text, "%s:%d", host[0] ? host : "0.0.0.0", port);
    safe_copy(endpoint, capacity, text);
    return strlen(text) < capacity ? 0 : -1;
}
