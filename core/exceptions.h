/* exceptions.h: exception entry, return and escapes. */
#ifndef KORVANE_CORE_EXCEPTIONS_H
#define KORVANE_CORE_EXCEPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the guest's exception handler runs. */
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif

#endif
