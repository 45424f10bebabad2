/* sio_window.cpp: the controller-port commands' sequence window. */
#include "debug/sio_window.h"

#include "debug/debug_json.h"

// Turns a request's key, before and after values into an inclusive range and tests sequence
// numbers against it.
#define WINDOW_DEFAULT_BEFORE 8
#define WINDOW_DEFAULT_AFTER 16

void sio_window_read(const char *line, const char *key, SioWindow *w)
{
    const int k = json_get_int(line, key, 0);
    int before = json_get_int(line, "before", WINDOW_DEFAULT_BEFORE);
    const int after = json_get_int(line, "after", WINDOW_DEFAULT_AFTER);
    if (before < 0)
        before = 0;
    w->key = k;
    w->lo = (int64_t)k - before;
    if (w->lo < 0)
        w->lo = 0;
    w->hi = after < 0 ? (int64_t)k : (int64_t)k + after;
}

int sio_window_holds(const SioWindow *w, uint64_t seq)
{
    // A negative hi must be ruled out first: cast to unsigned it would turn huge and let in every
    // number from lo upwards.
    return w->hi >= 0 && seq >= (uint64_t)w->lo && seq <= (uint64_t)w->hi;
}
