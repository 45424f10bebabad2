/* bg_stream_hooks.cpp: widescreen background-streaming hooks the game's
** generated code calls. Widescreen is off until the widescreen subsystem
** arrives, so each hook gives the game its own value.
*/
#include "dispatch/guest_interface.h"

int32_t psx_ws_bg2d_stream_left(int32_t stream_x) { return stream_x; }
int32_t psx_ws_bg2d_stream_right(int32_t stream_x) { return stream_x; }
int32_t psx_ws_bg2d_startx(int32_t first_column_x) { return first_column_x; }
int32_t psx_ws_bg2d_startcol(int32_t first_column, int32_t mask) { return first_column & mask; }
int32_t psx_ws_bg2d_cols(int32_t column_count) { return column_count; }
int32_t psx_ws_bg2d_undercap(int32_t packet_count, int32_t cap) { return packet_count < cap; }
void psx_ws_brolt_bg_stage_init(void) {}
uint32_t psx_ws_brolt_bg_bufbase(uint32_t address) { return address; }
