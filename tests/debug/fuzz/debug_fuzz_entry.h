/* debug_fuzz_entry.h: hostile requests to every command of the debug
** server's table. Shared by the libFuzzer target and the corpus replay
** test, which replays in a child process: the commands set traces, watches
** and switches all over the runtime.
*/
#ifndef KORVANE_TESTS_DEBUG_FUZZ_DEBUG_FUZZ_ENTRY_H
#define KORVANE_TESTS_DEBUG_FUZZ_DEBUG_FUZZ_ENTRY_H

#include <cstddef>
#include <cstdint>

/* The bytes are requests, one a line: two little-endian bytes pick the
** table's row (modulo its size), the rest of the line follows its "cmd"
** inside the request object ({"cmd":"<name>"<rest>). Each goes through the
** request path as a client's line does; every answer must be one JSON
** object (UTF-8 throughout) in the command envelope. "quit" is left out (it ends the
** process). */
void debug_fuzz_command_input(const uint8_t* data, std::size_t size);

#endif
