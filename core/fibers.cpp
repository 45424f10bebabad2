/* fibers.cpp: cooperative host fibers over getcontext/makecontext/
** swapcontext, all on the calling (main) thread.
** Owns: fiber records, their stacks and the current-fiber pointer.
** Leaves to others: what runs on a fiber (the guest thread model), which
** fiber owns an exception frame (core/exceptions.cpp asks psx_fiber_current).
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
#include <ucontext.h>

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
    void *stack;                /* null for the converted thread */
    size_t stack_bytes;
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

PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *argument)
{
    if (stack_bytes < PSX_FIBER_MIN_STACK_BYTES)
        stack_bytes = PSX_FIBER_MIN_STACK_BYTES;
    PsxFiber *f = (PsxFiber *)calloc(1, sizeof *f);
    if (!f)
        return NULL;
    f->stack = malloc(stack_bytes);
    if (!f->stack || capture_context(&f->context) != 0) {
        free(f->stack);
        free(f);
        return NULL;
    }
    f->stack_bytes = stack_bytes;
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
    free(fiber->stack);
    free(fiber);
}

size_t psx_fiber_stack_bytes(const PsxFiber *fiber)
{
    return fiber ? fiber->stack_bytes : 0;
}
