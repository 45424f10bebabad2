/* input_diag_first_form.cpp: the self-check's pad log until the self-check
** arrives. It is never recording here, so the sample is dropped. */
#include "state/input_diag_hooks.h"

void psx_selfcheck_note_pad(int, int32_t, uint8_t, uint8_t, uint8_t, uint8_t, int) {}
