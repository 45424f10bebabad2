/* savestate_front.h: what the frontend does when a savestate operation
** ends (called by the slot and rewind code at the safe point). */
#ifndef KORVANE_FRONTEND_SAVESTATE_FRONT_H
#define KORVANE_FRONTEND_SAVESTATE_FRONT_H

#ifdef __cplusplus
extern "C" {
#endif

/* After a committed state load, before the guest resumes (also the
** rewind's loads): mods, presentation, renderers, then the post-load probe. */
void psx_frontend_on_savestate_loaded(void);
/* After a self-check reload, before the guest resumes: the audio clock
** counts afresh and a 24-bit cut-over is dropped; inside a movie the next
** present is forced. Renderers stage VRAM again either way. */
void psx_frontend_on_rb_snap_loaded(void);
/* operation 0 save, 1 load; slot 0..11; ok 1 or 0. */
void psx_frontend_on_savestate_notify(int operation, int slot, int ok);

#ifdef __cplusplus
}
#endif

#endif
