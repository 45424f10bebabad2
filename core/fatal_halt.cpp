/* fatal_halt.cpp: fatal halt. This first form only says why on standard
** error and ends the process with status 1; the run report and freeze dump
** come with the crash-report module. */
#include "core/fatal_halt.h"

#include <stdio.h>
#include <stdlib.h>

void psx_fatal_halt(const char *reason)
{
    fprintf(stderr, "korvane runtime: fatal: %s\n", reason ? reason : "(unknown)");
    fflush(NULL);
    _Exit(1);
}
