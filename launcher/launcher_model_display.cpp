/* launcher_model_display.cpp: the cyclers, toggles and labels of how the
** picture is shown: output scale and filter, view mode and aspect, display
** layout, widescreen cells, window size and fullscreen.
** Owns: the cycles, so every value a click produces is one the model build
** keeps.
** Leaves to others: the rest of the settings (launcher_model_settings.cpp).
** Labels are constant texts or a static buffer of their operation, valid
** until that operation's next call. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>

// Takes a true array; a pointer would give a wrong count. The cast keeps the result signed, so
// COUNT_OF(kNames) - 1 is a plain int32_t 2.
#define COUNT_OF(a) (int32_t)(sizeof(a) / sizeof((a)[0]))

namespace {

// Indexed by aspect_index. The same numbers are the bit positions in aspect_mask and pick the
// ratio in launcher_model_window_size_label, so the order must not change.
const char *const kLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kNames[] = {"Off", "Borderless", "Exclusive"};

// Both halves matter: the callers index the list and clamp or divide by its count, which needs at
// least one entry.
bool has_view_list(const LauncherModel *model)
{
    return model->view_mode_labels && model->view_mode_count > 0;
}

// The stored flag counts only while the host offers the feature.
bool adaptive_on(const LauncherModel *model)
{
    return model->adaptive_view_offered && model->settings.adaptive_view;
}

// Choice 0 is on offer whatever the mask holds; 1 and 2 need their own bit. A mask of 4 offers 0
// and 2 but not 1. The range test comes before the shift, so a negative choice is never used as a
// shift count.
bool mask_offers(const LauncherModel *model, int32_t choice)
{
    return choice == 0 || ((choice == 1 || choice == 2) && (model->aspect_mask & (1u << choice)));
}

// Adaptive, where offered, is one more stop after the last fixed mode. aspect_index then stays
// where it was; the next click, in launcher_model_cycle_view_mode, sets it to 0.
void end_of_view_cycle(LauncherModel *model)
{
    if (model->adaptive_view_offered)
        model->settings.adaptive_view = 1;
    else
        model->settings.aspect_index = 0;
}

// Needs count to be at least 1, which the callers check. An index out of range shows the nearest
// entry, and a null entry shows as empty text.
const char *list_label(const char *const *labels, int32_t count, int32_t index)
{
    const char *label = labels[lm_clamp(index, 0, count - 1)];
    return label ? label : "";
}

/* Native -> 16:9 fixed (when offered) -> Adaptive (when offered) -> Native. */
void cycle_widescreen_modes(LauncherModel *model)
{
    TelvarLauncherCSettings *s = &model->settings;
    if (adaptive_on(model)) {
        s->adaptive_view = 0;
        // Clears this flag too, so a record with both flags set lands on Native and not on 16:9.
        s->widescreen = 0;
    } else if (s->widescreen) {
        s->widescreen = 0;
        if (model->adaptive_view_offered)
            s->adaptive_view = 1;
    } else if (model->widescreen_toggle_offered) {
        s->widescreen = 1;
    } else if (model->adaptive_view_offered) {
        s->adaptive_view = 1;
    }
}

} // namespace

void launcher_model_cycle_scale(LauncherModel *model)
{
    if (!model)
        return;
    int32_t scale = model->settings.render_scale;
    // 1 to 5 step up by one; 6 and any value outside the range go to 1.
    model->settings.render_scale = scale >= 1 && scale < 6 ? scale + 1 : 1;
}

const char *launcher_model_scale_label(const LauncherModel *model)
{
    static char label[16];
    if (!model)
        return "";
    int32_t scale = model->settings.render_scale;
    // A scale of 0 reads "1x" here, while the setting itself stays 0 until the next click stores
    // 1.
    snprintf(label, sizeof label, "%dx", scale <= 0 ? 1 : scale);
    return label;
}

void launcher_model_toggle_filter(LauncherModel *model)
{
    if (!model)
        return;
    model->settings.linear_filter = !model->settings.linear_filter;
    // The label function tests sharp scaling first, so leaving it set would hide the linear filter
    // just switched on.
    if (model->settings.linear_filter && model->sharp_scaling_offered)
        model->settings.sharp_scaling = 0;
}

// Nearest, Linear, Sharp fractional, then Nearest again. Nearest has no flag of its own: it is
// both flags at zero.
void launcher_model_cycle_scaling_filter(LauncherModel *model)
{
    if (!model || !model->sharp_scaling_offered)
        return;
    TelvarLauncherCSettings *s = &model->settings;
    if (s->sharp_scaling) {
        s->sharp_scaling = 0;
        // Cleared as well, so a record holding both flags moves on to Nearest.
        s->linear_filter = 0;
    } else if (s->linear_filter) {
        s->linear_filter = 0;
        s->sharp_scaling = 1;
    } else {
        s->linear_filter = 1;
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *model)
{
    if (!model)
        return "";
    if (model->settings.sharp_scaling)
        return "Sharp fractional";
    return model->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *model)
{
    if (model && model->affine_filter_offered)
        model->settings.affine_filter = !model->settings.affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel *model)
{
    if (model && model->frame_blend_offered)
        model->settings.frame_blend = !model->settings.frame_blend;
}

// Leaves adaptive_view alone, so both flags can be set at once; launcher_model_view_mode_label
// then shows "Adaptive".
void launcher_model_toggle_widescreen(LauncherModel *model)
{
    if (model && model->widescreen_toggle_offered)
        model->settings.widescreen = !model->settings.widescreen;
}

// aspect_index is kept, so switching Adaptive off here brings back the earlier fixed aspect,
// unlike launcher_model_cycle_view_mode, which restarts at 0.
void launcher_model_toggle_adaptive_view(LauncherModel *model)
{
    if (model && model->adaptive_view_offered)
        model->settings.adaptive_view = !model->settings.adaptive_view;
}

// The host's view list takes precedence over the aspect mask, and the mask over the plain
// widescreen flags. With a mask of 6 and Adaptive offered, clicks give 0, 1, 2, Adaptive, 0.
void launcher_model_cycle_view_mode(LauncherModel *model)
{
    if (!model)
        return;
    TelvarLauncherCSettings *s = &model->settings;
    if (!has_view_list(model) && !model->aspect_mask) {
        cycle_widescreen_modes(model);
        return;
    }
    if (adaptive_on(model)) {
        s->adaptive_view = 0;
        s->aspect_index = 0;
        return;
    }
    if (has_view_list(model)) {
        // With three entries, index 2 gives 3 and ends the cycle. A stored index far out of range,
        // on either side, ends it too.
        int32_t next = s->aspect_index + 1;
        if (next < 0 || next >= model->view_mode_count)
            end_of_view_cycle(model);
        else
            s->aspect_index = next;
        return;
    }
    int32_t index = s->aspect_index;
    // Brought to 0 first, so the search below starts at choice 1 or higher.
    if (index < 0) {
        s->aspect_index = 0;
        return;
    }
    // Passes over choices the mask lacks: a mask of 4 goes from 0 straight to 2. If none is left,
    // the cycle ends below.
    for (int32_t choice = index + 1; choice <= 2; choice++)
        if (mask_offers(model, choice)) {
            s->aspect_index = choice;
            return;
        }
    end_of_view_cycle(model);
}

// Tests its sources in the same order as launcher_model_cycle_view_mode, so the label names the
// mode the next click starts from.
const char *launcher_model_view_mode_label(const LauncherModel *model)
{
    if (!model)
        return "Native";
    if (adaptive_on(model))
        return "Adaptive";
    if (has_view_list(model))
        return list_label(model->view_mode_labels, model->view_mode_count, model->settings.aspect_index);
    if (model->aspect_mask)
        return kLabels[lm_clamp(model->settings.aspect_index, 0, 2)];
    return model->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_display_layout(LauncherModel *model)
{
    if (!model || !model->display_layout_labels || model->display_layout_count <= 0)
        return;
    // Clamped before the step: with three layouts, a stored 9 counts as 2 and moves on to 0.
    int32_t layout = lm_clamp(model->settings.display_layout, 0, model->display_layout_count - 1);
    model->settings.display_layout = (layout + 1) % model->display_layout_count;
}

const char *launcher_model_display_layout_label(const LauncherModel *model)
{
    if (!model)
        return "";
    if (!model->display_layout_labels || model->display_layout_count <= 0)
        return "Default";
    return list_label(model->display_layout_labels, model->display_layout_count, model->settings.display_layout);
}

void launcher_model_ws_cells_delta(LauncherModel *model, int32_t delta)
{
    if (!model || !model->profile || !model->profile->ws_cells_offered)
        return;
    // 0 means not set and stands for 8, so a delta of 1 gives 9. The clamp below keeps the result
    // at 1 or more, so a step never stores 0.
    int32_t cells = model->settings.ws_cells == 0 ? 8 : model->settings.ws_cells;
    model->settings.ws_cells = lm_clamp(cells + delta, 1, 16);
}

const char *launcher_model_ws_cells_label(const LauncherModel *model)
{
    static char label[16];
    if (!model)
        return "";
    int32_t cells = model->settings.ws_cells == 0 ? 8 : model->settings.ws_cells;
    snprintf(label, sizeof label, "%d cells", lm_clamp(cells, 1, 16));
    return label;
}

bool launcher_model_aspect_offered(const LauncherModel *model, int32_t choice)
{
    return model && choice >= 0 && choice <= 2 && mask_offers(model, choice);
}

// Walks the fixed aspects and does not enter Adaptive. It refuses to change anything while
// Adaptive is on in fullscreen.
void launcher_model_cycle_aspect(LauncherModel *model)
{
    if (!model || (adaptive_on(model) && model->settings.fullscreen))
        return;
    TelvarLauncherCSettings *s = &model->settings;
    if (has_view_list(model)) {
        s->aspect_index = (lm_clamp(s->aspect_index, 0, model->view_mode_count - 1) + 1) % model->view_mode_count;
        return;
    }
    if (!model->aspect_mask)
        return;
    // A mask of 4 goes from 0 to 2, because 1 is not offered; a mask of 2 goes from 1 back to 0.
    int32_t next = (lm_clamp(s->aspect_index, 0, 2) + 1) % 3;
    if (next == 0 || (next == 1 && mask_offers(model, 1)))
        s->aspect_index = next;
    else
        s->aspect_index = mask_offers(model, 2) ? 2 : 0;
}

const char *launcher_model_aspect_label(const LauncherModel *model)
{
    if (!model)
        return "";
    if (has_view_list(model))
        return list_label(model->view_mode_labels, model->view_mode_count, model->settings.aspect_index);
    return kLabels[lm_clamp(model->settings.aspect_index, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel *model)
{
    if (!model)
        return;
    // An unlisted width goes to 1280. A width of 0 is labelled as 960, so the click still moves
    // one size up from what is shown.
    int32_t width = model->settings.window_width;
    model->settings.window_width = width == 960    ? 1280
                                   : width == 1280 ? 1600
                                   : width == 1600 ? 1920
                                   : width == 1920 ? 960
                                                   : 1280;
}

const char *launcher_model_window_size_label(const LauncherModel *model)
{
    static char label[32];
    if (!model)
        return "";
    int32_t width = model->settings.window_width <= 0 ? 960 : model->settings.window_width;
    int32_t aspect = model->settings.aspect_index;
    // Multiplies before dividing to keep precision in whole numbers: 960 wide gives 720, 540 or
    // 411.
    int32_t height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
    snprintf(label, sizeof label, "%d \u00d7 %d", width, height);
    return label;
}

void launcher_model_cycle_fullscreen(LauncherModel *model)
{
    if (!model)
        return;
    int32_t mode = model->settings.fullscreen;
    // A negative mode is labelled "Off", so it steps to 1 like 0 does.
    model->settings.fullscreen = mode < 0 ? 1 : mode >= 2 ? 0 : mode + 1;
}

const char *launcher_model_fullscreen_label(const LauncherModel *model)
{
    return model ? kNames[lm_clamp(model->settings.fullscreen, 0, COUNT_OF(kNames) - 1)] : "";
}

// Both fullscreen modes go to Off, and Off goes to Borderless; Exclusive is reached through
// launcher_model_cycle_fullscreen.
void launcher_model_toggle_fullscreen(LauncherModel *model)
{
    if (model)
        model->settings.fullscreen = model->settings.fullscreen == 0 ? 1 : 0;
}
