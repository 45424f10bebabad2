/* overlay_services_reset.cpp: returns every overlay service (capture,
** autocapture, cache, libraries, service table, dispatch, backend, shadow
** comparison) to its start state, in one call for start-up and tests. */
#include "dispatch/overlay_services.h"

#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_shadow_diff.h"

void overlay_services_reset(void)
{
    overlay_autocapture_reset();
    overlay_capture_reset();
    overlay_cache_reset();
    overlay_library_reset();
    overlay_service_reset();
    overlay_dispatch_reset();
    overlay_backend_reset();
    overlay_shadow_reset();
}
