/* input_map.h: the 24-row tables that map gamepad buttons and axes onto the
** PS1 pad, their source-list grammar, and input.ini beside the executable.
** Keyboard binds are separate (config/keybinds.h); load_input_config hands
** over to them when it is done. */
#ifndef KORVANE_FRONTEND_INPUT_MAP_H
#define KORVANE_FRONTEND_INPUT_MAP_H

#include "frontend/frontend_settings.h"

#include <array>
#include <stdint.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum { SOURCE_BUTTON = 1, SOURCE_AXIS_POSITIVE = 2, SOURCE_AXIS_NEGATIVE = 3 };

struct ControllerSource {
    int32_t kind;  /* SOURCE_BUTTON, SOURCE_AXIS_POSITIVE or SOURCE_AXIS_NEGATIVE */
    int32_t index; /* SDL gamepad button or axis number */
};

struct PsxButtonMap {
    uint16_t mask;          /* pad bits the row presses (active-low word) */
    const char *name;
    std::vector<ControllerSource> sources;
    uint16_t digital_alias; /* extra bits pressed when the pad is digital */
};

#define PSX_BUTTON_MAP_ROWS 24
using PsxButtonTable = std::array<PsxButtonMap, PSX_BUTTON_MAP_ROWS>;

/* Row numbers of the stick directions (the rows run up, down, left, right,
** cross ... select, then these eight). */
enum {
    MAP_ROW_UP = 0, MAP_ROW_DOWN = 1, MAP_ROW_LEFT = 2, MAP_ROW_RIGHT = 3,
    MAP_ROW_LS_UP = 16, MAP_ROW_LS_DOWN, MAP_ROW_LS_LEFT, MAP_ROW_LS_RIGHT,
    MAP_ROW_RS_UP, MAP_ROW_RS_DOWN, MAP_ROW_RS_LEFT, MAP_ROW_RS_RIGHT,
};

extern PsxButtonTable controller_map;
extern std::unordered_map<std::string, PsxButtonTable> controller_maps_by_guid;

/* The table registered for the player's GUID text, else controller_map. */
const PsxButtonTable &controller_map_for(const PlayerInput &player);
const PsxButtonTable &controller_map_for_guid(const char *guid);

std::vector<ControllerSource> parse_source_list(std::string_view text);
/* Replaces the sources of controller_map's row `name`; unknown names: nothing. */
void apply_sources_to_map(const char *name, std::string_view text);

/* The largest input.ini read (the written file is about 2 KiB). */
#define INPUT_INI_MAX_BYTES (256u * 1024u)

/* Defaults, then input.ini in the executable directory (written with the
** default text when there is none), then the keyboard binds. */
void load_input_config(const char *argv0);

/* The text written when input.ini is missing. */
const std::string &input_ini_default_text(void);
/* controller_map back to its default sources, no per-gamepad tables. */
void input_map_reset(void);

#endif
