/* launcher_input.h: the gamepads the launcher screens are driven with and
** list for the player-source choices. Up to eight are kept open; they open
** on the first poll that sees them and close on the first that does not. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_INPUT_H
#define KORVANE_LAUNCHER_LAUNCHER_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LAUNCHER_INPUT_MAX_PADS 8

typedef struct LauncherPadInfo {
    uint32_t id;     /* SDL joystick instance id */
    char name[64];   /* SDL's gamepad name, or "Gamepad" */
    char guid[40];   /* SDL's GUID text */
    int gyro_valid;  /* 1 when a gyroscope reading was taken this poll */
    float gyro_z;    /* third gyroscope value, radians per second */
} LauncherPadInfo;

/* Fills at most min(capacity, 8) entries with the connected gamepads, opens
** newly seen ones, closes those no longer listed; with want_gyro, reads the
** gyroscope of pads that have one. Returns the number filled. */
int launcher_input_poll(LauncherPadInfo *pads, int capacity, int want_gyro);
/* Bit n for each pressed SDL gamepad button n (0..25); 0 for an id with no
** open slot. */
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
/* 1 when no button is pressed and both sticks and triggers lie within
** -7999..7999; also 1 for an id with no open slot. */
int launcher_input_gamepad_at_rest(uint32_t id);
void launcher_input_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
