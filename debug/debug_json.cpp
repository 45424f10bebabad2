/* debug_json.cpp: the request-key readers and reply-text helpers every debug
** command uses (see debug/debug_json.h for the conventions).
** Owns nothing: plain functions over the caller's text.
**
** Key positions, as json_find_key scans the line once from the start:
**   inside a string ("...", with backslash escapes)   never a key
**   a string at depth 0, or at depth 1 inside "{"      a key when the next
**                                                      non-blank is ":"
**   anything deeper (a nested object or any array)     never a key
** The line needs no braces ("id":5 alone has the key id) and need not be
** well-formed: an unclosed string ends the scan.
*/
#include "debug/debug_json.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/utf8.h"
#include "debug/debug_server.h"

#define FN_DUMP_SEQ_WINDOW 1048576u
#define FN_DUMP_DEFAULT_COUNT 256
#define FN_DUMP_MAX_COUNT 2048

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

const char *json_find_key(const char *line, const char *key)
{
    if (!line || !key)
        return NULL;
    const size_t key_len = strlen(key);
    int depth = 0;
    int outer_is_object = 0; /* the depth-1 container is an object */
    for (const char *p = line; *p;) {
        const char c = *p;
        if (c == '"') {
            const char *start = ++p;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1])
                    p++;
                p++;
            }
            if (!*p)
                return NULL; /* unclosed string: no key after it */
            const size_t len = (size_t)(p - start);
            p++; /* past the closing quote */
            if (depth == 0 || (depth == 1 && outer_is_object)) {
                const char *q = p;
                while (is_blank(*q))
                    q++;
                if (*q == ':' && len == key_len && memcmp(start, key, key_len) == 0)
                    return p;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == 0)
                outer_is_object = c == '{';
            if (depth < 0x7FFFFFFF)
                depth++;
        } else if ((c == '}' || c == ']') && depth > 0) {
            depth--;
        }
        p++;
    }
    return NULL;
}

/* The value's first character: after the key, every blank and colon skipped. */
static const char *value_start(const char *after_key)
{
    const char *p = after_key;
    while (is_blank(*p) || *p == ':')
        p++;
    return p;
}

int json_get_int(const char *line, const char *key, int default_value)
{
    const char *p = json_find_key(line, key);
    if (!p)
        return default_value;
    p = value_start(p);
    if (*p == '"')
        p++;
    if (!isdigit((unsigned char)*p) && *p != '-')
        return default_value;
    long v = strtol(p, NULL, 0);
    return (int)(uint32_t)(unsigned long)v; /* cut to 32 bits */
}

int json_get_int_clamped(const char *line, const char *key, int default_value, int lo, int hi)
{
    const int v = json_get_int(line, key, default_value);
    return v < lo ? lo : v > hi ? hi : v;
}

static int is_bare_end(char c)
{
    return c == '\0' || c == ',' || c == '}' || is_blank(c);
}

char *json_get_str(const char *line, const char *key, char *out, int capacity)
{
    if (!out || capacity <= 0)
        return NULL;
    const char *p = json_find_key(line, key);
    if (!p)
        return NULL;
    p = value_start(p);
    const size_t room = (size_t)capacity - 1;
    size_t n = 0;
    if (*p == '"') {
        for (p++; *p && *p != '"' && n < room; p++)
            out[n++] = *p;
        out[n] = '\0';
        return out;
    }
    for (; !is_bare_end(*p) && n < room; p++)
        out[n++] = *p;
    out[n] = '\0';
    if (n == 0)
        return out;
    for (size_t i = 0; i < n; i++)
        if (!isdigit((unsigned char)out[i]))
            return out;
    unsigned long long v = strtoull(out, NULL, 10); /* saturates past 64 bits */
    snprintf(out, (size_t)capacity, "0x%llX", v);
    return out;
}

uint32_t json_parse_hex(const char *text)
{
    if (!text)
        return 0;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint32_t v = 0;
    for (; isxdigit((unsigned char)*p); p++) {
        const char c = *p;
        const uint32_t d = c <= '9' ? (uint32_t)(c - '0') : (uint32_t)((c | 0x20) - 'a' + 10);
        v = (v << 4) | d;
    }
    return v;
}

int json_get_hex(const char *line, const char *key, uint32_t *out)
{
    char text[32];
    if (!json_get_str(line, key, text, sizeof text))
        return 0;
    if (out)
        *out = json_parse_hex(text);
    return 1;
}

void json_escape_string(const char *text, char out[JSON_ESCAPE_BYTES])
{
    size_t n = 0;
    out[0] = '\0';
    if (!text)
        return;
    const size_t room = JSON_ESCAPE_BYTES - 1;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\') {
            if (n + 2 > room)
                break;
            out[n++] = '\\';
            out[n++] = (char)*p;
        } else if (*p < 0x20) {
            if (n + 6 > room)
                break;
            static const char hex[] = "0123456789ABCDEF";
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = hex[*p >> 4];
            out[n++] = hex[*p & 0xF];
        } else if (*p < 0x80) {
            if (n + 1 > room)
                break;
            out[n++] = (char)*p;
        } else if (const size_t len = psx_utf8_sequence_length(p, strnlen((const char *)p, 4))) {
            if (n + len > room)
                break;
            memcpy(out + n, p, len);
            n += len;
            p += len - 1;
        } else {
            /* Not UTF-8: a strict reader would refuse the whole reply. */
            if (n + 6 > room)
                break;
            memcpy(out + n, "\\uFFFD", 6);
            n += 6;
        }
    }
    out[n] = '\0';
}

int json_get_number(const char *line, const char *key, uint64_t *out)
{
    char text[32];
    if (!json_get_str(line, key, text, sizeof text))
        return 0;
    if (out)
        *out = strtoull(text, NULL, 0);
    return 1;
}

/* A sequence bound, or its default. */
static uint64_t seq_key(const char *line, const char *key, uint64_t default_value)
{
    uint64_t v = default_value;
    json_get_number(line, key, &v);
    return v;
}

void fn_dump_parse(const char *line, uint64_t total, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo,
                   uint32_t *addr_hi, int *count)
{
    const uint64_t lo_default = total > FN_DUMP_SEQ_WINDOW ? total - FN_DUMP_SEQ_WINDOW : 0;
    if (seq_lo)
        *seq_lo = seq_key(line, "seq_lo", lo_default);
    if (seq_hi)
        *seq_hi = seq_key(line, "seq_hi", total);
    uint32_t a_lo = 0, a_hi = 0xFFFFFFFFu;
    json_get_hex(line, "addr_lo", &a_lo);
    json_get_hex(line, "addr_hi", &a_hi);
    if (addr_lo)
        *addr_lo = a_lo;
    if (addr_hi)
        *addr_hi = a_hi;
    if (count)
        *count = json_get_int_clamped(line, "count", FN_DUMP_DEFAULT_COUNT, 1, FN_DUMP_MAX_COUNT);
}

/* Appends text at buf + *pos when it fits whole; the text stays terminated. */
static void append_text(char *buf, size_t capacity, size_t *pos, const char *text)
{
    const size_t len = strlen(text);
    if (*pos + len + 1 > capacity)
        return;
    memcpy(buf + *pos, text, len + 1);
    *pos += len;
}

void append_word_array(char *buf, size_t capacity, size_t *pos, const uint32_t *words, int count)
{
    if (!buf || !pos || *pos >= capacity)
        return;
    append_text(buf, capacity, pos, "[");
    for (int i = 0; i < count && words; i++) {
        if (capacity < 16 || *pos >= capacity - 16)
            break;
        char word[16];
        snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", words[i]);
        append_text(buf, capacity, pos, word);
    }
    append_text(buf, capacity, pos, "]");
}

void debug_reply_error(int id, const char *message)
{
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(message, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}
