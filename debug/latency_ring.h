/* latency_ring.h: the present-latency diagnostic ring as the frontend feeds it. */
#ifndef KORVANE_DEBUG_LATENCY_RING_H
#define KORVANE_DEBUG_LATENCY_RING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the next frame's record (once per host frame step). */
void latency_ring_frame_begin(void);
/* Stamps mark 1 (paced), 2 (swap begin) or 3 (swap end) of the open record;
** other marks and marks before the first record are ignored. */
void latency_ring_mark(int mark);
/* Notes the swap interval in force, for latency summaries. */
void latency_ring_set_present_mode(int interval);
/* Notes the presenting renderer's name ("opengl", "vulkan", "software"). */
void latency_ring_set_backend(const char *name);
/* Takes the input time again (input re-sampled after the pacing wait). */
void latency_ring_restamp_input(void);

#ifdef __cplusplus
}
#endif

#endif
