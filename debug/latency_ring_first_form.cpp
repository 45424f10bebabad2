/* latency_ring_first_form.cpp: the latency ring's frontend notes before the
** ring exists; they are kept so a later reader has them, nothing is timed. */
#include "debug/latency_ring.h"

static struct {
    int present_mode;
    const char *backend;
    unsigned long long frames_begun;
} s_latency_first;

void latency_ring_frame_begin(void)
{
    s_latency_first.frames_begun++;
}

void latency_ring_mark(int mark)
{
    /* No records to stamp before the ring exists. */
    (void)mark;
}

void latency_ring_set_present_mode(int interval)
{
    s_latency_first.present_mode = interval;
}

void latency_ring_set_backend(const char *name)
{
    s_latency_first.backend = name;
}

void latency_ring_restamp_input(void)
{
}
