// debug_client.h: a debug server client as a test drives one over loopback:
// connect, send bytes, read the reply to the end of the connection.
#ifndef KORVANE_TESTS_DEBUG_DEBUG_CLIENT_H
#define KORVANE_TESTS_DEBUG_DEBUG_CLIENT_H

#include <string>

// A port the kernel just handed out on 127.0.0.1, free again (0 on failure).
int debug_client_free_port();

// A connected socket to 127.0.0.1:port, or -1.
int debug_client_connect(int port);

// Sends all of `bytes` (MSG_NOSIGNAL); false when the peer went away first.
bool debug_client_send(int fd, const std::string &bytes);

// Reads until the server closes the connection or `limit_ms` pass.
// `closed` (may be null) tells which of the two ended the read.
std::string debug_client_read_all(int fd, int limit_ms, bool *closed = nullptr);

// One request: connect, send `bytes`, read the reply, close.
// An empty result is "no reply" (or no connection).
std::string debug_request(int port, const std::string &bytes, int limit_ms = 10000);

#endif
