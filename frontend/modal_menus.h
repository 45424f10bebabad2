/* modal_menus.h: the savestate menu and the rewind strip as modal loops of
** the frame step. While one is open the guest stays paused inside the frame
** step: the loop polls events, keys and player 1's gamepad every 8 ms and
** presents the held picture with the overlays. Main thread only. */
#ifndef KORVANE_FRONTEND_MODAL_MENUS_H
#define KORVANE_FRONTEND_MODAL_MENUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_MENU_SLOTS 12
#define SAVESTATE_MENU_REPEAT_MS 159 /* a held direction moves again after more than this */
#define MODAL_MENU_POLL_MS 8

/* One poll of player 1's gamepad as the menu reads it (held levels). */
typedef struct SavestateMenuPad {
    int prev;   /* D-pad left or up, or the left stick well left */
    int next;   /* D-pad right or down, or the left stick well right */
    int load;   /* South */
    int save;   /* West */
    int cancel; /* East */
    int toggle; /* the save-state-menu pad binding */
} SavestateMenuPad;

int savestate_menu_is_open(void);
int savestate_menu_selected_slot(void);
/* Opens the menu; key is the keycode that opened it (0: the pad binding). */
void savestate_menu_open(int32_t key);
/* Moves the selection by step, wrapping within the twelve slots. */
void savestate_menu_move(int step);
/* Saves to (save non-zero) or loads from the selected slot; 1 when the
** request was queued (the menu then closes). */
int savestate_menu_submit(int save);
/* One SDL event as the menu's loop handles it. */
void savestate_menu_handle_event(const void *sdl_event);
/* Player 1's gamepad and the menu's pad binding as held now. */
void savestate_menu_read_pad(SavestateMenuPad *pad);
/* One pad poll at now_ms (host milliseconds). */
void savestate_menu_poll_nav(const SavestateMenuPad *pad, uint64_t now_ms);

/* The rewind strip's inputs as held levels. */
typedef struct RewindLoopInputs {
    int left;
    int right;
    int confirm;
    int cancel;
} RewindLoopInputs;
/* The held levels from the keyboard state (indexed by scancode), player 1's
** pad word (keyboard binds or gamepad map, whichever player 1 uses) and
** player 1's gamepad. */
void rewind_loop_read_inputs(const bool *keys, RewindLoopInputs *in);

/* The held picture with the overlays, on the renderer in use. */
void rewind_pause_present(void);
/* Frame step 7: the menu loop while the menu is open, then the rewind loop
** while the strip is open. */
void frame_step_modal_menus(void);

/* Menu and its image closed, slot 0, pad state forgotten (tests). */
void modal_menus_reset(void);

#ifdef __cplusplus
}
#endif

#endif
