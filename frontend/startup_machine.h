/* startup_machine.h: the start-up steps from the loaded BIOS to the guest
** run and back. */
#ifndef KORVANE_FRONTEND_STARTUP_MACHINE_H
#define KORVANE_FRONTEND_STARTUP_MACHINE_H

#include "frontend/frontend_settings.h"
#include "frontend/startup_state.h"

#include <stdint.h>

#include <filesystem>
#include <string>

/* PSX_PARITY_WATCH: comma-separated numbers in any C base, empty items
** skipped, at most PARITY_TRACE_WATCH_MAX kept; returns the count. */
int parse_watch_list(const char *list, uint32_t *out);

/* PSX_PARITY_TRACE (not beginning with "0"): configures the parity trace
** from PSX_PARITY_TCB, PSX_PARITY_TRIGGER and PSX_PARITY_WATCH (or their
** defaults), arms it and prints its line; PSX_PARITY_TRACE or PSX_DEVTRACE
** arm the device trace. Just before the guest starts. */
void arm_diagnostic_traces(void);

/* A player's input record from the launch choices: the device text trimmed;
** empty or "none" is no source, "keyboard" the keyboard, "auto", "gamepad"
** or "controller" any gamepad, any other text the gamepad of that name (at
** most 39 characters, case kept); mode and deadzone stored beside it. */
void fill_player_record(PlayerInput &player, const std::string &device, int mode, int deadzone);

/* The renderer choice and the GPU's configuration (after the BIOS is
** loaded): the backend, gpu_init, the scale, the geometry switches and
** their lines. Clears the netplay present modes and sets them again under
** netplay; leaves the OpenGL framebuffer-present switch as configured. */
void choose_renderer(const LaunchState &state);

/* Counters, rings and present records back to their boot values. */
void reset_for_boot(void);

/* Renderer, devices, host or headless set-up, CPU context and boot plan, then
** the guest run and the shutdown; the process exit code. */
int run_machine(LaunchState &state, const std::filesystem::path &bios, const std::string &disc, const char *argv0);

#endif
