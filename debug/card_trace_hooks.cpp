/* card_trace_hooks.cpp: the controller port's register-write log hook,
** empty in this system. The card rings are debug/card_read_summary.cpp and
** debug/card_data_writes.cpp. */
#include "debug/card_trace_hooks.h"

void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size)
{
}
