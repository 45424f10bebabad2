/* shutdown.h: the end of a run: the exit trace beside the working folder, the
** completion line and the orderly teardown. */
#ifndef KORVANE_FRONTEND_SHUTDOWN_H
#define KORVANE_FRONTEND_SHUTDOWN_H

#include "dispatch/guest_interface.h"

#include <cstdio>

/* The final registers, the newest (at most 128) function-trace records
** oldest first, and 40 stack words from below SP, as JSON. */
void write_exit_trace(std::FILE *out, const CPUState &cpu);

/* Writes "psx_cps_exit_trace.json" in the working folder (skipped when it
** cannot be opened), honours PSX_EXIT_HALT, prints the completion line and
** tears the runtime down. */
void finish_guest_run(const CPUState &cpu);

/* Netplay, cards and the debug server closed; safe when they never started. */
void shutdown_runtime(void);

#endif
