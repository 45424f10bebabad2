/* present_shot.h: screenshots asked for by a tool and taken by whichever
** presenter shows the next frame (so the file holds what the player sees).
**
** A requester records present_shot_seq(), calls present_shot_request() and
** waits for the sequence to change; present_shot_ok() then tells whether the
** file was written. A refused request returns 0 and never moves the counter. */
#ifndef KORVANE_FRONTEND_PRESENT_SHOT_H
#define KORVANE_FRONTEND_PRESENT_SHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

#define PRESENT_SHOT_NAME_MAX 511 /* characters of a requested relative path */

/* Screenshots go to <dir>/screenshots; until a directory is set, every
** request is refused. Start-up passes the writable-state directory. */
void present_shot_set_state_dir(const char *dir);
/* Queues a screenshot. path is relative to the screenshots folder, has no
** ".." component and at most 511 characters; anything else is refused. */
int present_shot_request(const char *path);
/* For presenters: 1 and the resolved file path of a pending request. */
int present_shot_take(char *buffer, int size);
void present_shot_done(int ok);
/* Writes a taken path as a PNG (8-bit RGB, rows top first), making its
** folders; the file is replaced whole, and a link at its name is refused,
** never followed; 1 when written. */
int present_shot_write_png(const char *path, const uint8_t *rgb, unsigned width, unsigned height);
unsigned present_shot_seq(void);
int present_shot_ok(void);
/* The software presenter's capture: reads back the render target and writes
** the pending screenshot, if any. Called after the picture and the OSD are
** drawn, before SDL_RenderPresent. */
void present_shot_capture_sdl(struct SDL_Renderer *renderer);
/* Clears the slot and the directory (tests, shutdown). */
void present_shot_reset(void);

#ifdef __cplusplus
}
#endif

#endif
