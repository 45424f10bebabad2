/* capture_thread.h: a named host thread for the overlay capture writers, a
** thin layer over std::thread in the shape of the host's thread calls
** (create with a name and one pointer, wait for the end). SDL stays out of
** this folder. */
#ifndef KORVANE_DISPATCH_CAPTURE_THREAD_H
#define KORVANE_DISPATCH_CAPTURE_THREAD_H

typedef struct CaptureThread CaptureThread;
typedef void (*CaptureThreadFn)(void *data);

/* Starts fn(data) at low priority; null when the thread cannot start. */
CaptureThread *capture_thread_create(CaptureThreadFn fn, const char *name, void *data);
/* Joins and frees; null does nothing. */
void capture_thread_wait(CaptureThread *thread);

#endif
