/* telvar_runtime_ui.cpp: the runtime menu's model: creation, sections,
** navigation inputs and the change of one item.
** Owns: the copy of the description, the section list, the navigation state
** and the status text. Leaves to others: the standard item set
** (telvar_runtime_settings.cpp) and drawing (telvar_runtime_ui_software.cpp,
** runtime_ui_imgui.cpp).
** States: closed -> open at the section list -> open in a section -> open in
** a section editing a text. Toggle anywhere, and back at the section list,
** close the menu; open_changed is told of every closed/open change. */
#include "launcher/telvar_runtime_ui.h"
#include "launcher/telvar_runtime_ui_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds a menu's position and turns input actions into cursor moves and host callbacks. Creation
// collects section names from a flat item list; after that one index runs over the sections and
// another over the items of the chosen one, and lookups walk the flat list by name. Left, right
// and accept lead to telvar_runtime_ui_adjust_current, which reads a value from the host, works
// out the next and offers it back, so numeric values are not stored here. Items and their strings
// are held by pointer and must outlive the menu.
static const char *const DEFAULT_SECTION = "Settings";

// Creation and lookups both go through this, so items with a null or empty section are grouped and
// found under the same default name.
static const char *section_of(const TelvarRuntimeUiItem *item)
{
    return item->section && item->section[0] ? item->section : DEFAULT_SECTION;
}

// Replaces any earlier message and sets its frame count afresh. snprintf cuts a text that is too
// long and still terminates it.
static void set_status(TelvarRuntimeUi *ui, const char *text)
{
    std::snprintf(ui->status_text, sizeof ui->status_text, "%s", text);
    ui->status_frames = TELVAR_RUNTIME_UI_STATUS_FRAMES;
}

// Opening and closing update ui->open before calling this, so a callback that asks for the state
// gets the new one. Destroy calls it with the flag still set.
static void notify_open(TelvarRuntimeUi *ui, int open)
{
    if (ui->desc.open_changed)
        ui->desc.open_changed(ui->desc.user, open);
}

TelvarRuntimeUi *telvar_runtime_ui_create(const TelvarRuntimeUiDesc *desc)
{
    if (!desc || !desc->items || desc->item_count == 0)
        return nullptr;
    TelvarRuntimeUi *ui = static_cast<TelvarRuntimeUi *>(std::calloc(1, sizeof(TelvarRuntimeUi)));
    if (!ui)
        return nullptr;
    // There can be no more sections than items, so this covers the worst case of a section per
    // item.
    ui->section_names = static_cast<const char **>(std::calloc(desc->item_count, sizeof(const char *)));
    if (!ui->section_names) {
        std::free(ui);
        return nullptr;
    }
    // A shallow copy: the caller may discard the description itself, but not the items array
    // behind it.
    ui->desc = *desc;
    /* Sections in the order of their first item, names compared as bytes. */
    for (size_t i = 0; i < desc->item_count; i++) {
        const char *name = section_of(&desc->items[i]);
        size_t s = 0;
        while (s < ui->section_count && std::strcmp(ui->section_names[s], name) != 0)
            s++;
        // Reached with s at the end when the name is new: items in Audio, Video, Audio give the
        // two names Audio and Video.
        if (s == ui->section_count)
            ui->section_names[ui->section_count++] = name;
    }
    return ui;
}

void telvar_runtime_ui_destroy(TelvarRuntimeUi *ui)
{
    if (!ui)
        return;
    // The host hears of the closing before anything is freed, so an open menu does not vanish
    // unreported.
    if (ui->open)
        notify_open(ui, 0);
    std::free(ui->section_names);
    std::free(ui->owned_items);
    std::free(ui->owned_choice_labels);
    std::free(ui->owned_choice_values);
    std::free(ui);
}

int telvar_runtime_ui_is_open(const TelvarRuntimeUi *ui)
{
    return ui && ui->open ? 1 : 0;
}

// On a menu already open this goes back to the section list without a second notice. section_index
// is kept, so the cursor stays on the section last used.
void telvar_runtime_ui_open(TelvarRuntimeUi *ui)
{
    if (!ui)
        return;
    ui->in_section = 0;
    ui->item_index = 0;
    if (!ui->open) {
        ui->open = 1;
        notify_open(ui, 1);
    }
}

// On a closed menu this only clears the editing flag; the host is not told again.
void telvar_runtime_ui_close(TelvarRuntimeUi *ui)
{
    if (!ui)
        return;
    ui->text_editing = 0;
    if (ui->open) {
        ui->open = 0;
        ui->in_section = 0;
        notify_open(ui, 0);
    }
}

// Scans the whole list, so a section's items need not stand next to each other.
size_t telvar_runtime_ui_section_item_count(const TelvarRuntimeUi *ui, size_t section_index)
{
    if (!ui || section_index >= ui->section_count || !ui->desc.items)
        return 0;
    const char *name = ui->section_names[section_index];
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++)
        if (std::strcmp(section_of(&ui->desc.items[i]), name) == 0)
            count++;
    return count;
}

// n counts down over matching items: with sections Audio, Video, Audio, n 1 in Audio passes the
// first item and returns the third. Past the last match the result is null. The pointer leads into
// the menu's item array and is not the caller's to free.
const TelvarRuntimeUiItem *telvar_runtime_ui_section_item(const TelvarRuntimeUi *ui, size_t section_index, size_t n)
{
    if (!ui || section_index >= ui->section_count || !ui->desc.items)
        return nullptr;
    const char *name = ui->section_names[section_index];
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        if (std::strcmp(section_of(&ui->desc.items[i]), name) != 0)
            continue;
        if (n == 0)
            return &ui->desc.items[i];
        n--;
    }
    return nullptr;
}

// Without an is_enabled callback, items count as enabled. ui must not be null here.
int telvar_runtime_ui_item_enabled(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item)
{
    if (!ui->desc.is_enabled)
        return 1;
    return ui->desc.is_enabled(ui->desc.user, item) ? 1 : 0;
}

// Returns 0 when there is no reader or the host's reader fails; check that before using out_value.
int telvar_runtime_ui_current_value(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, int32_t *out_value)
{
    if (!out_value || !ui->desc.get_value)
        return 0;
    return ui->desc.get_value(ui->desc.user, item, out_value) ? 1 : 0;
}

void telvar_runtime_ui_current_text(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, char *buffer,
                                    size_t buffer_size)
{
    if (!buffer || buffer_size == 0)
        return;
    // Emptied first and terminated last, so the caller gets a valid string even when the callback
    // is absent, fails or fills the buffer without a terminator.
    buffer[0] = '\0';
    if (ui && item && ui->desc.get_text) {
        if (!ui->desc.get_text(ui->desc.user, item, buffer, buffer_size))
            buffer[0] = '\0';
    }
    buffer[buffer_size - 1] = '\0';
}

// The status and the changed callback follow only once the host has accepted the text; a refusal
// returns 0 and leaves both alone. The editing flag is not cleared here.
int telvar_runtime_ui_commit_text(TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, const char *text)
{
    if (!ui || !item || !text || !ui->desc.set_text)
        return 0;
    if (!ui->desc.set_text(ui->desc.user, item, text))
        return 0;
    set_status(ui, "Saved");
    if (ui->desc.changed)
        ui->desc.changed(ui->desc.user);
    return 1;
}

int telvar_runtime_ui_wants_text_input(const TelvarRuntimeUi *ui)
{
    return ui && ui->open && ui->text_editing ? 1 : 0;
}

// Puts the cursor on the first item. An index past the last section is ignored and the position
// stays as it was.
void telvar_runtime_ui_enter_section(TelvarRuntimeUi *ui, size_t section_index)
{
    if (!ui || section_index >= ui->section_count)
        return;
    ui->section_index = section_index;
    ui->item_index = 0;
    ui->in_section = 1;
}

void telvar_runtime_ui_leave_section(TelvarRuntimeUi *ui)
{
    if (!ui)
        return;
    ui->in_section = 0;
    ui->item_index = 0;
}

// An explicit choice_count wins over the bounds; otherwise min 0 and max 3 give 4. The cap is
// 2^32, the number of distinct 32-bit values, which leaves room for 64-bit sums. The result is
// below 1 when max is less than min, so callers must allow for that.
static int64_t choice_count_of(const TelvarRuntimeUiItem *item)
{
    if (item->choice_count > 0)
        return item->choice_count > (size_t)UINT32_MAX + 1 ? (int64_t)UINT32_MAX + 1 : (int64_t)item->choice_count;
    return (int64_t)item->max - item->min + 1;
}

// With values 0 and 2, value 2 is found at index 1; without a value list, min 1 and value 3 give
// index 2. A value outside the choices gives null, as does an item without labels.
const char *telvar_runtime_ui_choice_label(const TelvarRuntimeUiItem *item, int32_t value)
{
    if (!item->choice_labels)
        return nullptr;
    const int64_t count = choice_count_of(item);
    int64_t index = -1;
    if (item->choice_values) {
        for (int64_t i = 0; i < count && index < 0; i++)
            if (item->choice_values[i] == value)
                index = i;
    } else {
        index = (int64_t)value - item->min;
    }
    return index >= 0 && index < count ? item->choice_labels[index] : nullptr;
}

/* The next choice's value. The remainder is taken non-negative, so the result
** lies in the choices even when the current value lies far below min; the
** sums are worked in 64 bits so no bound overflows. */
static int32_t next_choice(const TelvarRuntimeUiItem *item, int64_t count, int32_t value, int s)
{
    if (item->choice_values) {
        // A current value missing from the list is treated as the first choice.
        int64_t index = 0;
        for (int64_t i = 0; i < count; i++) {
            if (item->choice_values[i] == value) {
                index = i;
                break;
            }
        }
        // Adding count keeps the sum from going negative: one step left from index 0 of 3 is (0 -
        // 1 + 3) % 3 = 2.
        return item->choice_values[(index + s + count) % count];
    }
    int64_t r = ((int64_t)value - item->min + count + s) % count;
    // The remainder takes the sign of the dividend: value -9, min 0, count 3 and s 1 give -5 % 3 =
    // -2, corrected to 1.
    if (r < 0)
        r += count;
    const int64_t next = (int64_t)item->min + r;
    return next > INT32_MAX ? INT32_MAX : (int32_t)next;
}


// Works on the item under the cursor and returns quietly if it is missing or disabled. Actions and
// texts answer only to a fresh accept, and toggles ignore repeats. Choices and ranges do follow
// repeats, so holding a direction keeps stepping.
void telvar_runtime_ui_adjust_current(TelvarRuntimeUi *ui, int direction, int accept, int repeat)
{
    if (!ui || ui->section_index >= ui->section_count || !ui->desc.items)
        return;
    const TelvarRuntimeUiItem *item = telvar_runtime_ui_section_item(ui, ui->section_index, ui->item_index);
    if (!item)
        return;
    const TelvarRuntimeUiDesc &d = ui->desc;
    if (d.is_enabled && !d.is_enabled(d.user, item))
        return;
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_ACTION) {
        if (accept == 1 && repeat == 0 && d.activate && d.activate(d.user, item))
            set_status(ui, "Done");
        return;
    }
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_TEXT) {
        if (accept != 1 || repeat != 0)
            return;
        // A failed read starts the edit with an empty text. Nothing is written to the host here;
        // that is done by telvar_runtime_ui_commit_text.
        ui->text_buffer[0] = '\0';
        if (d.get_text && !d.get_text(d.user, item, ui->text_buffer, sizeof ui->text_buffer))
            ui->text_buffer[0] = '\0';
        ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
        ui->text_editing = 1;
        return;
    }
    // Both callbacks are required, because the new value is worked out from the current one and
    // set_value is given the two.
    if (!d.set_value || !d.get_value)
        return;
    int32_t value = 0;
    if (!d.get_value(d.user, item, &value))
        return;
    const int s = direction < 0 ? -1 : 1;
    int32_t next;
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_TOGGLE) {
        if (repeat == 1)
            return;
        // Direction plays no part, and any non-zero value counts as on.
        next = value == 0 ? 1 : 0;
    } else if (item->kind == TELVAR_RUNTIME_UI_ITEM_CHOICE) {
        const int64_t count = choice_count_of(item);
        // next_choice takes a remainder by count, so zero must not get through.
        if (count < 1)
            return;
        next = next_choice(item, count, value, s);
    } else {
        // In 64 bits a value near the 32-bit limit cannot overflow before it is clamped. With max
        // 100 and step 5, 98 goes to 103 and is cut to 100.
        const int64_t step = item->step < 1 ? 1 : item->step;
        int64_t wide = (int64_t)value + s * step;
        if (wide < item->min)
            wide = item->min;
        if (wide > item->max)
            wide = item->max;
        next = (int32_t)wide;
    }
    // At the end of a range, or with a single choice, nothing changes, so the host is not called
    // and no status appears.
    if (next == value)
        return;
    if (d.set_value(d.user, item, next, value)) {
        set_status(ui, "Saved");
        if (d.changed)
            d.changed(d.user);
    }
}

// Does not test whether the menu is open, so it must be called only on an open one or the host
// would get a stray notice.
static void close_menu(TelvarRuntimeUi *ui)
{
    ui->text_editing = 0;
    ui->open = 0;
    ui->in_section = 0;
    notify_open(ui, 0);
}

/* Up and down over the rows (in a section) or the sections, wrapping. */
static void move_selection(TelvarRuntimeUi *ui, int down)
{
    size_t *index = ui->in_section ? &ui->item_index : &ui->section_index;
    size_t count = 0;
    if (ui->in_section)
        count = telvar_runtime_ui_section_item_count(ui, ui->section_index);
    else if (ui->desc.items)
        count = ui->section_count;
    // Besides resetting the index, this protects count - 1 below, which would wrap to a huge
    // size_t.
    if (count == 0) {
        *index = 0;
        return;
    }
    // With 3 rows, down from 2 gives 0 and up from 0 gives 2. An index left beyond the end also
    // lands on a valid row.
    if (down)
        *index = *index + 1 >= count ? 0 : *index + 1;
    else
        *index = *index == 0 || *index > count ? count - 1 : *index - 1;
}

// Returns 1 when the menu takes the input. A closed menu takes only a fresh toggle press; an open
// one takes everything, including releases and unknown actions.
int telvar_runtime_ui_handle_input(TelvarRuntimeUi *ui, int action, int pressed, int repeat)
{
    if (!ui)
        return 0;
    if (!ui->open) {
        if (action != TELVAR_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat)
            return 0;
        ui->item_index = 0;
        ui->in_section = 0;
        ui->open = 1;
        notify_open(ui, 1);
        return 1;
    }
    // ACCEPT has to stay the highest action value, as anything above it is dropped here.
    if (!pressed || action < 0 || action > TELVAR_RUNTIME_UI_INPUT_ACCEPT)
        return 1;
    switch (action) {
    case TELVAR_RUNTIME_UI_INPUT_TOGGLE:
        // Ignoring repeats here and in the closed branch stops a held toggle key from flickering
        // the menu.
        if (!repeat)
            close_menu(ui);
        break;
    case TELVAR_RUNTIME_UI_INPUT_BACK:
        if (repeat)
            break;
        if (ui->in_section) {
            ui->in_section = 0;
            ui->item_index = 0;
        } else {
            close_menu(ui);
        }
        break;
    case TELVAR_RUNTIME_UI_INPUT_UP:
    case TELVAR_RUNTIME_UI_INPUT_DOWN:
        // Repeats are let through, so a held key keeps moving the cursor.
        move_selection(ui, action == TELVAR_RUNTIME_UI_INPUT_DOWN);
        break;
    case TELVAR_RUNTIME_UI_INPUT_LEFT:
    case TELVAR_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section)
            telvar_runtime_ui_adjust_current(ui, action == TELVAR_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case TELVAR_RUNTIME_UI_INPUT_ACCEPT:
        // Inside a section accept counts as a step to the right: it picks the next choice or
        // raises a range by one step. In the section list it needs a fresh press.
        if (ui->in_section)
            telvar_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->section_index < ui->section_count)
            telvar_runtime_ui_enter_section(ui, ui->section_index);
        break;
    }
    return 1;
}
