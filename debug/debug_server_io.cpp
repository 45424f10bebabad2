/* debug_server_io.cpp: the debug server's listening socket, its I/O thread,
** and the hand-off of one request at a time to the emulation thread.
** Owns: the socket, the I/O thread, the hand-off slot and its mutex and
** conditions, the reply wait, the send-stall counter.
** Leaves to others: the reply buffer (debug/debug_reply.cpp), the command
** table (debug/debug_command_table.cpp), the start-up switches and trace
** stores (debug/debug_server_start.cpp), the sampler (debug/phase_sampler.cpp).
**
** One request's road:
**   I/O thread                         emulation thread (debug_server_poll)
**   accept, read one line (2 s)
**   quoted ping? answer, close
**   post: slot, POSTED, gen++  ---->   POSTED? copy the line, note gen
**   wait (30 s unless set shorter)     run the command (no lock held)
**                              <----   still POSTED with that gen? READY
**   READY: take the reply buffer,
**   IDLE; else IDLE (cancelled) and
**   the busy answer; unlock, send, close
**
** Invariants:
**   (1) The slot, the state and gen change only under s_io.mutex.
**   (2) A command's reply is handed over only for the request it ran (same
**       gen, still POSTED): a request whose wait ended is cancelled (IDLE)
**       and never runs later, and no stale reply reaches a newer request.
**   (3) Nothing is sent while the mutex is held, so a slow reader never
**       holds up debug_server_poll.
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
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/hooks.h"
#include "debug/phase_sampler.h"

#define LISTEN_BACKLOG 16
#define RECEIVE_LIMIT_MS 2000       /* a client has this long to send its line */
#define SEND_CHUNK_BYTES 1048576u
#define SEND_CHUNK_TIMEOUT_S 2
#define SEND_LIMIT_MS 15000
#define CLOSE_DRAIN_MS 200          /* after the reply, unread client bytes are taken off */
#define ACCEPT_RETRY_NS 5000000L

enum { DEBUG_IO_IDLE = 0, DEBUG_IO_POSTED = 1, DEBUG_IO_READY = 2 };

static struct {
    std::atomic<int> port{DEBUG_SERVER_DEFAULT_PORT};
    std::atomic<int> listen_fd{-1};
    std::atomic<int> listen_err{0};
    std::atomic<int> client_fd{-1};    /* the request cycle never holds one */
    std::atomic<int> io_running{0};
    std::atomic<uint64_t> send_stall_ms{0};
    std::atomic<uint32_t> reply_wait_ms{DEBUG_SERVER_REPLY_WAIT_MS};
    std::atomic<int> sync_ready{0};    /* mutex, conditions and reply buffer exist */

    pthread_t io_thread;               /* touched by init and shutdown only */
    int io_thread_live;

    pthread_mutex_t mutex;
    pthread_cond_t req_cv;             /* a request was posted */
    pthread_cond_t resp_cv;            /* a reply is ready, or shutdown */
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

/* ---- Sending ------------------------------------------------------------ */

/* Sends the whole reply in 1 MiB chunks, 2 s per chunk and 15 s in all at
** most; a failed or timed-out chunk ends the reply there. */
static void send_all_blocking(int fd, const char *data, size_t length)
{
    const uint64_t start = now_ms();
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct timeval tv = {SEND_CHUNK_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < length) {
        if (now_ms() - start > SEND_LIMIT_MS)
            break;
        size_t chunk = length - sent;
        if (chunk > SEND_CHUNK_BYTES)
            chunk = SEND_CHUNK_BYTES;
        /* A peer that has gone must not raise SIGPIPE. */
        ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += (size_t)n;
        starvation_watchdog_heartbeat();
    }
    if (flags >= 0 && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags);
    s_io.send_stall_ms.fetch_add(now_ms() - start, std::memory_order_relaxed);
}

/* Ends a connection. Bytes the client sent past its line would turn the
** close into a reset that can destroy the reply still in flight, so the
** write side is shut first and unread bytes are taken off for a moment. */
static void close_connection(int fd)
{
    shutdown(fd, SHUT_WR);
    const uint64_t until = now_ms() + CLOSE_DRAIN_MS;
    char scratch[4096];
    for (;;) {
        const uint64_t now = now_ms();
        if (now >= until)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, (int)(until - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    close(fd);
}

/* ---- The I/O thread ----------------------------------------------------- */

/* Reads the client's line: until a line feed or 8,191 bytes arrive. 0 when
** the peer closes, fails or has not sent its line within 2 s. */
static int receive_line(int fd, char line[DEBUG_REQUEST_BYTES])
{
    char buf[DEBUG_REQUEST_BYTES];
    size_t have = 0;
    const uint64_t until = now_ms() + RECEIVE_LIMIT_MS;
    while (have < DEBUG_REQUEST_BYTES - 1) {
        const uint64_t now = now_ms();
        if (now >= until)
            return 0;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, (int)(until - now));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        ssize_t n = recv(fd, buf + have, DEBUG_REQUEST_BYTES - 1 - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        const int has_lf = memchr(buf + have, '\n', (size_t)n) != NULL;
        have += (size_t)n;
        if (has_lf)
            break;
    }
    debug_request_extract(buf, have, line);
    return 1;
}

/* Posts the line and waits for its reply; the reply (or the busy answer) is
** sent after the mutex is released (3). */
static void hand_off(int fd, const char *line, char **send_buf, size_t *send_cap)
{
    pthread_mutex_lock(&s_io.mutex);
    strncpy(s_io.req, line, DEBUG_REQUEST_BYTES - 1);
    s_io.req[DEBUG_REQUEST_BYTES - 1] = '\0';
    s_io.state = DEBUG_IO_POSTED;
    s_io.gen++;
    pthread_cond_signal(&s_io.req_cv);

    /* One deadline for the whole wait: a wake-up that is not the reply
    ** (spurious, or another signal) does not restart it. */
    const uint32_t wait_ms = s_io.reply_wait_ms.load(std::memory_order_relaxed);
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += wait_ms / 1000u;
    deadline.tv_nsec += (long)(wait_ms % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    while (s_io.state != DEBUG_IO_READY && s_io.io_running.load()) {
        if (pthread_cond_timedwait(&s_io.resp_cv, &s_io.mutex, &deadline) == ETIMEDOUT)
            break;
    }
    size_t length = 0;
    const int ready = s_io.state == DEBUG_IO_READY;
    if (ready)
        debug_reply_exchange(send_buf, send_cap, &length);
    s_io.state = DEBUG_IO_IDLE; /* a request without its reply is cancelled (2) */
    pthread_mutex_unlock(&s_io.mutex);

    if (ready) {
        if (length > 0)
            send_all_blocking(fd, *send_buf, length);
    } else {
        send_all_blocking(fd, DEBUG_IO_BUSY, sizeof DEBUG_IO_BUSY - 1);
    }
}

static void *io_thread_main(void *arg)
{
    const int listen_fd = (int)(intptr_t)arg;
    char line[DEBUG_REQUEST_BYTES];
    char *send_buf = NULL; /* the reply buffer the emulation thread handed over last */
    size_t send_cap = 0;
    while (s_io.io_running.load()) {
        int fd = accept4(listen_fd, NULL, NULL, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!s_io.io_running.load())
                break;
            struct timespec pause = {0, ACCEPT_RETRY_NS};
            nanosleep(&pause, NULL);
            continue;
        }
        if (!receive_line(fd, line)) {
            close(fd);
            continue;
        }
        if (debug_request_is_io_ping(line))
            send_all_blocking(fd, DEBUG_IO_PONG, sizeof DEBUG_IO_PONG - 1);
        else
            hand_off(fd, line, &send_buf, &send_cap);
        close_connection(fd);
    }
    free(send_buf);
    return NULL;
}

/* ---- Life cycle --------------------------------------------------------- */

static int create_sync_objects(void)
{
    if (s_io.sync_ready.load())
        return 1;
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        return 0;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int ok = pthread_mutex_init(&s_io.mutex, NULL) == 0;
    ok = ok && pthread_cond_init(&s_io.req_cv, &attr) == 0;
    ok = ok && pthread_cond_init(&s_io.resp_cv, &attr) == 0;
    pthread_condattr_destroy(&attr);
    ok = ok && debug_reply_init();
    if (ok)
        s_io.sync_ready.store(1);
    return ok;
}

static int open_listener(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    if (s_io.state == DEBUG_IO_POSTED && s_io.gen == gen) { /* (2) */
        s_io.state = DEBUG_IO_READY;
        pthread_cond_signal(&s_io.resp_cv);
    }
    pthread_mutex_unlock(&s_io.mutex);
}

void debug_server_shutdown(void)
{
    /* Inside a command (quit): what it appended so far is its reply, handed
    ** over before the I/O thread is told to stop, so it is sent, not the busy answer. */
    if (s_io.sync_ready.load() && debug_reply_in_command()) {
        pthread_mutex_lock(&s_io.mutex);
        if (s_io.state == DEBUG_IO_POSTED && s_io.gen == s_io.running_gen) {
            s_io.state = DEBUG_IO_READY;
            pthread_cond_signal(&s_io.resp_cv);
        }
        pthread_mutex_unlock(&s_io.mutex);
    }
    s_io.io_running.store(0);
    const int fd = s_io.listen_fd.exchange(-1);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR); /* wakes the I/O thread out of accept */
    if (s_io.io_thread_live) {
        pthread_mutex_lock(&s_io.mutex);
        pthread_cond_broadcast(&s_io.resp_cv);
        pthread_mutex_unlock(&s_io.mutex);
        pthread_join(s_io.io_thread, NULL);
        s_io.io_thread_live = 0;
    }
    /* Closed only once the thread is gone, so it never accepts on a reused descriptor. */
    if (fd >= 0)
        close(fd);
    const int client = s_io.client_fd.exchange(-1);
    if (client >= 0)
        close(client);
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
