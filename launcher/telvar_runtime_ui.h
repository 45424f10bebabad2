/* telvar_runtime_ui.h: the runtime menu, a small in-game settings menu a host
** lays over the running game.
** The menu keeps no setting of its own: every value lives in the host and
** passes through the callbacks of the description. The menu holds only the
** navigation state (open, section, row, text being edited) and a short
** status text. Two renderers draw it: one into a 32-bit ARGB frame, one as a
** Dear ImGui window. Nothing in this program creates a menu; the library is
** for hosts that want one. Plain C interface, valid C11 and C++20. */
#ifndef KORVANE_LAUNCHER_TELVAR_RUNTIME_UI_H
#define KORVANE_LAUNCHER_TELVAR_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item kinds; any other value acts as a range. */
enum {
    TELVAR_RUNTIME_UI_ITEM_TOGGLE = 0,
    TELVAR_RUNTIME_UI_ITEM_RANGE = 1,
    TELVAR_RUNTIME_UI_ITEM_CHOICE = 2,
    TELVAR_RUNTIME_UI_ITEM_ACTION = 3,
    TELVAR_RUNTIME_UI_ITEM_TEXT = 4
};

/* Navigation inputs, the action argument of telvar_runtime_ui_handle_input. */
enum {
    TELVAR_RUNTIME_UI_INPUT_TOGGLE = 0,
    TELVAR_RUNTIME_UI_INPUT_BACK = 1,
    TELVAR_RUNTIME_UI_INPUT_UP = 2,
    TELVAR_RUNTIME_UI_INPUT_DOWN = 3,
    TELVAR_RUNTIME_UI_INPUT_LEFT = 4,
    TELVAR_RUNTIME_UI_INPUT_RIGHT = 5,
    TELVAR_RUNTIME_UI_INPUT_ACCEPT = 6
};

/* Description flag: the ImGui renderer's touch layout. */
#define TELVAR_RUNTIME_UI_FLAG_TOUCH 0x1u

#define TELVAR_RUNTIME_UI_TEXT_BYTES 128
#define TELVAR_RUNTIME_UI_STATUS_BYTES 16
/* Frames a "Saved" or "Done" status stays on screen. */
#define TELVAR_RUNTIME_UI_STATUS_FRAMES 90

/* One row. Every pointer is borrowed and must outlive the menu. */
typedef struct TelvarRuntimeUiItem {
    const char *key;         /* stable identifier, never interpreted by the menu */
    const char *section;     /* null or empty: "Settings" */
    const char *label;       /* null: no label */
    const char *description; /* one help line; null or empty: none */
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step; /* below 1 counts as 1 */
    const char *const *choice_labels;
    size_t choice_count;          /* 0: max - min + 1 */
    const int32_t *choice_values; /* null: choice i has value min + i */
} TelvarRuntimeUiItem;

typedef struct TelvarRuntimeUiDesc {
    const char *title;    /* null: "Settings" */
    const char *subtitle; /* null or empty: none */
    const TelvarRuntimeUiItem *items;
    size_t item_count;
    void *user;
    int (*get_value)(void *user, const TelvarRuntimeUiItem *item, int32_t *out_value);
    int (*set_value)(void *user, const TelvarRuntimeUiItem *item, int32_t new_value, int32_t old_value);
    int (*activate)(void *user, const TelvarRuntimeUiItem *item);
    int (*is_enabled)(void *user, const TelvarRuntimeUiItem *item);
    void (*changed)(void *user);
    void (*open_changed)(void *user, int open);
    int (*get_text)(void *user, const TelvarRuntimeUiItem *item, char *buffer, size_t buffer_size);
    int (*set_text)(void *user, const TelvarRuntimeUiItem *item, const char *text);
    const char *system_tag;   /* picks the renderers' colour set; null: default */
    const char *accept_label; /* null: "Select" */
    const char *back_label;   /* null: "Back" */
    uint32_t flags;
} TelvarRuntimeUiDesc;

/* The menu. Hosts read it through the functions below; the renderers read
** and change the navigation fields. */
typedef struct TelvarRuntimeUi {
    TelvarRuntimeUiDesc desc; /* a copy taken at creation */
    const char **section_names;
    size_t section_count;
    size_t section_index;
    size_t item_index;
    int open;
    int in_section;
    int status_frames;
    char status_text[TELVAR_RUNTIME_UI_STATUS_BYTES];
    TelvarRuntimeUiItem *owned_items;
    const char **owned_choice_labels;
    int32_t *owned_choice_values;
    int text_editing;
    char text_buffer[TELVAR_RUNTIME_UI_TEXT_BYTES];
} TelvarRuntimeUi;

/* Standard item set: which rows to include, and their few settings. */
typedef struct TelvarRuntimeUiStandardDesc {
    TelvarRuntimeUiDesc base; /* its items and item_count are ignored */
    uint64_t features;
    uint32_t view_modes;        /* bit 1: offer mode 1, bit 2: offer mode 2 */
    const char *native_label;   /* null: "Native" */
    const char *fixed_label;    /* null: "16:9 fixed" */
    const char *adaptive_label; /* null: "Adaptive" */
    int32_t max_window_scale;     /* 0 or below: 8 */
    int32_t max_resolution_scale; /* 0 or below: 8 */
    const TelvarRuntimeUiItem *extra_items;
    size_t extra_item_count;
} TelvarRuntimeUiStandardDesc;

/* Standard feature bits. */
#define TELVAR_RUNTIME_UI_FEATURE_FULLSCREEN (1ull << 0)
#define TELVAR_RUNTIME_UI_FEATURE_WINDOW_SCALE (1ull << 1)
#define TELVAR_RUNTIME_UI_FEATURE_VIEW_MODE (1ull << 2)
#define TELVAR_RUNTIME_UI_FEATURE_WIDESCREEN_HUD (1ull << 3)
#define TELVAR_RUNTIME_UI_FEATURE_INTEGER_SCALE (1ull << 4)
#define TELVAR_RUNTIME_UI_FEATURE_LINEAR_FILTER (1ull << 5)
#define TELVAR_RUNTIME_UI_FEATURE_TEXTURE_FILTER (1ull << 6)
#define TELVAR_RUNTIME_UI_FEATURE_RESOLUTION_SCALE (1ull << 7)
#define TELVAR_RUNTIME_UI_FEATURE_COLOR_CORRECTION (1ull << 8)
#define TELVAR_RUNTIME_UI_FEATURE_LCD_GHOSTING (1ull << 9)
#define TELVAR_RUNTIME_UI_FEATURE_AUDIO_ENABLED (1ull << 10)
#define TELVAR_RUNTIME_UI_FEATURE_AUDIO_VOLUME (1ull << 11)
#define TELVAR_RUNTIME_UI_FEATURE_RESUME (1ull << 12)
#define TELVAR_RUNTIME_UI_FEATURE_SAVE_STATE (1ull << 13)
#define TELVAR_RUNTIME_UI_FEATURE_LOAD_STATE (1ull << 14)
#define TELVAR_RUNTIME_UI_FEATURE_RESET (1ull << 15)
#define TELVAR_RUNTIME_UI_FEATURE_FMV_FILTER (1ull << 16)

/* Creation and teardown. */
TelvarRuntimeUi *telvar_runtime_ui_create(const TelvarRuntimeUiDesc *desc);
TelvarRuntimeUi *telvar_runtime_ui_create_standard(const TelvarRuntimeUiStandardDesc *desc);
void telvar_runtime_ui_destroy(TelvarRuntimeUi *ui);

/* Opening and navigation. handle_input returns 1 when the menu consumed the
** input, 0 when the host should pass it on to the game. */
int telvar_runtime_ui_is_open(const TelvarRuntimeUi *ui);
void telvar_runtime_ui_open(TelvarRuntimeUi *ui);
void telvar_runtime_ui_close(TelvarRuntimeUi *ui);
int telvar_runtime_ui_handle_input(TelvarRuntimeUi *ui, int action, int pressed, int repeat);
void telvar_runtime_ui_enter_section(TelvarRuntimeUi *ui, size_t section_index);
void telvar_runtime_ui_leave_section(TelvarRuntimeUi *ui);
void telvar_runtime_ui_adjust_current(TelvarRuntimeUi *ui, int direction, int accept, int repeat);

/* Queries for renderers and hosts. item_enabled and current_value need a menu. */
size_t telvar_runtime_ui_section_item_count(const TelvarRuntimeUi *ui, size_t section_index);
const TelvarRuntimeUiItem *telvar_runtime_ui_section_item(const TelvarRuntimeUi *ui, size_t section_index, size_t n);
int telvar_runtime_ui_item_enabled(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item);
int telvar_runtime_ui_current_value(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, int32_t *out_value);
void telvar_runtime_ui_current_text(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, char *buffer,
                                    size_t buffer_size);
int telvar_runtime_ui_commit_text(TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, const char *text);
int telvar_runtime_ui_wants_text_input(const TelvarRuntimeUi *ui);

/* Renderers: each draws nothing for a null or closed menu, and counts the
** status text down by one frame per drawn frame. The ImGui one must run
** between the host's ImGui new-frame and render calls. */
void telvar_runtime_ui_render_argb8888(TelvarRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch_bytes);
void telvar_runtime_ui_render_imgui(TelvarRuntimeUi *ui);

#ifdef __cplusplus
}
#endif

#endif
