/* lazy_pages.h: zeroed memory mapped at its first use.
** For the large diagnostic rings that a run may never touch: mapped pages
** cost no start-up time and no memory until written, where the same array
** in static memory is walked page by page at every process exit by the
** sanitizer build's leak check. The leak check does not look inside a
** mapping either, so what lives there must hold no heap pointers.
*/
#ifndef KORVANE_CORE_LAZY_PAGES_H
#define KORVANE_CORE_LAZY_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Maps `length_bytes` zeroed bytes into *slot unless another thread was
** first; returns *slot, or null when the mapping fails (the next call tries
** again). The mapping lives as long as the process. */
void *lazy_pages_map(void **slot, size_t length_bytes);

/* *slot, mapped first when it is still null. Any thread may call it. */
static inline void *lazy_pages_get(void **slot, size_t length_bytes)
{
    void *pages = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    return pages ? pages : lazy_pages_map(slot, length_bytes);
}

#ifdef __cplusplus
}
#endif

#endif
