/* fatal_halt_json.cpp: async-signal-safe JSON text building for the run
** report and the freeze dump, and the guest peeks both show.
** Owns: escaping (keeps any input bytes valid JSON), hand-made number and
** time formatting (no stdio, no locale, no allocation).
*/
#include "core/utf8.h"
#include "core/fatal_halt_internal.h"
#include "core/memory.h"
#include "core/memory_game_config.h"

#include <errno.h>
#include <unistd.h>

// Builds JSON text in a buffer the caller supplies, and adds the guest peeks, full-write loop and
// date formatting that go with it. Numbers, keys and strings pass through jo_raw_n to jo_put,
// which copies a piece whole or sets cut; jo_hex_bytes makes one check for its full length and
// then writes directly. jo_init must come first, and jo_close is the one append that may spend the
// reserve. jo_peek and jo_ram_peeks read guest memory through crash_peek_guest before formatting
// it.
static const char k_hex_upper[] = "0123456789ABCDEF";
static const char k_hex_lower[] = "0123456789abcdef";

void jo_init(JsonOut *o, char *buf, size_t cap, size_t reserve)
{
    o->buf = buf;
    o->cap = cap;
    o->len = 0;
    o->reserve = reserve;
    o->cut = 0;
    // With a cap of 0 the buffer is not touched, and jo_fits then refuses each later append.
    if (cap > 0)
        buf[0] = '\0';
}

static int jo_fits(const JsonOut *o, size_t n, size_t reserve)
{
    /* len + n + reserve + NUL <= cap, without overflow (keeps (1)). */
    if (o->cap < reserve + 1)
        return 0;
    // The test above keeps this subtraction from wrapping. With cap 10 and reserve 2, room is 7,
    // so at len 5 two more bytes fit and three do not.
    size_t room = o->cap - reserve - 1;
    // len can pass room once jo_close has used reserved bytes, so it is compared first; otherwise
    // room - len would wrap to a huge value.
    return o->len <= room && n <= room - o->len;
}

static void jo_put(JsonOut *o, const char *text, size_t n, size_t reserve)
{
    if (!jo_fits(o, n, reserve)) {
        o->cut = 1;
        return;
    }
    for (size_t i = 0; i < n; i++)
        o->buf[o->len + i] = text[i];
    o->len += n;
    // The NUL is renewed on each append, which lets psx_signal_handler use its buffer as a C
    // string without a closing call.
    o->buf[o->len] = '\0';
}

static size_t cstr_len(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

void jo_raw_n(JsonOut *o, const char *text, size_t n)
{
    jo_put(o, text, n, o->reserve);
}

void jo_raw(JsonOut *o, const char *text)
{
    jo_raw_n(o, text, cstr_len(text));
}

void jo_close(JsonOut *o, const char *text)
{
    // A reserve of 0 opens the held-back bytes, so closing text no longer than the reserve still
    // fits after ordinary appends were dropped.
    jo_put(o, text, cstr_len(text), 0);
}

void jo_u64(JsonOut *o, uint64_t v)
{
    char tmp[24];
    size_t i = sizeof tmp;
    // Digits fill tmp from its end: 120 stores '0', '2', '1' at indexes 23, 22 and 21. Testing v
    // after the body makes 0 come out as "0".
    do {
        tmp[--i] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    jo_raw_n(o, tmp + i, sizeof tmp - i);
}

void jo_i64(JsonOut *o, int64_t v)
{
    if (v < 0) {
        char text[24];
        // Negating as unsigned also works for the lowest int64_t, whose positive value does not
        // fit the signed type. For -5 this gives 5.
        uint64_t mag = (uint64_t)0 - (uint64_t)v;
        size_t i = sizeof text;
        do {
            text[--i] = (char)('0' + mag % 10u);
            mag /= 10u;
        } while (mag);
        text[--i] = '-';
        jo_raw_n(o, text + i, sizeof text - i);
        return;
    }
    jo_u64(o, (uint64_t)v);
}

void jo_hex(JsonOut *o, uint32_t v, int digits)
{
    // Exactly a quote, "0x", eight digits and a quote, so digits may be at most 8.
    char text[12];
    size_t n = 0;
    text[n++] = '"';
    text[n++] = '0';
    text[n++] = 'x';
    for (int d = digits - 1; d >= 0; d--)
        text[n++] = k_hex_upper[(v >> (4 * d)) & 0xF];
    text[n++] = '"';
    jo_raw_n(o, text, n);
}

void jo_key(JsonOut *o, const char *name)
{
    // The name goes in unescaped, so it must hold no quote, backslash or control character.
    jo_raw(o, ",\"");
    jo_raw(o, name);
    jo_raw(o, "\":");
}

void jo_kv_hex(JsonOut *o, const char *name, uint32_t v)
{
    jo_key(o, name);
    jo_hex(o, v, 8);
}

void jo_kv_u64(JsonOut *o, const char *name, uint64_t v)
{
    jo_key(o, name);
    jo_u64(o, v);
}

void jo_kv_i64(JsonOut *o, const char *name, int64_t v)
{
    jo_key(o, name);
    jo_i64(o, v);
}

void jo_hex_bytes(JsonOut *o, const uint8_t *bytes, size_t n)
{
    /* All or nothing, so a cut never leaves an open string. */
    if (!jo_fits(o, 2 * n + 2, o->reserve)) {
        o->cut = 1;
        return;
    }
    // The check covered all 2 * n + 2 characters, so these writes need no further test. Bytes 0x0A
    // and 0xFF give "0aff".
    o->buf[o->len++] = '"';
    for (size_t i = 0; i < n; i++) {
        o->buf[o->len++] = k_hex_lower[bytes[i] >> 4];
        o->buf[o->len++] = k_hex_lower[bytes[i] & 0xF];
    }
    o->buf[o->len++] = '"';
    o->buf[o->len] = '\0';
}

void jo_str(JsonOut *o, const char *text, size_t max_chars, JsonControlMode mode)
{
    /* Escaped text grows at most 6x (\ufffd per byte): build it aside in
    ** bounded pieces and append all or nothing. */
    size_t start = o->len;
    int cut_before = o->cut;
    o->cut = 0; /* watch for a cut inside this string only */
    jo_raw_n(o, "\"", 1);
    const unsigned char *s = (const unsigned char *)(text ? text : "");
    size_t used = 0;
    // The limit counts input bytes; escapes can make the output longer than max_chars.
    while (s[used] && used < max_chars) {
        unsigned char c = s[used];
        if (c == '"' || c == '\\') {
            char esc[2] = {'\\', (char)c};
            jo_raw_n(o, esc, 2);
            used++;
        } else if (c < 0x20 || c == 0x7F) {
            if (mode == JSON_CONTROL_SPACE)
                jo_raw_n(o, " ", 1);
            used++;
        } else if (c < 0x80) {
            jo_raw_n(o, (const char *)&s[used], 1);
            used++;
        } else {
            // Counts the bytes on offer for one sequence, at most 4, stopping at the NUL or at the
            // max_chars limit.
            size_t avail = 0;
            while (avail < 4 && s[used + avail] && used + avail < max_chars)
                avail++;
            size_t n = psx_utf8_sequence_length(&s[used], avail);
            if (n) {
                jo_raw_n(o, (const char *)&s[used], n);
                used += n;
            } else {
                // Only one byte is consumed, so the next one is tried afresh as the start of a
                // character.
                jo_raw_n(o, "\\ufffd", 6);
                used++;
            }
        }
    }
    jo_raw_n(o, "\"", 1);
    if (o->cut) {
        /* Drop the whole string rather than leave it open. */
        o->len = start;
        if (o->cap > 0)
            o->buf[o->len] = '\0';
        // An empty string, if it fits, keeps a value behind the key already written.
        jo_raw_n(o, "\"\"", 2);
        o->cut = 1;
    }
    // A drop from before this string stays recorded even when the string itself fitted.
    o->cut |= cut_before;
}

uint32_t crash_peek_guest(uint32_t address, uint8_t *out, uint32_t n)
{
    // Dropping the top three bits folds the segment mirrors together: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    uint32_t p = address & 0x1FFFFFFFu;
    const uint8_t *base;
    uint32_t offset, size;
    if (p >= 0x1F800000u && p < 0x1F800000u + PSX_SCRATCHPAD_SIZE) {
        base = memory_get_scratchpad_ptr();
        offset = p - 0x1F800000u;
        size = PSX_SCRATCHPAD_SIZE;
    } else if (p < 0x00800000u) {
        base = memory_get_ram_ptr();
        offset = p & (PSX_RAM_SIZE - 1u);
        size = PSX_RAM_SIZE;
    } else {
        return 0;
    }
    // Comparing what is left avoids an offset + n that could wrap. Sixteen bytes asked for 8 bytes
    // before the end copy 8.
    uint32_t count = size - offset < n ? size - offset : n;
    for (uint32_t i = 0; i < count; i++)
        out[i] = base[offset + i];
    return count;
}

void jo_peek(JsonOut *o, uint32_t address, uint32_t n)
{
    uint8_t bytes[PSX_SCRATCHPAD_SIZE];
    if (n > sizeof bytes)
        n = sizeof bytes;
    uint32_t got = crash_peek_guest(address, bytes, n);
    jo_raw(o, "{\"addr\":");
    jo_hex(o, address, 8);
    jo_raw(o, ",\"len\":");
    // The length is what was copied, not what was asked; an unmapped address shows len 0 and an
    // empty hex string.
    jo_u64(o, got);
    jo_raw(o, ",\"hex\":");
    jo_hex_bytes(o, bytes, got);
    jo_raw(o, "}");
}

void jo_ram_peeks(JsonOut *o, const CPUState *cpu)
{
    uint32_t r31 = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t r16 = cpu ? cpu->gpr[16] & ~3u : 0;
    jo_raw(o, "\"ra\":");
    // The window starts eight words before R31 and covers eight from it on. Below 32 it starts at
    // R31 itself, since the subtraction would wrap.
    jo_peek(o, r31 < 32 ? r31 : r31 - 32, 64);
    jo_raw(o, ",\"s0\":");
    jo_peek(o, r16 < 16 ? r16 : r16 - 16, 48);

    /* The call that led here: the word two instructions before R31. */
    jo_raw(o, ",\"jal_target\":");
    // A MIPS call links past its delay slot: a call at 0x80010000 leaves 0x80010008 in R31. When
    // R31 is 0 this wraps to 0xFFFFFFF8, which the peek refuses, so no jump is reported.
    uint32_t call_site = r31 - 8;
    uint8_t w[4];
    uint32_t op_word = 0;
    int is_jump = 0;
    if (crash_peek_guest(call_site, w, 4) == 4) {
        op_word = (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
        is_jump = (op_word >> 26) == 2 || (op_word >> 26) == 3; /* J, JAL */
    }
    // The target joins the call site's top four bits to the 26-bit field times 4: word 0x0C005000
    // at 0x80010000 leads to 0x80014000. A register call carries no target in its word and takes
    // the empty peek.
    if (is_jump)
        jo_peek(o, (call_site & 0xF0000000u) | ((op_word & 0x03FFFFFFu) << 2), 64);
    else
        jo_raw(o, "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");

    jo_raw(o, ",\"overlay_80165000\":");
    jo_peek(o, memory_get_game_config()->overlay_peek_address, 64);
}

void jo_cpu_members(JsonOut *o, const CPUState *cpu)
{
    static const CPUState k_zero = {};
    const CPUState *c = cpu ? cpu : &k_zero;
    uint32_t sr = c->cop0[PSX_COP0_SR];
    jo_raw(o, "\"pc\":");
    jo_hex(o, c->pc, 8);
    jo_kv_hex(o, "hi", c->hi);
    jo_kv_hex(o, "lo", c->lo);
    jo_kv_hex(o, "sr", sr);
    jo_kv_hex(o, "cause", c->cop0[PSX_COP0_CAUSE]);
    jo_kv_hex(o, "epc", c->cop0[PSX_COP0_EPC]);
    // Bit 0 of SR is the current interrupt enable and bit 10 the mask bit for hardware interrupts;
    // SR 0x401 shows both as 1.
    jo_kv_u64(o, "iec", sr & 1u);
    jo_kv_u64(o, "im2", (sr >> 10) & 1u);
    jo_key(o, "gpr");
    jo_raw(o, "[");
    for (int i = 0; i < 32; i++) {
        if (i)
            jo_raw(o, ",");
        jo_hex(o, c->gpr[i], 8);
    }
    jo_raw(o, "]");
}

int crash_write_all(int fd, const char *buf, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, buf, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too, or the loop could spin without progress. Short
        // writes just continue from where they stopped.
        if (w <= 0)
            return 0;
        buf += w;
        n -= (size_t)w;
    }
    return 1;
}

/* Days since 1970-01-01 to a civil date (proleptic Gregorian). */
static void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    // Moves day 0 to 0000-03-01, so that a leap day falls at the end of its counted year. Day 0 of
    // 1970 becomes 719468: era 4, doe 135080, yoe 369, doy 306.
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = (int64_t)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. The doy 306 above gives mp 10, which is January, day 1, and
    // January and February then add one to the year: 1969 becomes 1970.
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yy + (*m <= 2);
}

static void put_digits(char *out, uint64_t v, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = (char)('0' + v % 10u);
        v /= 10u;
    }
}

void crash_format_utc(int64_t t, char out[21])
{
    // Rounds down for times before 1970, so secs stays within 0 to 86399: t = -1 gives day -1 and
    // 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    // A year that does not fit four digits is shown as 0000, which keeps the fixed column layout.
    if (y < 0 || y > 9999)
        y = 0;
    put_digits(out, (uint64_t)y, 4);
    out[4] = '-';
    put_digits(out + 5, m, 2);
    out[7] = '-';
    put_digits(out + 8, d, 2);
    out[10] = 'T';
    put_digits(out + 11, (uint64_t)(secs / 3600), 2);
    out[13] = ':';
    put_digits(out + 14, (uint64_t)(secs / 60 % 60), 2);
    out[16] = ':';
    put_digits(out + 17, (uint64_t)(secs % 60), 2);
    out[19] = 'Z';
    out[20] = '\0';
}
