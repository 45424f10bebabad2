/* fibers.cpp: cooperative host fibers over getcontext/makecontext/
** swapcontext, all on the calling (main) thread.
** Owns: fiber records, their stacks and the current-fiber pointer.
** Leaves to others: what runs on a fiber (the guest thread model), which
** fiber owns an exception frame (core/exceptions.cpp asks psx_fiber_current).
**
** A fiber's stack is mapped on its own with one inaccessible guard page
** below it: a guest thread that runs its stack out faults there (and the
** crash handler, on its own signal stack, reports it) instead of writing
** over whatever the heap put beneath.
**
** Under AddressSanitizer every switch is announced with the sanitizer's
** fiber annotations, so ASan knows which stack is live; without them it
** reports false stack overflows and use-after-returns. The main thread's own
** stack bounds are learned on the first switch away from it.
**
** No RAII objects here: code on a fiber may be abandoned by longjmp.
*/
#include "core/fibers.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_FIBER_ASAN 1
#endif
#endif

#ifdef KORVANE_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

struct PsxFiber {
    ucontext_t context;
    void *stack;                /* the usable stack; null for the converted thread */
    size_t stack_bytes;
    void *mapping;              /* guard page, then the stack */
    size_t mapping_bytes;
    void (*entry)(void *);
    void *argument;
    const void *asan_bottom;    /* stack bounds announced to the sanitizer */
    size_t asan_size;
    void *asan_fake_stack;
};

static PsxFiber *s_current;
static PsxFiber *s_switch_from; /* the fiber a switch just left */

#ifdef KORVANE_FIBER_ASAN
static void asan_start_switch(PsxFiber *from, PsxFiber *to)
{
    __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->asan_bottom, to->asan_size);
}

/* On the fiber that now runs: learn the bounds of the one we left when it is
** the converted thread (its stack was not allocated here). */
static void asan_finish_switch(PsxFiber *self)
{
    const void *old_bottom = NULL;
    size_t old_size = 0;
    __sanitizer_finish_switch_fiber(self ? self->asan_fake_stack : NULL, &old_bottom, &old_size);
    if (s_switch_from && !s_switch_from->stack) {
        s_switch_from->asan_bottom = old_bottom;
        s_switch_from->asan_size = old_size;
    }
}
#else
static void asan_start_switch(PsxFiber *from, PsxFiber *to) {}
static void asan_finish_switch(PsxFiber *self) {}
#endif

PsxFiber *psx_fiber_convert_thread(void)
{
    if (s_current)
        return s_current;
    PsxFiber *f = (PsxFiber *)calloc(1, sizeof *f);
    if (!f)
        return NULL;
    s_current = f;
    return f;
}

PsxFiber *psx_fiber_current(void)
{
    return s_current;
}

/* makecontext passes only ints: the record arrives as two 32-bit halves. */
static void fiber_trampoline(unsigned int hi, unsigned int lo)
{
    PsxFiber *self = (PsxFiber *)(((uintptr_t)hi << 32) | (uintptr_t)lo);
    asan_finish_switch(NULL);
    self->entry(self->argument);
    abort(); /* an entry must switch away for good, never return */
}

/* getcontext returns twice; kept out of frames with locals that matter. */
static int capture_context(ucontext_t *context)
{
    return getcontext(context);
}

static void unmap_stack(PsxFiber *f)
{
    if (f->mapping)
        munmap(f->mapping, f->mapping_bytes);
}

/* The stack, whole pages, above one guard page that no access may touch
** (stacks grow down). 1 on success. */
static int map_stack(PsxFiber *f, size_t stack_bytes)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    stack_bytes = (stack_bytes + page - 1) / page * page;
    void *m = mmap(NULL, stack_bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (m == MAP_FAILED)
        return 0;
    f->mapping = m;
    f->mapping_bytes = stack_bytes + page;
    if (mprotect(m, page, PROT_NONE) != 0) {
        unmap_stack(f);
        return 0;
    }
    f->stack = (uint8_t *)m + page;
    f->stack_bytes = stack_bytes;
    return 1;
}

PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *argument)
{
    if (stack_bytes < PSX_FIBER_MIN_STACK_BYTES)
        stack_bytes = PSX_FIBER_MIN_STACK_BYTES;
    PsxFiber *f = (PsxFiber *)calloc(1, sizeof *f);
    if (!f)
        return NULL;
    if (!map_stack(f, stack_bytes) || capture_context(&f->context) != 0) {
        unmap_stack(f);
        free(f);
        return NULL;
    }
    stack_bytes = f->stack_bytes;
    f->entry = entry;
    f->argument = argument;
    f->asan_bottom = f->stack;
    f->asan_size = stack_bytes;
    f->context.uc_stack.ss_sp = f->stack;
    f->context.uc_stack.ss_size = stack_bytes;
    f->context.uc_link = NULL;
    uintptr_t p = (uintptr_t)f;
    makecontext(&f->context, (void (*)(void))fiber_trampoline, 2, (unsigned int)(p >> 32),
                (unsigned int)(p & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_switch(PsxFiber *fiber)
{
    PsxFiber *from = s_current;
    if (!fiber || fiber == from || !from)
        return;
    s_current = fiber; /* code on the target already sees itself as current */
    s_switch_from = from;
    asan_start_switch(from, fiber);
    swapcontext(&from->context, &fiber->context);
    asan_finish_switch(from);
}

void psx_fiber_destroy(PsxFiber *fiber)
{
    if (!fiber || fiber == s_current)
        return;
    unmap_stack(fiber);
    free(fiber);
}

size_t psx_fiber_stack_bytes(const PsxFiber *fiber)
{
    return fiber ? fiber->stack_bytes : 0;
}
