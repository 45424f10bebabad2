/* frame_step_internal.h: the frame step's per-step rules shared by its files
** (and their tests). Main thread only. */
#ifndef KORVANE_FRONTEND_FRAME_STEP_INTERNAL_H
#define KORVANE_FRONTEND_FRAME_STEP_INTERNAL_H

#include <stdint.h>

/* One step of the load acceleration state for a step that is (or is not)
** loading; answers whether acceleration is on for this step. */
bool load_acceleration_step(bool loading);
/* One step of movie skip with the decoder's frame count and whether an XA
** stream plays; when it acts it ends the movie for the game (the total
** table) or holds Start on pad 1, and answers true. */
bool movie_skip_step(uint32_t decoded, bool xa);

#endif
