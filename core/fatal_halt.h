/* fatal_halt.h: the one way an unrecoverable guest condition ends the run. */
#ifndef KORVANE_CORE_FATAL_HALT_H
#define KORVANE_CORE_FATAL_HALT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the run report and freeze dump, then ends the process with status 1. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char *reason);

#ifdef __cplusplus
}
#endif

#endif
