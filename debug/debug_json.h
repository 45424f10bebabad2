/* debug_json.h: how debug command handlers read a request line and build
** their reply text. A request is one line that is never parsed as JSON: a
** key is found by text search, but only at a key position of the request
** object (a quoted name followed by a colon, outside every string and not
** inside a nested object or array), so text inside another value is never
** taken for a key. The first key found wins.
**
** Reading keys:
**   json_get_int   counts, limits, flags: decimal, 0x hex or 0 octal, quoted
**                  or not; anything else gives the default
**   json_get_str   text; a bare decimal number arrives as "0x..." hex text
**   json_get_hex   addresses, words, masks: the hex-text convention (a
**                  quoted "4096" is 0x4096, a bare 4096 is 0x1000)
** Writing replies: json_escape_string for every text echoed back,
** debug_reply_error for the failure envelope.
*/
#ifndef KORVANE_DEBUG_DEBUG_JSON_H
#define KORVANE_DEBUG_DEBUG_JSON_H

#include <stddef.h>
#include <stdint.h>

#define JSON_ESCAPE_BYTES 1024 /* output size of json_escape_string */

/* Where the key's value begins (just after the key's closing quote), or
** null when the line holds no such key at a key position. */
const char *json_find_key(const char *line, const char *key);

/* The key's integer value cut to 32 bits, or `default_value`. */
int json_get_int(const char *line, const char *key, int default_value);

/* json_get_int, then clamped to lo..hi. */
int json_get_int_clamped(const char *line, const char *key, int default_value, int lo, int hi);

/* Copies the key's value into out (at most capacity - 1 characters, always
** terminated) and returns out; null when the key is absent. A quoted value
** runs to the next double quote (escapes are not interpreted); a bare value
** to the first ",", "}", blank or the end, and a bare all-digit value is
** rewritten as "0x" and its uppercase hex digits. */
char *json_get_str(const char *line, const char *key, char *out, int capacity);

/* Hex text to a number: an optional "0x"/"0X", then hex digits up to the
** first other character (none reads 0); the low 32 bits. */
uint32_t json_parse_hex(const char *text);
/* The hex-text convention over json_get_str; returns 1 and stores the value
** when the key is present, else 0 and leaves *out alone. */
int json_get_hex(const char *line, const char *key, uint32_t *out);

/* A number key: json_get_str at capacity 32, then read with automatic base
** ("0x" hexadecimal, a leading 0 octal, else decimal; a bare JSON number
** arrives as hex text and keeps its value). Returns 1 and stores the value
** when the key is present, else 0 and leaves *out alone. */
int json_get_number(const char *line, const char *key, uint64_t *out);

/* Copies text for use inside a JSON string into out (JSON_ESCAPE_BYTES):
** a quote or backslash gets a backslash, every byte below 0x20 becomes
** \u00XX, and every byte that is not part of well-formed UTF-8 becomes
** \uFFFD; at most 1,023 characters, ending before the first escape or
** character that does not fit whole. A null or empty text gives an empty
** output. */
void json_escape_string(const char *text, char out[JSON_ESCAPE_BYTES]);

/* Reads the window keys of the function entry and exit ring dumps: "seq_lo",
** "seq_hi" (numbers, defaults max(0, total - 1,048,576) and total),
** "addr_lo", "addr_hi" (hex text, defaults 0 and 0xFFFFFFFF) and "count"
** (default 256, clamped to 1..2,048). Each out-pointer may be null. */
void fn_dump_parse(const char *line, uint64_t total, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo,
                   uint32_t *addr_hi, int *count);

/* Appends "[" and each word as "0x%08X" (comma separated) and "]" at
** buf + *pos, stopping before a word once *pos reaches capacity - 16;
** advances *pos. The text stays terminated. */
void append_word_array(char *buf, size_t capacity, size_t *pos, const uint32_t *words, int count);

/* The failure envelope {"id":N,"ok":false,"error":"<message, escaped>"}. */
void debug_reply_error(int id, const char *message);

#endif
