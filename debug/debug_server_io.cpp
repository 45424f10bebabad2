/* debug_server_io.cpp: the debug server's listening socket, its I/O thread,
** and the hand-off of one request at a time to the emulation thread.
** Owns: the socket, the I/O thread and its connections, the hand-off slot
** with its mutex and wake-up, the reply wait, the send-stall counter.
** Leaves to others: the reply buffer (debug/debug_reply.cpp), the command
** table (debug/debug_command_table.cpp), the start-up switches and trace
** stores (debug/debug_server_start.cpp), the sampler (debug/phase_sampler.cpp).
**
** The I/O thread serves the listening socket and every connection from one
** poll loop, so no client waits for another: a silent or slow client, or a
** request waiting for the emulation thread, holds up only itself.
**
** One connection's road (I/O thread):
**   accept -> READING: its line, within 2 s of the accept, else closed
**     quoted ping -> SENDING the pong          empty line -> closed
**     else -> QUEUED (its reply wait starts now) -> POSTED when the slot is free
**   POSTED: the emulation thread runs it      (debug_server_poll)
**     READY -> SENDING the reply; the wait over first -> SENDING the busy answer
**   SENDING: without blocking, 15 s in all, 2 s at most without progress
**   CLOSING: the write side shut, unread bytes taken off for 200 ms, closed
**
** Invariants:
**   (1) The slot, the state and gen change only under s_io.mutex.
**   (2) A command's reply is handed over only for the request it ran (same
**       gen, still POSTED): a request whose wait ended is cancelled (IDLE)
**       and never runs later, and no stale reply reaches a newer request.
**   (3) Nothing is sent while the mutex is held, and the I/O thread never
**       blocks on a client, so debug_server_poll is never held up.
**   (4) Only 127.0.0.1 is bound.
*/
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/hooks.h"
#include "debug/phase_sampler.h"

#define LISTEN_BACKLOG 16
#define MAX_CONNECTIONS 64          /* more wait in the listen backlog */
#define RECEIVE_LIMIT_MS 2000       /* a client has this long to send its line */
#define SEND_CHUNK_BYTES 1048576u
#define SEND_STALL_LIMIT_MS 2000    /* a reply ends when the client takes nothing for this long */
#define SEND_LIMIT_MS 15000
#define CLOSE_DRAIN_MS 200          /* after the reply, unread client bytes are taken off */

enum { DEBUG_IO_IDLE = 0, DEBUG_IO_POSTED = 1, DEBUG_IO_READY = 2 };

static struct {
    std::atomic<int> port{DEBUG_SERVER_DEFAULT_PORT};
    std::atomic<int> listen_fd{-1};
    std::atomic<int> listen_err{0};
    std::atomic<int> client_fd{-1};    /* the request cycle never holds one */
    std::atomic<int> io_running{0};
    std::atomic<uint64_t> send_stall_ms{0};
    std::atomic<uint32_t> reply_wait_ms{DEBUG_SERVER_REPLY_WAIT_MS};
    std::atomic<int> sync_ready{0};    /* mutex, wake-up and reply buffer exist */

    pthread_t io_thread;               /* touched by init and shutdown only */
    int io_thread_live;
    int wake_fd;                       /* eventfd: a reply is ready, or shutdown */

    pthread_mutex_t mutex;
    /* Under mutex (1): */
    char req[DEBUG_REQUEST_BYTES];
    int state;                         /* DEBUG_IO_* */
    uint64_t gen;                      /* of the posted request */
    /* Emulation thread: the gen of the request being run. */
    uint64_t running_gen;
} s_io;

/* The emulation thread's copy of the request; a static, because a guest
** fiber's stack is small and the poll never nests. */
static char s_poll_line[DEBUG_REQUEST_BYTES];

static uint64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void wake_io_thread(void)
{
    const uint64_t one = 1;
    ssize_t n;
    do
        n = write(s_io.wake_fd, &one, sizeof one);
    while (n < 0 && errno == EINTR);
}

/* ---- Connections (I/O thread only) -------------------------------------- */

enum ConnState { CONN_FREE, CONN_READING, CONN_QUEUED, CONN_POSTED, CONN_SENDING, CONN_CLOSING };

typedef struct Connection {
    int fd;
    int state;               /* ConnState */
    uint64_t deadline_ms;    /* READING: the line; QUEUED, POSTED: the reply wait;
                             ** SENDING: the whole reply; CLOSING: the drain */
    uint64_t order;          /* QUEUED: first come, first posted */
    uint64_t gen;            /* POSTED: the slot's gen for this request */
    size_t have;             /* READING: bytes received */
    char in[DEBUG_REQUEST_BYTES];
    char line[DEBUG_REQUEST_BYTES];
    /* SENDING: */
    const char *out;         /* the reply, or a fixed answer */
    char *owned;             /* the reply buffer when out is one */
    size_t owned_cap;
    size_t out_len, out_sent;
    uint64_t send_start_ms, progress_ms;
} Connection;

static struct {
    Connection conn[MAX_CONNECTIONS];
    uint64_t next_order;
    char *spare;             /* an empty reply buffer to hand the emulation thread */
    size_t spare_cap;
} s_net;

static int connections_in_use(void)
{
    int n = 0;
    for (const Connection &c : s_net.conn)
        n += c.state != CONN_FREE;
    return n;
}

static void release_reply_buffer(Connection *c)
{
    if (c->owned) {
        if (!s_net.spare) {
            s_net.spare = c->owned;
            s_net.spare_cap = c->owned_cap;
        } else {
            free(c->owned);
        }
    }
    c->owned = NULL;
    c->owned_cap = 0;
    c->out = NULL;
}

static void drop(Connection *c)
{
    if (c->state == CONN_SENDING)
        s_io.send_stall_ms.fetch_add(now_ms() - c->send_start_ms, std::memory_order_relaxed);
    release_reply_buffer(c);
    close(c->fd);
    c->fd = -1;
    c->state = CONN_FREE;
}

/* The write side shut first: bytes the client sent past its line would
** otherwise turn the close into a reset that can destroy the reply in flight. */
static void begin_closing(Connection *c, uint64_t now)
{
    if (c->state == CONN_SENDING)
        s_io.send_stall_ms.fetch_add(now - c->send_start_ms, std::memory_order_relaxed);
    release_reply_buffer(c);
    shutdown(c->fd, SHUT_WR);
    c->state = CONN_CLOSING;
    c->deadline_ms = now + CLOSE_DRAIN_MS;
}

static void begin_sending(Connection *c, const char *data, size_t length, uint64_t now)
{
    c->state = CONN_SENDING;
    c->out = data;
    c->out_len = length;
    c->out_sent = 0;
    c->send_start_ms = c->progress_ms = now;
    c->deadline_ms = now + SEND_LIMIT_MS;
    if (length == 0)
        begin_closing(c, now);
}

static void accept_new(int listen_fd, uint64_t now)
{
    while (connections_in_use() < MAX_CONNECTIONS) {
        const int fd = accept4(listen_fd, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        for (Connection &c : s_net.conn) {
            if (c.state != CONN_FREE)
                continue;
            c.fd = fd;
            c.state = CONN_READING;
            c.have = 0;
            c.deadline_ms = now + RECEIVE_LIMIT_MS;
            break;
        }
    }
}

/* Takes what arrived of the line: until a line feed or 8,191 bytes; the
** rest is never read. A peer that closes or fails first gets no reply. */
static void receive(Connection *c, uint64_t now)
{
    ssize_t n;
    do
        n = recv(c->fd, c->in + c->have, DEBUG_REQUEST_BYTES - 1 - c->have, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        drop(c);
        return;
    }
    const int has_lf = memchr(c->in + c->have, '\n', (size_t)n) != NULL;
    c->have += (size_t)n;
    if (!has_lf && c->have < DEBUG_REQUEST_BYTES - 1)
        return;
    debug_request_extract(c->in, c->have, c->line);
    if (debug_request_is_io_ping(c->line)) {
        begin_sending(c, DEBUG_IO_PONG, sizeof DEBUG_IO_PONG - 1, now);
    } else if (!c->line[0]) {
        begin_closing(c, now); /* runs nothing, answers nothing */
    } else {
        c->state = CONN_QUEUED;
        c->order = s_net.next_order++;
        c->deadline_ms = now + s_io.reply_wait_ms.load(std::memory_order_relaxed);
    }
}

static void send_some(Connection *c, uint64_t now)
{
    while (c->out_sent < c->out_len) {
        size_t chunk = c->out_len - c->out_sent;
        if (chunk > SEND_CHUNK_BYTES)
            chunk = SEND_CHUNK_BYTES;
        /* A peer that has gone must not raise SIGPIPE. */
        const ssize_t n = send(c->fd, c->out + c->out_sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            drop(c);
            return;
        }
        c->out_sent += (size_t)n;
        c->progress_ms = now;
        starvation_watchdog_heartbeat();
    }
    begin_closing(c, now);
}

static void drain(Connection *c)
{
    char scratch[4096];
    for (;;) {
        const ssize_t n = recv(c->fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        drop(c); /* the client closed, or failed */
        return;
    }
}

/* ---- Hand-off (I/O thread side) ----------------------------------------- */

static Connection *posted_connection(void)
{
    for (Connection &c : s_net.conn)
        if (c.state == CONN_POSTED)
            return &c;
    return NULL;
}

/* A ready reply goes to its connection; a posted request whose wait ended
** is cancelled (2) and answered busy. */
static void settle_posted(uint64_t now)
{
    Connection *c = posted_connection();
    if (!c)
        return;
    pthread_mutex_lock(&s_io.mutex);
    const int ready = s_io.state == DEBUG_IO_READY && s_io.gen == c->gen;
    const int expired = !ready && now >= c->deadline_ms;
    size_t length = 0;
    if (ready) {
        debug_reply_exchange(&s_net.spare, &s_net.spare_cap, &length);
        c->owned = s_net.spare;
        c->owned_cap = s_net.spare_cap;
        s_net.spare = NULL;
        s_net.spare_cap = 0;
    }
    if (ready || expired)
        s_io.state = DEBUG_IO_IDLE;
    pthread_mutex_unlock(&s_io.mutex);
    if (ready)
        begin_sending(c, c->owned, length, now);
    else if (expired)
        begin_sending(c, DEBUG_IO_BUSY, sizeof DEBUG_IO_BUSY - 1, now);
}

/* With the slot free, the request queued first is posted. */
static void post_next(void)
{
    if (posted_connection())
        return;
    Connection *first = NULL;
    for (Connection &c : s_net.conn)
        if (c.state == CONN_QUEUED && (!first || c.order < first->order))
            first = &c;
    if (!first)
        return;
    pthread_mutex_lock(&s_io.mutex);
    memcpy(s_io.req, first->line, sizeof s_io.req);
    s_io.state = DEBUG_IO_POSTED;
    first->gen = ++s_io.gen;
    pthread_mutex_unlock(&s_io.mutex);
    first->state = CONN_POSTED;
}

/* ---- The I/O thread ----------------------------------------------------- */

/* Time limits of every connection; answers the poll timeout in ms. */
static int enforce_deadlines(uint64_t now)
{
    uint64_t next = UINT64_MAX;
    for (Connection &c : s_net.conn) {
        switch (c.state) {
        case CONN_READING:
            if (now >= c.deadline_ms)
                drop(&c);
            break;
        case CONN_QUEUED:
            if (now >= c.deadline_ms)
                begin_sending(&c, DEBUG_IO_BUSY, sizeof DEBUG_IO_BUSY - 1, now);
            break;
        case CONN_SENDING:
            if (now >= c.deadline_ms || now - c.progress_ms >= SEND_STALL_LIMIT_MS)
                drop(&c); /* the reply ends where it stopped */
            break;
        case CONN_CLOSING:
            if (now >= c.deadline_ms)
                drop(&c);
            break;
        default:
            break;
        }
        uint64_t due = c.deadline_ms;
        if (c.state == CONN_SENDING && c.progress_ms + SEND_STALL_LIMIT_MS < due)
            due = c.progress_ms + SEND_STALL_LIMIT_MS;
        if (c.state != CONN_FREE && due < next)
            next = due;
    }
    if (next == UINT64_MAX)
        return -1;
    return next <= now ? 0 : next - now > 60000u ? 60000 : (int)(next - now);
}

/* The last of the thread: a ready reply (quit's) and replies already being
** sent go out in full within their limits, waiting requests get the busy
** answer, and every connection is closed. */
static void finish_connections(void)
{
    settle_posted(now_ms());
    for (Connection &c : s_net.conn) {
        if (c.state == CONN_QUEUED || c.state == CONN_POSTED)
            begin_sending(&c, DEBUG_IO_BUSY, sizeof DEBUG_IO_BUSY - 1, now_ms());
        while (c.state == CONN_SENDING) {
            struct pollfd p = {c.fd, POLLOUT, 0};
            const int r = poll(&p, 1, SEND_STALL_LIMIT_MS);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                drop(&c);
                break;
            }
            const uint64_t now = now_ms();
            send_some(&c, now);
            if (c.state == CONN_SENDING && now >= c.deadline_ms)
                drop(&c);
        }
        if (c.state != CONN_FREE)
            drop(&c);
    }
    free(s_net.spare);
    s_net.spare = NULL;
    s_net.spare_cap = 0;
}

static void *io_thread_main(void *arg)
{
    const int listen_fd = (int)(intptr_t)arg;
    struct pollfd fds[MAX_CONNECTIONS + 2];
    Connection *polled[MAX_CONNECTIONS + 2];
    for (Connection &c : s_net.conn) {
        c.fd = -1;
        c.state = CONN_FREE;
    }
    int timeout = -1;
    while (s_io.io_running.load()) {
        int n = 0;
        fds[n] = {s_io.wake_fd, POLLIN, 0};
        polled[n++] = NULL;
        const int listening = connections_in_use() < MAX_CONNECTIONS;
        if (listening) {
            fds[n] = {listen_fd, POLLIN, 0};
            polled[n++] = NULL;
        }
        for (Connection &c : s_net.conn) {
            const short events = c.state == CONN_READING || c.state == CONN_CLOSING ? POLLIN
                                 : c.state == CONN_SENDING                        ? POLLOUT
                                                                                  : 0;
            if (!events)
                continue;
            fds[n] = {c.fd, events, 0};
            polled[n++] = &c;
        }
        if (poll(fds, (nfds_t)n, timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t r = read(s_io.wake_fd, &count, sizeof count);
            (void)r;
        }
        if (!s_io.io_running.load())
            break;
        const uint64_t now = now_ms();
        settle_posted(now);
        if (listening && (fds[1].revents & POLLIN))
            accept_new(listen_fd, now);
        for (int i = 0; i < n; i++) {
            Connection *c = polled[i];
            if (!c || !fds[i].revents || c->fd != fds[i].fd)
                continue;
            if (c->state == CONN_READING)
                receive(c, now);
            else if (c->state == CONN_SENDING)
                send_some(c, now);
            else if (c->state == CONN_CLOSING)
                drain(c);
        }
        enforce_deadlines(now);
        settle_posted(now);
        post_next();
        timeout = enforce_deadlines(now);
    }
    finish_connections();
    return NULL;
}

/* ---- Life cycle --------------------------------------------------------- */

static int create_sync_objects(void)
{
    if (s_io.sync_ready.load())
        return 1;
    s_io.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s_io.wake_fd < 0)
        return 0;
    int ok = pthread_mutex_init(&s_io.mutex, NULL) == 0;
    ok = ok && debug_reply_init();
    if (ok)
        s_io.sync_ready.store(1);
    return ok;
}

static int open_listener(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        s_io.listen_err.store(errno);
        printf("korvane: debug server socket() FAILED\n");
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); /* (4) */
    addr.sin_port = htons((uint16_t)port);
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        s_io.listen_err.store(errno);
        printf("korvane: debug server bind(%d) FAILED\n", port);
        close(fd);
        return -1;
    }
    s_io.listen_err.store(0);
    printf("korvane: debug server LISTENING on 127.0.0.1:%d\n", port);
    return fd;
}

int debug_server_init(int port)
{
    if (port > 0 && port <= 65535)
        s_io.port.store(port);
    debug_server_read_env_switches();
    if (s_io.listen_fd.load() >= 0)
        return 1; /* already listening */

    const int fd = open_listener(s_io.port.load());
    if (fd < 0)
        return 0;
    s_io.listen_fd.store(fd);
    phase_sampler_start();

    if (create_sync_objects()) {
        pthread_mutex_lock(&s_io.mutex);
        s_io.state = DEBUG_IO_IDLE;
        pthread_mutex_unlock(&s_io.mutex);
        s_io.io_running.store(1);
        if (pthread_create(&s_io.io_thread, NULL, io_thread_main, (void *)(intptr_t)fd) == 0) {
            pthread_setname_np(s_io.io_thread, "psx-dbg-io");
            s_io.io_thread_live = 1;
        } else {
            s_io.io_running.store(0);
        }
    }
    debug_server_prepare_trace_stores();
    return 1;
}

void debug_server_run_request(const char *line)
{
    debug_reply_begin();
    if (line[0])
        debug_command_dispatch(line);
    debug_reply_end(line[0] ? json_get_int(line, "id", 0) : 0);
}

void debug_server_poll(void)
{
    starvation_watchdog_heartbeat();
    if (!s_io.sync_ready.load(std::memory_order_acquire) || debug_reply_in_command())
        return; /* never started, or a command reached a safe point: no nesting */
    pthread_mutex_lock(&s_io.mutex);
    if (s_io.state != DEBUG_IO_POSTED) {
        pthread_mutex_unlock(&s_io.mutex);
        return;
    }
    memcpy(s_poll_line, s_io.req, sizeof s_poll_line);
    const uint64_t gen = s_io.gen;
    s_io.running_gen = gen;
    pthread_mutex_unlock(&s_io.mutex);

    debug_server_run_request(s_poll_line);

    pthread_mutex_lock(&s_io.mutex);
    const int handed = s_io.state == DEBUG_IO_POSTED && s_io.gen == gen; /* (2) */
    if (handed)
        s_io.state = DEBUG_IO_READY;
    pthread_mutex_unlock(&s_io.mutex);
    if (handed)
        wake_io_thread();
}

int debug_server_request_waiting(void)
{
    if (!s_io.sync_ready.load(std::memory_order_acquire))
        return 0;
    pthread_mutex_lock(&s_io.mutex);
    const int waiting = s_io.state == DEBUG_IO_POSTED;
    pthread_mutex_unlock(&s_io.mutex);
    return waiting;
}

void debug_server_shutdown(void)
{
    /* Inside a command (quit): what it appended so far is its reply, handed
    ** over before the I/O thread is told to stop, so it is sent, not the busy answer. */
    if (s_io.sync_ready.load() && debug_reply_in_command()) {
        pthread_mutex_lock(&s_io.mutex);
        if (s_io.state == DEBUG_IO_POSTED && s_io.gen == s_io.running_gen)
            s_io.state = DEBUG_IO_READY;
        pthread_mutex_unlock(&s_io.mutex);
    }
    s_io.io_running.store(0);
    const int fd = s_io.listen_fd.exchange(-1);
    if (s_io.io_thread_live) {
        wake_io_thread();
        pthread_join(s_io.io_thread, NULL);
        s_io.io_thread_live = 0;
    }
    /* Closed only once the thread is gone, so it never accepts on a reused descriptor. */
    if (fd >= 0)
        close(fd);
    const int client = s_io.client_fd.exchange(-1);
    if (client >= 0)
        close(client);
    if (s_io.sync_ready.load()) {
        pthread_mutex_lock(&s_io.mutex);
        s_io.state = DEBUG_IO_IDLE;
        pthread_mutex_unlock(&s_io.mutex);
    }
    debug_server_restore_switches();
}

void debug_server_get_status(int32_t *listening, int32_t *port, int32_t *listen_error)
{
    if (listening)
        *listening = s_io.listen_fd.load() != -1;
    if (port)
        *port = s_io.port.load();
    if (listen_error)
        *listen_error = s_io.listen_err.load();
}

int debug_server_is_connected(void)
{
    return s_io.client_fd.load() != -1;
}

void debug_server_set_reply_wait_ms(uint32_t wait_ms)
{
    s_io.reply_wait_ms.store(wait_ms ? wait_ms : DEBUG_SERVER_REPLY_WAIT_MS, std::memory_order_relaxed);
}

uint32_t debug_server_get_reply_wait_ms(void)
{
    return s_io.reply_wait_ms.load(std::memory_order_relaxed);
}

uint64_t debug_server_get_tcp_stall_ms(void)
{
    return s_io.send_stall_ms.load(std::memory_order_relaxed);
}

uint64_t debug_server_get_tcp_drops(void)
{
    return 0;
}
