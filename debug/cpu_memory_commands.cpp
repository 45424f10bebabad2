/* cpu_memory_commands.cpp: the inspection commands: the registered CPU
** context's registers, guest memory as bytes or words, and one byte store.
** Memory goes through the guest memory bus exactly as guest code's accesses
** do, so any guest address works and an I/O register access has its usual
** effect. Runs on the emulation thread between guest operations.
*/
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"

// The register reply stays under 700 characters, 32 registers at 13 each plus the named values, so
// this size leaves ample room for more fields.
#define REGISTERS_REPLY_BYTES 4096
#define READ_RAM_DEFAULT_BYTES 1
// This is 2 MiB, and at two digits a byte the largest reply carries 4 MiB of hex text.
#define READ_RAM_MAX_BYTES 2097152
#define MEM_WORDS_DEFAULT 16
#define MEM_WORDS_MAX 256

/* Appends printf text at buf + *pos without passing capacity. */
static void put(char *buf, size_t capacity, size_t *pos, const char *format, ...) __attribute__((format(printf, 4, 5)));
static void put(char *buf, size_t capacity, size_t *pos, const char *format, ...)
{
    // Without this test the unsigned capacity - *pos could wrap to a huge size and let vsnprintf
    // write past the buffer.
    if (*pos >= capacity)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + *pos, capacity - *pos, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so a cut text must not advance by
    // n. With capacity 10, position 6 and n 9, the position moves by 3 to 9, onto the terminator.
    // Later calls then add nothing, and a negative n leaves the position alone.
    if (n > 0)
        *pos += (size_t)n < capacity - *pos ? (size_t)n : capacity - *pos - 1;
}

void handle_get_registers(int id, const char *line)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        debug_reply_error(id, "no cpu");
        return;
    }
    char *buf = (char *)malloc(REGISTERS_REPLY_BYTES);
    if (!buf) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    size_t pos = 0;
    put(buf, REGISTERS_REPLY_BYTES, &pos, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id,
        (unsigned long long)s_frame_count);
    for (int r = 0; r < 32; r++)
        put(buf, REGISTERS_REPLY_BYTES, &pos, "%s\"0x%08X\"", r ? "," : "", cpu->gpr[r]);
    // i_stat and i_mask come from the emulator's own variables, not from the context or through
    // the memory bus, so reporting them makes no guest access.
    put(buf, REGISTERS_REPLY_BYTES, &pos,
        "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
        "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
        cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat, i_mask,
        cpu->pc);
    debug_server_send_line(buf);
    free(buf);
}

void handle_read_ram(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    const int len = json_get_int_clamped(line, "len", READ_RAM_DEFAULT_BYTES, 1, READ_RAM_MAX_BYTES);
    // Two digits a byte plus 256 for the header and the closing text: 16 bytes give 288. The digit
    // loop writes without put's bounds check and relies on this size.
    const size_t capacity = 2 * (size_t)len + 256;
    char *buf = (char *)malloc(capacity);
    if (!buf) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    size_t pos = 0;
    put(buf, capacity, &pos, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < len; i++) {
        // The mask keeps b >> 4 within the 16 entries of hex; 0x3A becomes "3a". Each byte is a
        // separate bus read, in ascending address order.
        const uint32_t b = psx_read_byte(addr + (uint32_t)i) & 0xFFu; /* wraps at 4 GiB */
        buf[pos++] = hex[b >> 4];
        buf[pos++] = hex[b & 0xF];
    }
    buf[pos] = '\0';
    put(buf, capacity, &pos, "\"}");
    debug_server_send_line(buf);
    free(buf);
}

void handle_write_ram(int id, const char *line)
{
    uint32_t addr = 0, val = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    // Both arguments are parsed before the store, so a request without val changes no memory.
    if (!json_get_hex(line, "val", &val)) {
        debug_reply_error(id, "missing val");
        return;
    }
    // Only the low eight bits are stored: a val of 0x1FF writes 0xFF.
    psx_write_byte(addr, val & 0xFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_mem_words(int id, const char *line)
{
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    const int count = json_get_int_clamped(line, "count", MEM_WORDS_DEFAULT, 1, MEM_WORDS_MAX);
    // A word takes at most 13 characters of its 32, and the eight extra units give the header 256
    // bytes. A count of 16 allocates 768.
    const size_t capacity = ((size_t)count + 8) * 32;
    char *buf = (char *)malloc(capacity);
    if (!buf) {
        debug_reply_error(id, "oom");
        return;
    }
    size_t pos = 0;
    put(buf, capacity, &pos, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // The address goes to the bus as given, with no rounding to a word boundary, and the sum wraps
    // at 32 bits: from 0xFFFFFFFC the second word is read at address 0.
    for (int i = 0; i < count; i++)
        put(buf, capacity, &pos, "%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * (uint32_t)i));
    put(buf, capacity, &pos, "]}");
    debug_server_send_line(buf);
    free(buf);
}
