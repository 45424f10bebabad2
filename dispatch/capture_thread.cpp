/* capture_thread.cpp: std::thread behind the capture writers' thread calls.
** The thread lowers its own scheduling priority and takes the given name so
** it reads as a background writer in host tools. */
#include "dispatch/capture_thread.h"

#include <new>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <thread>

struct CaptureThread {
    std::thread thread;
};

static void thread_body(CaptureThreadFn fn, void *data, const char *name)
{
    char short_name[16]; /* the kernel keeps 15 characters */
    strncpy(short_name, name ? name : "", sizeof short_name - 1);
    short_name[sizeof short_name - 1] = '\0';
    pthread_setname_np(pthread_self(), short_name);
    (void)setpriority(PRIO_PROCESS, 0, 10); /* per-thread on Linux; failure only costs priority */
    fn(data);
}

CaptureThread *capture_thread_create(CaptureThreadFn fn, const char *name, void *data)
{
    CaptureThread *t = new (std::nothrow) CaptureThread;
    if (!t)
        return nullptr;
    try {
        t->thread = std::thread(thread_body, fn, data, name);
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

void capture_thread_wait(CaptureThread *thread)
{
    if (!thread)
        return;
    if (thread->thread.joinable())
        thread->thread.join();
    delete thread;
}
