/* overlay_backend.h: the code provider and autocompile status beside the
** start-up calls of overlay_services.h. */
#ifndef KORVANE_DISPATCH_OVERLAY_BACKEND_H
#define KORVANE_DISPATCH_OVERLAY_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The five slots of the one provider, in this order. */
typedef struct CodeProvider {
    const char *name;
    int (*configured)(void);
    int (*request)(void); /* 1 when a compile run started */
    int (*busy)(void);
    void (*poll_main)(void); /* once per presented frame, guest thread */
} CodeProvider;

const CodeProvider *code_provider_active(void);
int overlay_backend_active(void);
/* The PATH probe on a given value (the cached answer reads PATH). */
int autocompile_probe_path(const char *path);
void autocompile_poll_main(void);
/* Retry delay after this many consecutive failures. */
uint64_t autocompile_backoff_ms(uint32_t consecutive_failures);
const char *autocompile_degraded_reason(void);
int autocompile_status_json(char *buf, size_t size);
void autocompile_shutdown(void);
void autocompile_mark_done_for_test(void);
void overlay_backend_reset(void);

#ifdef __cplusplus
}
#endif

#endif
