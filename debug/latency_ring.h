/* latency_ring.h: the present-latency ring: for each host frame, the
** wall-clock stamps from input sampling to the end of the buffer swap, fed by
** the host frame step and every present path whether or not the debug server
** runs. Times come from the monotonic clock (nanosecond ticks); summaries
** are in microseconds. Emulation thread only. */
#ifndef KORVANE_DEBUG_LATENCY_RING_H
#define KORVANE_DEBUG_LATENCY_RING_H

#include <stddef.h>
#include <stdint.h>

#define LATENCY_RING_RECORDS 4096u
#define LATENCY_BACKEND_MAX_CHARS 15

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the next frame's record and stamps its input time (once per host
** frame step, after sampling input). */
void latency_ring_frame_begin(void);
/* Stamps mark 1 (paced), 2 (swap begin) or 3 (swap end) of the newest
** record; other marks and marks before the first record are ignored. */
void latency_ring_mark(int mark);
/* Notes the swap interval in force, for latency summaries. */
void latency_ring_set_present_mode(int interval);
/* Notes the presenting renderer's name ("opengl", "vulkan", "software");
** at most 15 characters are kept, null is ignored. */
void latency_ring_set_backend(const char *name);
/* Takes the input time of the newest record again (input re-sampled after
** the pacing wait); nothing before the first record. */
void latency_ring_restamp_input(void);

/* {"backend":..,"present_mode":..,"frames":..,"frame_period":{..},
** "input_to_swap":{..},"swap_block":{..},"input_to_paced":{..}} over the last
** `window` frames (0 or less: 240); returns the length. */
int latency_ring_summary_json(char *buf, size_t size, int window);
/* [{"f":..,"input":..,"paced":..,"swap_begin":..,"swap_end":..},...] for the
** last `count` frames (0 or less: 120), microseconds from the first listed
** frame's input, -1.0 for a stamp not taken; returns the length. */
int latency_ring_dump_json(char *buf, size_t size, int count);

/* The clock the stamps read and its ticks per second; a null reader puts
** the monotonic clock back (tests give a clock of their own). */
void latency_ring_set_clock(uint64_t (*read_ticks)(void), uint64_t ticks_per_second);
/* Empty ring, backend "?", present mode 1 (start-up's values). */
void latency_ring_reset(void);

#ifdef __cplusplus
}
#endif

#endif
