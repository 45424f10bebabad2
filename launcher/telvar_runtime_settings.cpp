/* telvar_runtime_settings.cpp: the runtime menu's standard item set.
** A host names the rows it supports by feature bits; the rows come in the
** table's order (the FMV filter, a later bit, sits beside texture filtering),
** followed by the host's own items. Only bits the table knows count: an
** unknown bit adds no row. The menu owns the item array and the view-mode
** choice arrays built here. */
#include "launcher/telvar_runtime_ui.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds a menu from a feature mask and hands it to telvar_runtime_ui_create. The mask is cut down
// to known bits and counted to size one item array, which is filled from the table and then from
// the host's items. Most strings are shared with the static table; the view-mode lists are made
// per menu because the host picks the modes and may rename them. Allocation comes first, filling
// second and the transfer of ownership last, so a failure on the way is cleaned up in one place.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
// With a row min of 0 and no value list, a choice's value is its position here, so "Sharp" is 2.
// Reordering the names changes what the host's values mean, and a new name needs a higher max in
// the row.
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Tells where a row's upper bound comes from: the table itself, or one of two limits in the host's
// description.
enum MaxOf { FIXED_MAX, WINDOW_SCALE_MAX, RESOLUTION_SCALE_MAX };

// Each row needs a single bit of its own. The item array is sized by counting bits but filled by
// walking rows, so two rows sharing a bit would write past its end.
struct StandardRow {
    uint64_t bit;
    const char *key;
    const char *section;
    int32_t kind;
    int32_t min, max, step;
    MaxOf max_of;
    const char *const *labels;
    size_t label_count;
    const char *label;
    const char *description;
};

// Fills labels and label_count together. It needs a real array, since sizeof on a pointer would
// give a wrong count.
#define LABELS(a) a, sizeof(a) / sizeof((a)[0])

// The initialisers are positional and follow StandardRow's field order. The max of 0 in the two
// scale rows is a filler replaced at creation, and the view mode row gets its labels there too.
// Row order also decides section order, because the menu lists sections by their first item.
const StandardRow kStandardRows[] = {
    {TELVAR_RUNTIME_UI_FEATURE_FULLSCREEN, "display.fullscreen", "Display", TELVAR_RUNTIME_UI_ITEM_CHOICE, 0, 2, 1,
     FIXED_MAX, LABELS(kFullscreenChoices), "Fullscreen", "Choose windowed or fullscreen output."},
    {TELVAR_RUNTIME_UI_FEATURE_WINDOW_SCALE, "display.window_scale", "Display", TELVAR_RUNTIME_UI_ITEM_RANGE, 1, 0, 1,
     WINDOW_SCALE_MAX, nullptr, 0, "Window scale", "Resize the window in native-size steps."},
    {TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE, "display.view_mode", "Display", TELVAR_RUNTIME_UI_ITEM_CHOICE, 0, 2, 1,
     FIXED_MAX, nullptr, 0, "View mode", "Native, fixed widescreen, or live window aspect."},
    {TELVAR_RUNTIME_UI_FEATURE_WIDESCREEN_HUD, "display.widescreen_hud", "Display", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1,
     1, FIXED_MAX, nullptr, 0, "Edge HUD", "Anchor status groups to widescreen edges."},
    {TELVAR_RUNTIME_UI_FEATURE_INTEGER_SCALE, "graphics.integer_scale", "Graphics", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1,
     1, FIXED_MAX, nullptr, 0, "Integer scaling", "Snap output to whole native-pixel multiples."},
    {TELVAR_RUNTIME_UI_FEATURE_LINEAR_FILTER, "graphics.linear_filter", "Graphics", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1,
     1, FIXED_MAX, nullptr, 0, "Linear filter", "Smooth the final game image."},
    {TELVAR_RUNTIME_UI_FEATURE_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", TELVAR_RUNTIME_UI_ITEM_CHOICE, 0,
     1, 1, FIXED_MAX, LABELS(kTextureFilterChoices), "Texture filtering", "Choose nearest or linear sampling."},
    {TELVAR_RUNTIME_UI_FEATURE_FMV_FILTER, "graphics.fmv_filter", "Graphics", TELVAR_RUNTIME_UI_ITEM_CHOICE, 0, 3, 1,
     FIXED_MAX, LABELS(kFmvFilterChoices), "FMV filtering", "Choose how full-motion video is scaled up."},
    {TELVAR_RUNTIME_UI_FEATURE_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", TELVAR_RUNTIME_UI_ITEM_RANGE,
     1, 0, 1, RESOLUTION_SCALE_MAX, nullptr, 0, "Resolution scale", "Set the internal rendering resolution."},
    {TELVAR_RUNTIME_UI_FEATURE_COLOR_CORRECTION, "graphics.color_correction", "Graphics", TELVAR_RUNTIME_UI_ITEM_TOGGLE,
     0, 1, 1, FIXED_MAX, nullptr, 0, "Color correction", "Use display-aware handheld color correction."},
    {TELVAR_RUNTIME_UI_FEATURE_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1, 1,
     FIXED_MAX, nullptr, 0, "LCD ghosting", "Simulate the original LCD response."},
    {TELVAR_RUNTIME_UI_FEATURE_AUDIO_ENABLED, "audio.enabled", "Audio", TELVAR_RUNTIME_UI_ITEM_TOGGLE, 0, 1, 1,
     FIXED_MAX, nullptr, 0, "Audio", "Enable or mute game audio output."},
    {TELVAR_RUNTIME_UI_FEATURE_AUDIO_VOLUME, "audio.volume", "Audio", TELVAR_RUNTIME_UI_ITEM_RANGE, 0, 100, 5, FIXED_MAX,
     nullptr, 0, "Volume", "Set the in-game mixer volume."},
    {TELVAR_RUNTIME_UI_FEATURE_RESUME, "system.resume", "System", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0, 0, FIXED_MAX,
     nullptr, 0, "Resume game", "Close settings and return to the game."},
    {TELVAR_RUNTIME_UI_FEATURE_SAVE_STATE, "system.save_state", "System", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0, 0,
     FIXED_MAX, nullptr, 0, "Save state", "Save the current state."},
    {TELVAR_RUNTIME_UI_FEATURE_LOAD_STATE, "system.load_state", "System", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0, 0,
     FIXED_MAX, nullptr, 0, "Load state", "Load the current state slot."},
    {TELVAR_RUNTIME_UI_FEATURE_RESET, "system.reset", "System", TELVAR_RUNTIME_UI_ITEM_ACTION, 0, 0, 0, FIXED_MAX,
     nullptr, 0, "Reset game", "Reset the emulated machine."},
};

// Gathered from the table, so a new row needs no second list. Without this mask an unknown bit
// would be counted but fill no item, leaving a zeroed entry at the end of the array.
uint64_t known_features()
{
    uint64_t mask = 0;
    for (const StandardRow &row : kStandardRows)
        mask |= row.bit;
    return mask;
}

size_t bits_set(uint64_t v)
{
    size_t n = 0;
    // v & (v - 1) clears the lowest set bit, so the loop runs once per set bit: 12 becomes 8, then
    // 0, giving 2.
    for (; v; v &= v - 1)
        n++;
    return n;
}

} // namespace

TelvarRuntimeUi *telvar_runtime_ui_create_standard(const TelvarRuntimeUiStandardDesc *desc)
{
    if (!desc)
        return nullptr;
    const uint64_t features = desc->features & known_features();
    // A count without an array is ignored, so the copy below has a source whenever it runs.
    const size_t extra_count = desc->extra_items ? desc->extra_item_count : 0;
    const size_t count = bits_set(features) + extra_count;
    if (count == 0)
        return nullptr;
    TelvarRuntimeUiItem *items = static_cast<TelvarRuntimeUiItem *>(std::calloc(count, sizeof(TelvarRuntimeUiItem)));
    const char **mode_labels = nullptr;
    int32_t *mode_values = nullptr;
    size_t mode_count = 0;
    if (items && (features & TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE)) {
        // Native is counted unconditionally; bits 1 and 2 add the fixed and adaptive modes, and
        // bit 0 is not read. A mask of 0x4 gives 1 + 0 + 1 = 2. The sum must agree with the tests
        // below that fill the arrays.
        mode_count = 1 + ((desc->view_modes >> 1) & 1u) + ((desc->view_modes >> 2) & 1u);
        mode_labels = static_cast<const char **>(std::calloc(mode_count, sizeof(const char *)));
        mode_values = static_cast<int32_t *>(std::calloc(mode_count, sizeof(int32_t)));
        if (mode_labels && mode_values) {
            size_t m = 0;
            // Only the pointer is kept, so a label supplied by the host must outlive the menu.
            mode_labels[m] = desc->native_label ? desc->native_label : "Native";
            mode_values[m++] = 0;
            if (desc->view_modes & 0x2u) {
                mode_labels[m] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
                mode_values[m++] = 1;
            }
            // A mode keeps its value whichever others are offered: with mask 0x4 the labels Native
            // and Adaptive go with values 0 and 2. Position and value then differ, which is why a
            // value array is needed.
            if (desc->view_modes & 0x4u) {
                mode_labels[m] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
                mode_values[m++] = 2;
            }
        }
    }
    // Null mode arrays are normal when the view mode row was not asked for, and a failure only
    // when it was.
    const bool allocated = items && (!(features & TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE) || (mode_labels && mode_values));
    TelvarRuntimeUi *ui = nullptr;
    if (allocated) {
        size_t n = 0;
        for (const StandardRow &row : kStandardRows) {
            if (!(features & row.bit))
                continue;
            TelvarRuntimeUiItem &item = items[n++];
            item.key = row.key;
            item.section = row.section;
            item.label = row.label;
            item.description = row.description;
            item.kind = row.kind;
            item.min = row.min;
            item.max = row.max;
            item.step = row.step;
            // The table's 0 would leave max below the row's min of 1, so a host limit of 0 or less
            // is replaced by 8.
            if (row.max_of == WINDOW_SCALE_MAX)
                item.max = desc->max_window_scale > 0 ? desc->max_window_scale : 8;
            else if (row.max_of == RESOLUTION_SCALE_MAX)
                item.max = desc->max_resolution_scale > 0 ? desc->max_resolution_scale : 8;
            if (row.labels) {
                item.choice_labels = row.labels;
                item.choice_count = row.label_count;
            } else if (row.bit == TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE) {
                item.choice_labels = mode_labels;
                item.choice_count = mode_count;
                item.choice_values = mode_values;
            }
        }
        // By now n equals the number of feature bits, so the host's items exactly fill the rest.
        // The copy is shallow: strings and arrays they point to must outlive the menu.
        if (extra_count)
            std::memcpy(items + n, desc->extra_items, extra_count * sizeof(TelvarRuntimeUiItem));
        // Works on a copy, so the host's description is unchanged. Any items set in its base are
        // replaced by the combined array.
        TelvarRuntimeUiDesc base = desc->base;
        base.items = items;
        base.item_count = count;
        ui = telvar_runtime_ui_create(&base);
    }
    // Covers a failed allocation as well as a refused create, which does not free the items it was
    // given. free accepts null, so partial work needs no separate cases.
    if (!ui) {
        std::free(items);
        std::free(mode_labels);
        std::free(mode_values);
        return nullptr;
    }
    // From here telvar_runtime_ui_destroy frees the three blocks. A menu made directly with
    // telvar_runtime_ui_create keeps these fields null, so its items stay with the caller.
    ui->owned_items = items;
    ui->owned_choice_labels = mode_labels;
    ui->owned_choice_values = mode_values;
    return ui;
}
