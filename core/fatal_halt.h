/* fatal_halt.h: the one way an unrecoverable guest condition ends the run,
** and the run report written at every end of the process.
**
** Files, in the current directory: "psx_last_run_report.json" (fatal halt,
** crash signal, normal exit) and one freeze dump (fatal halt, crash signal).
** Callers that have a one-line reason write "psx_crash.txt" themselves
** before halting (psx_crash_file_write).
**
** Signals: SIGSEGV and SIGABRT write the reports from the handler (async-
** signal-safe) and re-raise. SIGINT, SIGTERM and SIGUSR1 only post a soft
** exit: the running loop polls psx_soft_exit_pending() and calls
** psx_soft_exit_now(), whose normal exit writes the report (the launcher's
** frame loop closes its window on one, and start-up then honours it). A
** second such signal before the loop honoured the first ends the process
** at once.
*/
#ifndef KORVANE_CORE_FATAL_HALT_H
#define KORVANE_CORE_FATAL_HALT_H

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RUN_REPORT_FILE "psx_last_run_report.json"
#define PSX_CRASH_FILE "psx_crash.txt"

/* Text of the first fatal reason; null until a fatal halt or crash signal. */
extern const char *g_psx_fatal_reason;

/* Writes the run report and freeze dump (first call only), then ends the
** process with status 1. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char *reason);

/* Builds and writes the run report; the second argument is ignored. */
void psx_crash_trace_dump(const char *reason, const char *unused);
void psx_crash_trace_install_handlers(void);
void psx_crash_trace_set_exit_origin(const char *origin);

void psx_soft_exit_handler(int sig);
void psx_atexit_handler(void);
void psx_signal_handler(int sig);

/* The signal of a posted soft exit, 0 when none. */
int psx_soft_exit_pending(void);
/* Honours a posted soft exit: records its origin and exits with status 0
** (the at-exit report follows). Returns when none is posted. */
void psx_soft_exit_now(void);

/* Writes one reason line to "psx_crash.txt" (created or truncated);
** returns 1 when written. */
int psx_crash_file_write(const char *reason);

#ifdef __cplusplus
}
#endif

#endif
