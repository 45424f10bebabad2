/* input_diag_hooks.h: what the host input sampler reports to the self-check
** and to the start-button timing diagnostics. */
#ifndef KORVANE_STATE_INPUT_DIAG_HOOKS_H
#define KORVANE_STATE_INPUT_DIAG_HOOKS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stages a slot's pad sample for the self-check's input log (slots 0..7). */
void psx_selfcheck_note_pad(int slot, int32_t word, uint8_t left_x, uint8_t left_y, uint8_t right_x,
                            uint8_t right_y, int analog);

/* On when PSX_START_CONSUMER is exactly "1". */
bool psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t frame, int32_t word);

/* On when PSX_START_BISECT is exactly "1". */
bool psx_start_bisect_enabled(void);
void psx_start_bisect_log(const char *mode, uint32_t frame, int held, int pressed, int pressed_again,
                          int port_pressed, int a, int b, int c);

#ifdef __cplusplus
}
#endif

#endif
