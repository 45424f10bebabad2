/* launcher_model_settings.cpp: the cyclers, toggles and labels of the
** audio, renderer, rewind, timing, language and dead-zone settings, and the
** restore-defaults confirmation.
** Owns: the cycles, so every value a click produces is one the model build
** keeps; the rewind interval offers only what the runtime keeps.
** Leaves to others: the picture settings (launcher_model_display.cpp).
** Labels are constant texts or a static buffer of their operation, valid
** until that operation's next call. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>

#include "launcher/model_files.h"

// Steps launcher settings from one value to the next and turns the stored numbers into label text.
// Each operation works on the model's settings in place. Cyclers look the current value up in a
// table or compute its successor, and each has its own answer for a stored value outside its
// cycle; label functions interpret the same field without changing it. Several operations do
// nothing unless the host has set the matching offered flag. A null model changes nothing and
// gives an empty label. Restoring defaults replaces the whole settings block and then normalises
// the rewind values.
#define COUNT_OF(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

namespace {

const char *const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
// Zero stands for the display's own refresh rate, as the label function shows; the other entries
// are printed as fps.
const int32_t kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
const int32_t kAudioRates[] = {32000, 44100, 48000, 32040};
const int32_t kRewindDepths[] = {50, 100, 150, 200};
const int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};

/* The entry after `value` in a cycle, or `other` when value is not in it. */
int32_t next_in(const int32_t *cycle, int32_t count, int32_t value, int32_t other)
{
    // The modulo wraps the last entry to the first: for 32040 in kAudioRates, i is 3 and (3 + 1) %
    // 4 gives entry 0, 32000.
    for (int32_t i = 0; i < count; i++)
        if (cycle[i] == value)
            return cycle[(i + 1) % count];
    return other;
}

bool in_cycle(const int32_t *cycle, int32_t count, int32_t value)
{
    for (int32_t i = 0; i < count; i++)
        if (cycle[i] == value)
            return true;
    return false;
}

/* Values the runtime does not keep read as its defaults. */
int32_t kept_rewind_depth(int32_t depth)
{
    // The fallback 50 is itself in kRewindDepths, so normalising a second time changes nothing.
    return in_cycle(kRewindDepths, COUNT_OF(kRewindDepths), depth) ? depth : 50;
}

int32_t kept_rewind_interval(int32_t interval)
{
    return in_cycle(kRewindIntervals, COUNT_OF(kRewindIntervals), interval) ? interval : 15;
}

void flip(int32_t *flag)
{
    *flag = !*flag;
}

// Both the label array and a positive count are needed, because callers divide by renderer_count
// and index up to renderer_count - 1.
bool has_host_renderers(const LauncherModel *model)
{
    return model->renderer_labels && model->renderer_count > 0;
}

} // namespace

void launcher_model_cycle_freq(LauncherModel *model)
{
    if (model)
        model->settings.audio_rate = next_in(kAudioRates, COUNT_OF(kAudioRates), model->settings.audio_rate, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *model)
{
    static char label[16];
    if (!model)
        return "";
    // Prints the stored rate as it is, so a rate outside kAudioRates still shows until the next
    // click moves it to 32000.
    snprintf(label, sizeof label, "%d Hz", model->settings.audio_rate);
    return label;
}

void launcher_model_volume_delta(LauncherModel *model, int32_t delta)
{
    // The sum is limited to 0 to 100, so a step of 10 from 95 stops at 100.
    if (model)
        model->settings.volume = lm_clamp(model->settings.volume + delta, 0, 100);
}

void launcher_model_toggle_renderer(LauncherModel *model)
{
    if (!model)
        return;
    int32_t renderer = model->settings.renderer;
    // Adding the count before the second modulo keeps a negative stored index in range: with 3
    // renderers, -5 becomes -4, then -1, then 2.
    if (has_host_renderers(model))
        model->settings.renderer = ((renderer + 1) % model->renderer_count + model->renderer_count) % model->renderer_count;
    else
        model->settings.renderer = renderer ? 0 : 1;
}

const char *launcher_model_renderer_label(const LauncherModel *model)
{
    if (!model)
        return "";
    int32_t renderer = model->settings.renderer;
    if (has_host_renderers(model)) {
        // The stored index may not fit the host's current list, so it is clamped before the array
        // is read; a null entry becomes an empty text.
        const char *label = model->renderer_labels[lm_clamp(renderer, 0, model->renderer_count - 1)];
        return label ? label : "";
    }
    // Without host renderers the setting is a two-way switch, so the profile's array needs two
    // entries: 0 picks the first, any other value the second.
    if (model->profile && model->profile->renderer_labels)
        return model->profile->renderer_labels[renderer == 0 ? 0 : 1];
    return renderer ? "OpenGL" : "Software";
}

void launcher_model_cycle_supersampling(LauncherModel *model)
{
    if (!model)
        return;
    int32_t factor = model->settings.supersampling;
    // Runs 1, 2, 3, 4 and back to 1. Zero or less counts as 1x, which is also how the label shows
    // it, so the next step is 2.
    model->settings.supersampling = factor <= 0 ? 2 : factor >= 4 ? 1 : factor + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *model)
{
    static char label[24];
    if (!model)
        return "";
    int32_t factor = model->settings.supersampling;
    if (factor <= 1)
        return "1x";
    // Factors above 4 read as "4x", matching the cycler, which treats them like 4 and returns to
    // 1.
    snprintf(label, sizeof label, "%dx", factor > 4 ? 4 : factor);
    return label;
}

void launcher_model_cycle_aa(LauncherModel *model)
{
    static const int32_t kSamples[] = {0, 2, 4, 8};
    // A sample count outside the table goes to 0, so one click turns an unknown "On" into "Off".
    if (model)
        model->settings.antialiasing = next_in(kSamples, COUNT_OF(kSamples), model->settings.antialiasing, 0);
}

const char *launcher_model_aa_label(const LauncherModel *model)
{
    if (!model)
        return "";
    switch (model->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // Covers stored values the cycle does not produce, such as 1.
    default: return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel *model)
{
    if (model)
        flip(&model->settings.texture_filter);
}

const char *launcher_model_texture_filter_label(const LauncherModel *model)
{
    if (!model)
        return "";
    return model->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *model)
{
    if (!model || !model->fmv_filter_offered)
        return;
    int32_t filter = model->settings.fmv_filter;
    // Steps 1, 2, 3, 4 and then back to 1. A value outside that range also goes to 1, which fits
    // the label: it shows such a value as "Bicubic", the same as 4.
    model->settings.fmv_filter = filter >= 1 && filter < 4 ? filter + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *model)
{
    if (!model)
        return "";
    switch (model->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel *model, const char *path)
{
    if (!model || !model->shader_offered)
        return;
    safe_copy(model->settings.shader_path, sizeof model->settings.shader_path, path);
    // Choosing a shader also switches the video path and the renderer. An empty path leaves both
    // alone, and the test reads the copied text rather than the argument.
    if (model->settings.shader_path[0]) {
        model->settings.video_path = 2;
        model->settings.renderer = 1;
    }
}

void launcher_model_clear_shader_path(LauncherModel *model)
{
    // Only the path is emptied; video_path and renderer keep the values that choosing a shader
    // gave them.
    if (model && model->shader_offered)
        model->settings.shader_path[0] = '\0';
}

void launcher_model_toggle_geometry_correction(LauncherModel *model)
{
    if (model)
        flip(&model->settings.geometry_correction);
}

bool launcher_model_geometry_correction_inert(const LauncherModel *model)
{
    // True when the correction is switched on but supersampling is below 2, the combination
    // reported as having no effect.
    return model && model->settings.geometry_correction && model->settings.supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *model)
{
    if (model)
        flip(&model->settings.perspective_texturing);
}

static int32_t screen_kind_count(const LauncherModel *model)
{
    const LauncherSystemProfile *profile = model->profile;
    // This condition must match the one in launcher_model_screen_kind_label. If they differed, an
    // index clamped for one name table could be used on the other.
    return profile && profile->screen_kinds && profile->screen_kind_count > 0 ? profile->screen_kind_count
                                                                              : COUNT_OF(kScreenKindNames);
}

void launcher_model_cycle_screen_kind(LauncherModel *model)
{
    if (!model)
        return;
    int32_t count = screen_kind_count(model);
    // Clamping first brings a stale index into range before the step: with 4 kinds, 9 becomes 3
    // and then wraps to 0, and -2 becomes 0 and then 1.
    model->settings.screen_kind = (lm_clamp(model->settings.screen_kind, 0, count - 1) + 1) % count;
}

const char *launcher_model_screen_kind_label(const LauncherModel *model)
{
    if (!model)
        return "";
    int32_t kind = lm_clamp(model->settings.screen_kind, 0, screen_kind_count(model) - 1);
    const LauncherSystemProfile *profile = model->profile;
    if (profile && profile->screen_kinds && profile->screen_kind_count > 0)
        return profile->screen_kinds[kind];
    return kScreenKindNames[kind];
}

void launcher_model_toggle_frame_interp(LauncherModel *model)
{
    if (model)
        flip(&model->settings.frame_interp);
}

void launcher_model_cycle_interp_fps(LauncherModel *model)
{
    if (model)
        model->settings.interp_rate =
            next_in(kInterpFpsTable, COUNT_OF(kInterpFpsTable), model->settings.interp_rate, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *model)
{
    static char label[24];
    if (!model)
        return "";
    if (model->settings.interp_rate == 0)
        return "Display refresh";
    snprintf(label, sizeof label, "%d fps", model->settings.interp_rate);
    return label;
}

void launcher_model_toggle_spu_hq(LauncherModel *model)
{
    if (model)
        flip(&model->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *model)
{
    if (model && model->rewind_offered)
        flip(&model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *model)
{
    if (model && model->rewind_offered)
        model->settings.rewind_depth =
            next_in(kRewindDepths, COUNT_OF(kRewindDepths), model->settings.rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *model)
{
    static char label[16];
    if (!model)
        return "";
    // Shows the normalised depth without storing it; a stored 75 reads as "50" while the field
    // keeps 75 until it is cycled or normalised.
    snprintf(label, sizeof label, "%d", kept_rewind_depth(model->settings.rewind_depth));
    return label;
}

/* Only the intervals the runtime keeps, so the label never shows a value
** the game will not use. */
void launcher_model_cycle_rewind_interval(LauncherModel *model)
{
    if (model && model->rewind_offered)
        model->settings.rewind_interval =
            next_in(kRewindIntervals, COUNT_OF(kRewindIntervals), model->settings.rewind_interval, 15);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *model)
{
    static char label[16];
    if (!model)
        return "";
    snprintf(label, sizeof label, "%d", kept_rewind_interval(model->settings.rewind_interval));
    return label;
}

// Writes the same fallbacks into the settings that the labels only display. The pointer must not
// be null.
void lm_normalise_rewind(TelvarLauncherCSettings *settings)
{
    settings->rewind_depth = kept_rewind_depth(settings->rewind_depth);
    settings->rewind_interval = kept_rewind_interval(settings->rewind_interval);
}

bool lm_interp_rate_known(int32_t rate)
{
    // Zero counts as known because it is in the table, so the display refresh choice passes this
    // check.
    return in_cycle(kInterpFpsTable, COUNT_OF(kInterpFpsTable), rate);
}

void launcher_model_cycle_vsync(LauncherModel *model)
{
    if (!model || !model->vsync_mode_offered)
        return;
    int32_t mode = model->settings.vsync_mode;
    // Maps 1 to 2, 2 to 3 and 3 to 1. Any other value goes to 2, since the label shows it as "On"
    // like mode 1, and "Off" is what follows that.
    model->settings.vsync_mode = mode >= 1 && mode <= 3 ? mode % 3 + 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *model)
{
    if (!model)
        return "";
    return model->settings.vsync_mode == 2 ? "Off" : model->settings.vsync_mode == 3 ? "Adaptive" : "On";
}

void launcher_model_toggle_vsync(LauncherModel *model)
{
    // A two-way switch over the three modes: everything except 2 turns to 2, so "Adaptive" goes to
    // "Off" and the next toggle gives "On", not "Adaptive".
    if (model && model->vsync_mode_offered)
        model->settings.vsync_mode = model->settings.vsync_mode == 2 ? 1 : 2;
}

void launcher_model_toggle_skip_fmv(LauncherModel *model)
{
    if (model)
        flip(&model->settings.skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel *model)
{
    if (model)
        flip(&model->settings.turbo_loads);
}

void launcher_model_cycle_language(LauncherModel *model)
{
    // The positive count is needed both for the modulo and for the clamp's upper bound of
    // language_count - 1.
    if (!model || !model->language_labels || model->language_count <= 0)
        return;
    int32_t language = lm_clamp(model->settings.language, 0, model->language_count - 1);
    model->settings.language = (language + 1) % model->language_count;
}

const char *launcher_model_language_label(const LauncherModel *model)
{
    if (!model || !model->language_labels || model->language_count <= 0)
        return "";
    const char *name = model->language_labels[lm_clamp(model->settings.language, 0, model->language_count - 1)];
    return name ? name : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel *model)
{
    if (!model)
        return;
    // Integer division rounds down to a multiple of 5 before the step: 12 becomes 10 and then 15,
    // while 50 becomes 55 and wraps to 0 below.
    int32_t next = lm_clamp(model->settings.pad_deadzone[0], 0, 50) / 5 * 5 + 5;
    if (next > 50)
        next = 0;
    // Both entries get the value derived from entry 0, so a differing entry 1 is overwritten by
    // the first click.
    model->settings.pad_deadzone[0] = next;
    model->settings.pad_deadzone[1] = next;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *model)
{
    static char label[8];
    if (!model)
        return "";
    // Shows entry 0 clamped but not rounded, so a stored 12 reads "12%" until it is cycled.
    snprintf(label, sizeof label, "%d%%", lm_clamp(model->settings.pad_deadzone[0], 0, 50));
    return label;
}

bool launcher_model_can_restore_defaults(const LauncherModel *model)
{
    return model && model->has_defaults;
}

void launcher_model_request_restore_defaults(LauncherModel *model)
{
    // Opens the confirmation only; the settings stay untouched until
    // launcher_model_restore_defaults runs.
    if (model && model->has_defaults)
        model->restore_confirm_open = true;
}

void launcher_model_restore_defaults(LauncherModel *model)
{
    if (!model || !model->has_defaults)
        return;
    model->settings = model->default_settings;
    // The host's defaults may hold rewind values outside the tables, so they are normalised after
    // the copy, which would otherwise overwrite the result.
    lm_normalise_rewind(&model->settings);
    model->restore_confirm_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel *model)
{
    if (model)
        model->restore_confirm_open = false;
}
