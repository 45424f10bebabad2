/* fatal_halt_internal.h: the JSON text builder and the guest peeks shared by
** the run report and the freeze dump.
**
** Everything here is async-signal-safe: it writes only into buffers the
** caller owns, formats numbers by hand and never allocates or locks.
** Invariant (1): a JsonOut never writes past cap - 1 and always keeps a NUL
** at len; an append that would not fit is dropped whole and sets `cut`.
*/
#ifndef KORVANE_CORE_FATAL_HALT_INTERNAL_H
#define KORVANE_CORE_FATAL_HALT_INTERNAL_H

#include "core/freeze_dump.h" /* crash_write_all */
#include "dispatch/guest_interface.h"

#include <stddef.h>
#include <stdint.h>

struct JsonOut {
    char *buf;
    size_t cap;     /* bytes, including room for the closing NUL */
    size_t len;
    size_t reserve; /* bytes kept back for the closing text */
    int cut;        /* an append was dropped */
};

void jo_init(JsonOut *o, char *buf, size_t cap, size_t reserve);
void jo_raw(JsonOut *o, const char *text);
void jo_raw_n(JsonOut *o, const char *text, size_t n);
/* Closing text: may use the reserved bytes. */
void jo_close(JsonOut *o, const char *text);
void jo_u64(JsonOut *o, uint64_t v);
void jo_i64(JsonOut *o, int64_t v);
/* "0x" and `digits` upper-case hex digits, quoted. */
void jo_hex(JsonOut *o, uint32_t v, int digits);
/* ,"name": followed by the value (members after an object's first). */
void jo_key(JsonOut *o, const char *name);
void jo_kv_hex(JsonOut *o, const char *name, uint32_t v);
void jo_kv_u64(JsonOut *o, const char *name, uint64_t v);
void jo_kv_i64(JsonOut *o, const char *name, int64_t v);
/* Lower-case hex digit pairs, quoted. */
void jo_hex_bytes(JsonOut *o, const uint8_t *bytes, size_t n);

enum JsonControlMode {
    JSON_CONTROL_DROP,  /* control characters are left out */
    JSON_CONTROL_SPACE, /* control characters become spaces */
};
/* A quoted string of at most max_chars input bytes: quote and backslash
** escaped, control characters dropped or made spaces, and bytes that are
** not well-formed UTF-8 written as \ufffd so the text stays valid JSON. */
void jo_str(JsonOut *o, const char *text, size_t max_chars, JsonControlMode mode);

/* Guest memory copied straight from RAM or the scratchpad (no bus access):
** a scratchpad address copies at most to the scratchpad's end, an address
** below 8 MiB physical reads RAM at its low 21 bits at most to the 2 MiB end,
** anything else copies nothing. Returns the bytes copied. */
uint32_t crash_peek_guest(uint32_t address, uint8_t *out, uint32_t n);

/* {"addr":"0x..","len":n,"hex":".."} of a peek of n bytes at address. */
void jo_peek(JsonOut *o, uint32_t address, uint32_t n);
/* The "ra", "s0", "jal_target" and "overlay" peek members (without braces),
** chosen from R31 and R16 of cpu (address 0 when cpu is null). */
void jo_ram_peeks(JsonOut *o, const CPUState *cpu);
/* The "cpu" object's members (without braces); zeros when cpu is null. */
void jo_cpu_members(JsonOut *o, const CPUState *cpu);


/* UTC "YYYY-MM-DDTHH:MM:SSZ" of t into out (21 bytes with the NUL). */
void crash_format_utc(int64_t t, char out[21]);

/* Who started the process exit ("unknown" until set). */
const char *crash_exit_origin(void);

#endif
