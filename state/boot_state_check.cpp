/* boot_state_check.cpp: the container header and its acceptance test.
** A header is accepted when its magic, version, BIOS checksum, entry PC and
** build stamp all match; every mismatch adds one reason, in field order, so
** the reject line says everything that is wrong at once.
*/
#include "state/boot_state_internal.h"

#include "dispatch/overlay_manifest.h"

#include <stdio.h>
#include <string.h>

// Decodes the nine header words byte by byte and compares seven of them with what the caller and
// this build expect. boot_state_check_buffer refuses null data and bad lengths at once, then lets
// boot_state_parse_header fill a local header and runs the field tests one after another, without
// stopping at a mismatch. Each mismatch clears ok and passes its text to boot_state_append_reason,
// which extends the caller's string in place. Nothing is kept between calls.
static uint32_t get_u32(const uint8_t *p)
{
    // The casts come before the shifts because a uint8_t promotes to signed int, which a top byte
    // of 0x80 or more would overflow at << 24. Bytes 42 58 53 50 give 0x50535842 on any host, at
    // any alignment.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int boot_state_parse_header(const uint8_t *data, size_t len, BootStateHeader *header_out)
{
    if (!data || len < BOOT_STATE_HEADER_BYTES || len > BOOT_STATE_MAX_BYTES)
        return 0;
    // A null header_out is allowed and leaves only the null and length test.
    if (header_out) {
        header_out->magic = get_u32(data);
        header_out->version = get_u32(data + 4);
        header_out->bios_checksum = get_u32(data + 8);
        header_out->entry_pc = get_u32(data + 12);
        header_out->codegen_hash = get_u32(data + 16);
        header_out->abi_tag = get_u32(data + 20);
        header_out->codegen_version = get_u32(data + 24);
        header_out->section_count = get_u32(data + 28);
        header_out->reserved = get_u32(data + 32);
    }
    return 1;
}

void boot_state_append_reason(char *reason, size_t cap, const char *text)
{
    if (!reason || cap == 0 || !text || !text[0])
        return;
    // An unterminated buffer yields used == cap, so the next test returns before anything is
    // written.
    size_t used = strnlen(reason, cap);
    if (used + 1 >= cap)
        return;
    // Text that does not fit is cut but stays terminated: with cap 8, "abc" plus "header" becomes
    // "abc,hea".
    snprintf(reason + used, cap - used, "%s%s", used ? "," : "", text);
}

int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char *reason, size_t reason_cap)
{
    // Must precede every append, which looks for the end of the existing string.
    if (reason && reason_cap)
        reason[0] = '\0';
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        boot_state_append_reason(reason, reason_cap, "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        boot_state_append_reason(reason, reason_cap, "too_large");
        return 0;
    }
    BootStateHeader h;
    if (!boot_state_parse_header(data, len, &h)) {
        boot_state_append_reason(reason, reason_cap, "header_parse");
        return 0;
    }
    int ok = 1;
    char text[96];
    if (h.magic != BOOT_STATE_MAGIC) {
        snprintf(text, sizeof text, "magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    // Both bounds are the same constant, so only version 7 passes; 6 reports "version=6(want
    // 7..7)".
    if (h.version < BOOT_STATE_VERSION || h.version > BOOT_STATE_VERSION) {
        snprintf(text, sizeof text, "version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION, BOOT_STATE_VERSION);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    if (h.bios_checksum != bios_checksum) {
        snprintf(text, sizeof text, "bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    if (h.entry_pc != entry_pc) {
        snprintf(text, sizeof text, "entry=%08X(want %08X)", h.entry_pc, entry_pc);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    if (h.codegen_hash != OVERLAY_CODEGEN_HASH) {
        snprintf(text, sizeof text, "codegen_hash=%08X(want %08X)", h.codegen_hash, OVERLAY_CODEGEN_HASH);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    if (h.abi_tag != OVERLAY_ABI_VERSION) {
        snprintf(text, sizeof text, "abi_tag=%d(want %d)", (int)h.abi_tag, (int)OVERLAY_ABI_VERSION);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    if (h.codegen_version != (uint32_t)OVERLAY_CODEGEN_VERSION) {
        snprintf(text, sizeof text, "codegen_ver=%u(want %u)", h.codegen_version, (unsigned)OVERLAY_CODEGEN_VERSION);
        boot_state_append_reason(reason, reason_cap, text);
        ok = 0;
    }
    return ok;
}
