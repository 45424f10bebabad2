/* fatal_halt.cpp: the fatal halt, the crash-signal, soft-exit and at-exit
** handlers, and the one-line crash file.
** Owns: the fatal reason, the halted flag, the exit origin, the soft-exit post.
** Leaves to others: the report's content (core/fatal_halt_report.cpp), the
** freeze dump (core/freeze_dump.cpp).
**
** Who writes what:
**   psx_fatal_halt      run report + freeze dump (first call), exit(1)
**   SIGSEGV / SIGABRT   run report + freeze dump from the handler, re-raise
**   SIGINT/TERM/USR1    post a soft exit only; the loop's psx_soft_exit_now()
**                       (the game's, or start-up's once the launcher window
**                       closed on it) exits normally and the at-exit handler
**                       writes the report
**   normal exit         run report with reason "atexit", unless a fatal one exists
** Handlers run on an alternate stack so that a stack overflow still reports.
*/
#include "core/fatal_halt.h"
#include "core/fatal_halt_internal.h"
#include "core/freeze_dump.h"
#include "core/safe_file.h"
#include "debug/crash_report_hooks.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define REASON_BYTES 512u
#define ORIGIN_BYTES 64u
#define ALT_STACK_BYTES (64u * 1024u)

const char *g_psx_fatal_reason;

static struct {
    char reason[REASON_BYTES];   /* copy of the first fatal reason */
    char origin[ORIGIN_BYTES];
    int halted;                  /* first fatal halt happened */
    int in_atexit;               /* the at-exit handler is running */
    int crash_signal_active;     /* re-entry guard of the crash-signal handler */
    volatile sig_atomic_t soft_exit_signal;
} s_fh = {{0}, "unknown", 0, 0, 0, 0};

static uint8_t s_alt_stack[ALT_STACK_BYTES];

static void copy_text(char *dst, size_t cap, const char *src)
{
    size_t i = 0;
    for (; src[i] && i + 1 < cap; i++)
        dst[i] = src[i];
    dst[i] = '\0';
}

const char *crash_exit_origin(void)
{
    return s_fh.origin;
}

void psx_crash_trace_set_exit_origin(const char *origin)
{
    if (origin)
        copy_text(s_fh.origin, sizeof s_fh.origin, origin);
}

/* Keeps the first reason only. */
static void record_fatal_reason(const char *reason)
{
    if (g_psx_fatal_reason)
        return;
    copy_text(s_fh.reason, sizeof s_fh.reason, reason);
    __atomic_store_n(&g_psx_fatal_reason, (const char *)s_fh.reason, __ATOMIC_RELEASE);
}

void psx_fatal_halt(const char *reason)
{
    if (!s_fh.halted) {
        s_fh.halted = 1;
        if (!reason)
            reason = "(fatal)";
        record_fatal_reason(reason);
        /* One line for whoever watches standard error; the report has the rest. */
        fprintf(stderr, "korvane runtime: fatal: %s\n", g_psx_fatal_reason);
        psx_crash_trace_dump(g_psx_fatal_reason, NULL);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    } else {
        /* The first halt never returns, so a second one runs while the
        ** process is already exiting (an at-exit handler or a destructor):
        ** exit() must not run again. */
        _exit(1);
    }
    int32_t listening = 0, port = 0;
    debug_server_get_status(&listening, &port, NULL);
    if (!listening) {
        fflush(NULL);
        if (s_fh.in_atexit)
            _exit(1); /* exit() may not run again from inside an at-exit handler */
        exit(1);
    }
    fprintf(stderr,
            "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
            "queries.\n",
            g_psx_fatal_reason ? g_psx_fatal_reason : "(fatal)", (int)port);
    for (;;) {
        debug_server_poll();
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
    }
}

void psx_atexit_handler(void)
{
    s_fh.in_atexit = 1;
    if (__atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE))
        return; /* the fatal report stays */
    psx_crash_trace_dump("atexit", NULL);
}

void psx_signal_handler(int sig)
{
    if (!__atomic_exchange_n(&s_fh.crash_signal_active, 1, __ATOMIC_ACQ_REL)) {
        char reason[32] = "signal_";
        JsonOut o; /* number formatting only */
        jo_init(&o, reason + 7, sizeof reason - 7, 0);
        jo_i64(&o, sig);
        psx_crash_trace_dump(reason, NULL);
        record_fatal_reason(reason);
        freeze_heartbeat_fatal_dump(reason);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void psx_soft_exit_handler(int sig)
{
    if (s_fh.soft_exit_signal != 0) {
        /* Asked twice and the loop has not honoured the first: stop now. */
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    s_fh.soft_exit_signal = sig;
}

int psx_soft_exit_pending(void)
{
    return (int)s_fh.soft_exit_signal;
}

void psx_soft_exit_now(void)
{
    int sig = (int)s_fh.soft_exit_signal;
    if (sig == 0)
        return;
    psx_crash_trace_set_exit_origin(sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft");
    fflush(NULL);
    exit(0);
}

static void install(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, NULL);
}

void psx_crash_trace_install_handlers(void)
{
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    sigaltstack(&ss, NULL);
    install(SIGSEGV, psx_signal_handler, SA_ONSTACK);
    install(SIGABRT, psx_signal_handler, SA_ONSTACK);
    install(SIGINT, psx_soft_exit_handler, SA_RESTART);
    install(SIGTERM, psx_soft_exit_handler, SA_RESTART);
    install(SIGUSR1, psx_soft_exit_handler, SA_RESTART);
    static int s_atexit_registered;
    if (!s_atexit_registered) {
        s_atexit_registered = 1;
        atexit(psx_atexit_handler);
    }
}

int psx_crash_file_write(const char *reason)
{
    int fd = safe_file_open_write(PSX_CRASH_FILE, 0, NULL, 0);
    if (fd < 0)
        return 0;
    const char *text = reason ? reason : "(fatal)";
    int ok = crash_write_all(fd, text, strlen(text)) && crash_write_all(fd, "\n", 1);
    return close(fd) == 0 && ok;
}
