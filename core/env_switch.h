/* env_switch.h: the usual rule of an on/off environment switch: on when set,
** not empty and not starting with "0". Read at every call; a caller that must
** read a switch once keeps the answer. */
#ifndef KORVANE_CORE_ENV_SWITCH_H
#define KORVANE_CORE_ENV_SWITCH_H

#ifdef __cplusplus
extern "C" {
#endif

int env_switch_on(const char *name);

#ifdef __cplusplus
}
#endif

#endif
