/* launcher_udp_port.h: UDP port probes and endpoint texts for the netplay
** host dialog. A port counts as free when a fresh IPv4 UDP socket can be
** bound to it on all interfaces; the probe socket is closed at once and
** nothing is sent, so an answer is only a hint for the moment it was taken.
** An endpoint is a host, ':' and a decimal port; an empty host stands for
** "0.0.0.0". No messages, no shared state. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_UDP_PORT_H
#define KORVANE_LAUNCHER_LAUNCHER_UDP_PORT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_UDP_DEFAULT_PORT 7777
#define LAUNCHER_UDP_DEFAULT_SPAN 32
#define LAUNCHER_UDP_GUEST_FIRST_PORT 7778 /* guests bind within 7778..7809 */

/* 1 when port is 1..65535 and a bind to it on 0.0.0.0 succeeds, else 0. */
int launcher_udp_port_available(int port);
/* The first bindable port of start, start + 1, ... within span ports and
** not past 65535, else -1. A start outside 1..65535 becomes 7777, a span
** of 0 or less 32. */
int launcher_udp_find_free_port(int start_port, int span);
/* 0 with "0.0.0.0:<port>" for the first bindable guest port; -1 when none
** is free, out is null, capacity is below 16 or the text does not fit. */
int launcher_udp_prepare_guest_bind(char *out, size_t capacity);
/* The decimal port after the last ':' when it is 1..65535, else 7777. */
int launcher_endpoint_port(const char *endpoint);
/* Rewrites endpoint in place as "<host>:<port>": the host is the text
** before the last ':' (the whole text without one), cut to 63 bytes, and
** "0.0.0.0" when empty. 0 when it fitted; -1 for a null text, a capacity
** below 4 or a port outside 1..65535 (text untouched), or when the new text
** was cut to fit (at a character boundary). */
int launcher_endpoint_set_port(char *endpoint, size_t capacity, int port);

#ifdef __cplusplus
}
#endif

#endif
