/* lazy_pages.cpp: the slow path of lazy_pages_get (see lazy_pages.h). */
#include "core/lazy_pages.h"

#include <sys/mman.h>

void *lazy_pages_map(void **slot, size_t length_bytes)
{
    void *pages = mmap(nullptr, length_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (pages == MAP_FAILED)
        return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    void *expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, pages, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return pages;
    munmap(pages, length_bytes); /* another thread mapped it first */
    return expected;
}
