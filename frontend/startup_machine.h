/* startup_machine.h: the start-up steps from the loaded BIOS to the guest
** run and back. */
#ifndef KORVANE_FRONTEND_STARTUP_MACHINE_H
#define KORVANE_FRONTEND_STARTUP_MACHINE_H

#include "frontend/startup_state.h"

#include <filesystem>
#include <string>

/* PSX_PARITY_WATCH: comma-separated numbers in any C base, empty items
** skipped, at most PARITY_TRACE_WATCH_MAX kept; returns the count. */
int parse_watch_list(const char *list, uint32_t *out);

/* Counters, rings and present records back to their boot values. */
void reset_for_boot(void);

/* Renderer, devices, host or headless set-up, CPU context and boot plan, then
** the guest run and the shutdown; the process exit code. */
int run_machine(LaunchState &state, const std::filesystem::path &bios, const std::string &disc, const char *argv0);

#endif
