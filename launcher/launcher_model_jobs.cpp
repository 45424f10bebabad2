/* launcher_model_jobs.cpp: long operations the host runs for the launcher
** (prepare a disc, rebuild, install the toolchain, the two FMV builds) on
** one job thread, and the once-per-frame poll that turns their result into
** texts, a chained rebuild, a relaunch request or a return to the wizard.
** Owns: the single job record g_prep_job, its lock and its thread.
** Leaves to others: what the host does inside a job; the BIOS switch a job
** commits or reverts (launcher_model_bios_select.cpp).
**
** Who touches the record, in order:
**   (1) a starter fills it without the lock: no thread exists then, because
**       starters refuse while job_running is set and the poll clears it only
**       after it has taken the result and joined the thread;
**   (2) the job thread reads its inputs, lets the host fill result and
**       message, then stores ok and done under g_prep_lock as its last act;
**   (3) progress reports and the poll meet under g_prep_lock;
**   (4) the poll, seeing done, takes result, message and ok under the lock,
**       then joins the thread, which has nothing left to do.
** The thread is joined, never detached: launcher_model_shutdown waits for a
** running callback, so no job thread outlives the model it reports to. */
#include "launcher/launcher_model_internal.h"

#include <pthread.h>
#include <string.h>

#include "launcher/model_files.h"

namespace {

struct PrepJob {
    LauncherModel *model; /* null when no result is pending */
    char image[TELVAR_LAUNCHER_PATH_BYTES];
    char result[TELVAR_LAUNCHER_JOB_RESULT_BYTES];
    char message[TELVAR_LAUNCHER_JOB_MESSAGE_BYTES];
    char progress_text[LAUNCHER_STATUS_BYTES];
    char toolchain_zip[TELVAR_LAUNCHER_PATH_BYTES];
    float progress; /* -1 indeterminate */
    int kind;
    int toolchain_mode;
    int ok;
    int done;
    int progress_updated;
    /* The host callback, copied at the start so the thread never reads the
    ** model. */
    TelvarLauncherPrepareDiscFn prepare_disc;
    TelvarLauncherJobFn job;
    TelvarLauncherEnsureToolchainFn ensure_toolchain;
};

PrepJob g_prep_job;
pthread_mutex_t g_prep_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t s_thread;       /* UI thread only */
bool s_thread_live;       /* a thread was created and not yet joined */

struct KindTexts {
    const char *title;
    const char *running;
    const char *done;
    const char *done_relaunch;
    const char *failed;
    const char *missing_callback;
    const char *no_image;
};

const KindTexts kKindTexts[] = {
    {"", "Preparing disc image…", nullptr, nullptr, "Disc prepare failed.", "No prepare callback.", nullptr},
    {"", "Building game…", "Build complete.", "Build complete — restarting…", "Rebuild failed.",
     "No rebuild callback.", "Select a ROM before rebuilding."},
    {nullptr, nullptr, nullptr, nullptr, "Toolchain install failed.", "No toolchain ensure callback.", nullptr},
    {"Optimize FMV Playback", "Optimizing FMV (instrument → train → rebuild)…", "FMV optimize complete.",
     "FMV optimize complete — restarting…", "FMV optimize failed.", "No PGO optimize callback.",
     "Select a disc image before optimizing FMV."},
    {"Apply FMV Timing Opt", "Regenerating sources and rebuilding…", "FMV timing applied.",
     "FMV timing applied — restarting…", "FMV timing apply failed.", "No FMV timing optimize callback.",
     "Select a disc image before applying FMV timing."},
};

void set_text(char *destination, size_t capacity, const char *host_text, const char *fallback)
{
    safe_copy(destination, capacity, lm_text_empty(host_text) ? fallback : host_text);
}

TelvarLauncherJobFn job_callback(const LauncherModel *model, int kind)
{
    switch (kind) {
    case LM_JOB_PREPARE_DISC:
        return model->prepare_disc_progress;
    case LM_JOB_REBUILD:
        return model->rebuild;
    case LM_JOB_PGO:
        return model->pgo_optimize;
    case LM_JOB_FMV_TIMING:
        return model->fmv_timing;
    default:
        return nullptr;
    }
}

const char *host_running_text(const LauncherModel *model, int kind)
{
    switch (kind) {
    case LM_JOB_PREPARE_DISC:
        return model->prepare_text;
    case LM_JOB_REBUILD:
        return model->rebuild_text;
    case LM_JOB_PGO:
        return model->pgo_text;
    case LM_JOB_FMV_TIMING:
        return model->fmv_timing_text;
    default:
        return nullptr;
    }
}

const char *host_done_text(const LauncherModel *model, int kind)
{
    switch (kind) {
    case LM_JOB_REBUILD:
        return model->rebuild_done_text;
    case LM_JOB_PGO:
        return model->pgo_done_text;
    case LM_JOB_FMV_TIMING:
        return model->fmv_timing_done_text;
    default:
        return model->disc_ready_text;
    }
}

void *prep_thread_main(void *context)
{
    PrepJob *job = (PrepJob *)context;
    job->result[0] = '\0';
    job->message[0] = '\0';
    bool ok = false;
    if (job->kind == LM_JOB_TOOLCHAIN) {
        if (job->ensure_toolchain) {
            ok = job->ensure_toolchain(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                       job->message, sizeof job->message, lm_prep_progress_cb, job) != 0;
            if (ok)
                safe_copy(job->result, sizeof job->result, "ok");
        }
    } else if (job->job) {
        ok = job->job(job->image, job->result, sizeof job->result, job->message, sizeof job->message,
                      lm_prep_progress_cb, job) != 0;
    } else if (job->prepare_disc) {
        ok = job->prepare_disc(job->image, job->result, sizeof job->result, job->message, sizeof job->message) != 0;
    } else {
        safe_copy(job->message, sizeof job->message, kKindTexts[job->kind].missing_callback);
    }
    job->result[sizeof job->result - 1] = '\0'; /* the host's texts, kept bounded */
    job->message[sizeof job->message - 1] = '\0';
    pthread_mutex_lock(&g_prep_lock);
    job->ok = ok ? 1 : 0;
    job->done = 1;
    pthread_mutex_unlock(&g_prep_lock);
    return nullptr;
}

void join_thread()
{
    if (!s_thread_live)
        return;
    pthread_join(s_thread, nullptr);
    s_thread_live = false;
}

/* Steps 4 to 7 of every starter; title null keeps job_title. */
bool begin_job(LauncherModel *model, int kind, const char *image, const char *title, const char *text,
               int32_t toolchain_mode = 0, const char *toolchain_zip = nullptr)
{
    join_thread(); /* (1): a collected job's thread may still be returning */
    memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.model = model;
    g_prep_job.progress = -1.0f;
    g_prep_job.kind = kind;
    safe_copy(g_prep_job.image, sizeof g_prep_job.image, image);
    if (kind == LM_JOB_TOOLCHAIN) {
        g_prep_job.toolchain_mode = toolchain_mode;
        safe_copy(g_prep_job.toolchain_zip, sizeof g_prep_job.toolchain_zip, toolchain_zip);
        g_prep_job.ensure_toolchain = model->ensure_toolchain;
    } else {
        g_prep_job.job = job_callback(model, kind);
        if (kind == LM_JOB_PREPARE_DISC && !g_prep_job.job)
            g_prep_job.prepare_disc = model->prepare_disc;
    }

    model->job_running = true;
    model->job_spinner = 0.0f;
    model->job_progress = -1.0f;
    model->status_message[0] = '\0';
    if (title)
        safe_copy(model->job_title, sizeof model->job_title, title);
    safe_copy(model->job_text, sizeof model->job_text, text);
    if (pthread_create(&s_thread, nullptr, prep_thread_main, &g_prep_job) != 0) {
        g_prep_job.model = nullptr;
        model->job_running = false;
        model->job_text[0] = '\0';
        safe_copy(model->status_message, sizeof model->status_message, "Failed to start prepare thread.");
        return false;
    }
    s_thread_live = true;
    return true;
}

bool begin_kind(LauncherModel *model, int kind, const char *image, bool keep_title)
{
    char text[LAUNCHER_STATUS_BYTES];
    set_text(text, sizeof text, host_running_text(model, kind), kKindTexts[kind].running);
    return begin_job(model, kind, image, keep_title ? nullptr : kKindTexts[kind].title, text);
}

/* Kinds 1, 3 and 4: on the current image, which must be set. */
void start_on_image(LauncherModel *model, int kind)
{
    if (!model || model->job_running || !job_callback(model, kind))
        return;
    if (!model->image_path[0]) {
        safe_copy(model->status_message, sizeof model->status_message, kKindTexts[kind].no_image);
        return;
    }
    char image[TELVAR_LAUNCHER_PATH_BYTES];
    safe_copy(image, sizeof image, model->image_path);
    begin_kind(model, kind, image, false);
}

void open_wizard_at_media(LauncherModel *model)
{
    model->setup_open = true;
    model->setup_step = 1;
}

void collect_toolchain(LauncherModel *model, bool ok, const char *message)
{
    model->job_title[0] = '\0';
    if (ok) {
        model->toolchain_ready = true;
        model->toolchain_update_available = false;
        model->toolchain_update_skipped = false;
        model->setup_step = 1;
        safe_copy(model->job_text, sizeof model->job_text, "Build tools ready — continue with BIOS and disc.");
        model->status_message[0] = '\0';
        return;
    }
    model->job_text[0] = '\0';
    set_text(model->status_message, sizeof model->status_message, message, kKindTexts[LM_JOB_TOOLCHAIN].failed);
}

void collect_success(LauncherModel *model, int kind, const char *result)
{
    if (kind == LM_JOB_PREPARE_DISC) {
        launcher_model_set_rom(model, result);
        model->status_message[0] = '\0';
        if (model->rebuild_after_prepare && model->rebuild) {
            char image[TELVAR_LAUNCHER_PATH_BYTES];
            safe_copy(image, sizeof image, model->image_path);
            begin_kind(model, LM_JOB_REBUILD, image, true);
            return; /* the rebuild's end commits or reverts a pending switch */
        }
        lm_bios_commit_switch(model);
        model->return_to_setup = false;
        model->disc_prepared = true;
        set_text(model->job_text, sizeof model->job_text, model->disc_ready_text, "Disc ready.");
        return;
    }
    safe_copy(model->relaunch_path, sizeof model->relaunch_path, result);
    lm_bios_commit_switch(model);
    model->return_to_setup = false;
    lm_persist_setup_sidecars(model);
    model->disc_prepared = true;
    set_text(model->job_text, sizeof model->job_text, host_done_text(model, kind), kKindTexts[kind].done);
    model->status_message[0] = '\0';
    if (model->relaunch_after_build) {
        safe_copy(model->job_text, sizeof model->job_text, kKindTexts[kind].done_relaunch);
        model->exit_code = LAUNCHER_EXIT_RELAUNCH;
    }
}

void collect_failure(LauncherModel *model, int kind, const char *message)
{
    lm_bios_revert_switch(model);
    model->job_text[0] = '\0';
    set_text(model->status_message, sizeof model->status_message, message, kKindTexts[kind].failed);
    if (model->return_to_setup || model->setup_after_jobs)
        open_wizard_at_media(model);
    model->return_to_setup = false;
}

} // namespace

void lm_prep_progress_cb(void *context, const char *text, float fraction)
{
    PrepJob *job = (PrepJob *)context;
    if (!job)
        return;
    pthread_mutex_lock(&g_prep_lock);
    job->progress = fraction;
    if (!lm_text_empty(text))
        safe_copy(job->progress_text, sizeof job->progress_text, text);
    job->progress_updated = 1;
    pthread_mutex_unlock(&g_prep_lock);
}

bool lm_start_toolchain_job(LauncherModel *model, int32_t mode, const char *zip_path, const char *title,
                            const char *text)
{
    if (!model || model->job_running || !model->ensure_toolchain)
        return false;
    return begin_job(model, LM_JOB_TOOLCHAIN, "", title, text, mode, zip_path);
}

void launcher_model_start_prepare_disc(LauncherModel *model, const char *image_path)
{
    if (!model || model->job_running || (!model->prepare_disc_progress && !model->prepare_disc) ||
        lm_text_empty(image_path))
        return;
    char image[TELVAR_LAUNCHER_PATH_BYTES];
    safe_copy(image, sizeof image, image_path);
    if (!model->image_path[0] || strcmp(model->image_path, image) != 0) {
        launcher_model_set_rom(model, image);
        if (strcmp(model->image_path, image) != 0)
            return; /* refused (a line break in the name): its message stays */
    }
    lm_persist_setup_sidecars(model);
    begin_kind(model, LM_JOB_PREPARE_DISC, image, false);
}

void launcher_model_start_rebuild(LauncherModel *model)
{
    start_on_image(model, LM_JOB_REBUILD);
}

void launcher_model_request_pgo_optimize(LauncherModel *model)
{
    if (model && !model->job_running && model->pgo_optimize)
        model->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *model)
{
    if (model)
        model->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel *model)
{
    if (!model)
        return;
    model->pgo_confirm_open = false;
    start_on_image(model, LM_JOB_PGO);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *model)
{
    if (model && !model->job_running && model->fmv_timing)
        model->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model)
{
    if (model)
        model->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *model)
{
    if (!model)
        return;
    model->fmv_timing_confirm_open = false;
    start_on_image(model, LM_JOB_FMV_TIMING);
}

int launcher_model_poll_prepare_disc(LauncherModel *model)
{
    if (!model || !model->job_running)
        return 0;
    model->job_spinner += 0.02f;
    if (model->job_spinner > 1.0f)
        model->job_spinner = 0.0f;

    pthread_mutex_lock(&g_prep_lock);
    if (g_prep_job.model != model) {
        pthread_mutex_unlock(&g_prep_lock);
        return 0;
    }
    if (g_prep_job.progress_updated) {
        if (g_prep_job.progress >= 0.0f)
            model->job_progress = g_prep_job.progress;
        if (g_prep_job.progress_text[0])
            safe_copy(model->job_text, sizeof model->job_text, g_prep_job.progress_text);
        g_prep_job.progress_updated = 0;
    }
    if (!g_prep_job.done) {
        pthread_mutex_unlock(&g_prep_lock);
        return 0;
    }
    char result[TELVAR_LAUNCHER_JOB_RESULT_BYTES];
    char message[TELVAR_LAUNCHER_JOB_MESSAGE_BYTES];
    safe_copy(result, sizeof result, g_prep_job.result);
    safe_copy(message, sizeof message, g_prep_job.message);
    bool ok = g_prep_job.ok != 0;
    int kind = g_prep_job.kind;
    g_prep_job.model = nullptr;
    pthread_mutex_unlock(&g_prep_lock);
    join_thread(); /* (4) */
    model->job_running = false;
    model->job_progress = -1.0f;

    if (kind == LM_JOB_TOOLCHAIN)
        collect_toolchain(model, ok, message);
    else if (ok && result[0])
        collect_success(model, kind, result);
    else
        collect_failure(model, kind, message);
    return 0;
}

void launcher_model_shutdown(LauncherModel *model)
{
    if (!model)
        return;
    join_thread();
    pthread_mutex_lock(&g_prep_lock);
    if (g_prep_job.model == model)
        g_prep_job.model = nullptr;
    pthread_mutex_unlock(&g_prep_lock);
    model->job_running = false;
    model->job_progress = -1.0f;
}
