/* latency_ring_first_form.cpp: the latency ring's frontend notes before the
** ring exists; they are kept so a later reader has them, nothing is timed. */
#include "debug/latency_ring.h"

static struct {
    int present_mode;
    const char *backend;
} s_latency_first;

void latency_ring_set_present_mode(int interval)
{
    s_latency_first.present_mode = interval;
}

void latency_ring_set_backend(const char *name)
{
    s_latency_first.backend = name;
}

/* Frames and marks are not timed until the ring exists. */
void latency_ring_frame_begin(void)
{
}

void latency_ring_mark(int mark)
{
    (void)mark;
}

void latency_ring_restamp_input(void)
{
}
