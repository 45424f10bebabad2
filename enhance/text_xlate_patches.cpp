/* text_xlate_patches.cpp: translated text written where the game keeps it
** rather than passes it: glyph labels, messages and message separators at
** fixed guest addresses, and glyph rectangles in VRAM.
** Owns: the fixed-address pass (one dispatch in 512), text_xlate_vram_upload
** and vram_patches_apply_locked.
** Leaves to others: the tables (text_xlate_tables.cpp), the character
** mapping (text_xlate_sjis.cpp), when uploads end (the GPU).
**
** Every patch is guarded: it is written only while guest RAM or VRAM holds
** exactly what the table expects there. A RAM record waits (pending) until
** its bytes appear and is written once per load; a VRAM patch carries no
** done flag and follows the game each time it uploads the glyphs again.
** Text at fixed addresses is held as 16-bit codes low byte first; every RAM
** range written is reported to the dirty-RAM guard's text image as the
** expected contents, so translated code over it is not refused.
*/
#include "enhance/text_xlate_hooks.h"
#include "enhance/text_xlate_internal.h"

#include "dispatch/dirty_ram.h"
#include "gpu/render_backend.h"

#include <algorithm>

namespace xlate {

namespace {

constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kRamWindowBytes = 0x800000u; // RAM and its mirrors in one segment

// Is every byte of [address, address + length) in range? A span that would
// leave its segment's RAM window (or wrap) is not.
bool span_in_ram(uint32_t address, uint64_t length)
{
    return in_range(address) && length <= kRamWindowBytes - (address & (kRamWindowBytes - 1));
}

bool ram_holds(const uint8_t *ram, uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        if (ram[(address + i) & (kRamBytes - 1)] != bytes[i])
            return false;
    return true;
}

void ram_write(uint8_t *ram, uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        ram[(address + i) & (kRamBytes - 1)] = bytes[i];
}

// Reports RAM bytes written as expected contents, split where the range runs
// past the end of RAM into a mirror.
void bless_ram(const uint8_t *ram, uint32_t address, uint32_t length)
{
    uint32_t offset = address & (kRamBytes - 1);
    while (length > 0) {
        const uint32_t n = std::min(length, kRamBytes - offset);
        dirty_ram_text_bless(offset, ram + offset, n);
        length -= n;
        offset = 0;
    }
}

void push_code(std::vector<uint8_t> &out, uint16_t code)
{
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

// A label fills its even budget: the text's characters (controls become
// spaces), then full-width spaces.
std::vector<uint8_t> label_bytes(const std::string &text, uint32_t budget)
{
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (out.size() + 2 <= budget) {
        uint16_t code = kFullWidthSpace;
        if (pos < text.size()) {
            code = sj_char_code(utf8_next(text, &pos));
            if (code < 0x100)
                code = kFullWidthSpace;
        }
        push_code(out, code);
    }
    return out;
}

// A message's characters with line feed, form feed and carriage return as
// the game's control codes.
std::vector<uint8_t> message_bytes(const std::string &text)
{
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < text.size();) {
        const uint16_t code = sj_char_code(utf8_next(text, &pos));
        if (code == 0x0A)
            push_code(out, 0xFFFE);
        else if (code == 0x0C)
            push_code(out, 0xFC30);
        else if (code == 0x0D)
            push_code(out, 0xFC10);
        else
            push_code(out, code);
    }
    return out;
}

void patch_glyph_labels(State &s, uint8_t *ram)
{
    std::lock_guard<std::mutex> lock(s.mtx);
    int pending = 0;
    for (GlyphLabel &g : s.glyph_labels) {
        if (g.patched || g.text.empty() || g.width_bytes == 0)
            continue;
        if (!span_in_ram(g.address, g.width_bytes) || g.width_bytes < g.source.size() ||
            !ram_holds(ram, g.address, g.source)) {
            pending++;
            continue;
        }
        const std::vector<uint8_t> bytes = label_bytes(g.text, g.width_bytes & ~1u);
        if (bytes.empty()) {
            pending++;
            continue;
        }
        ram_write(ram, g.address, bytes);
        bless_ram(ram, g.address, static_cast<uint32_t>(bytes.size()));
        g.patched = true;
    }
    g_glyph_pending.store(pending, std::memory_order_relaxed);
}

void patch_messages(State &s, uint8_t *ram)
{
    std::lock_guard<std::mutex> lock(s.mtx);
    int pending = 0;
    for (MsgInplace &m : s.msg_inplace) {
        if (m.patched || m.text.empty() || m.source.empty())
            continue;
        if (!span_in_ram(m.address, m.source.size()) || !ram_holds(ram, m.address, m.source)) {
            pending++;
            continue;
        }
        std::vector<uint8_t> bytes = message_bytes(m.text);
        if (bytes.size() > m.source.size())
            bytes.resize(m.source.size() & ~size_t{1}); // whole codes only
        if (bytes.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != Term::None)
            while (bytes.size() + 2 <= m.source.size())
                push_code(bytes, kFullWidthSpace);
        if (m.term == Term::Ffff) {
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
        } else if (m.term == Term::Nul) {
            bytes.push_back(0x00);
        }
        // Terminator bytes only where they are still RAM.
        const uint32_t room = kRamWindowBytes - (m.address & (kRamWindowBytes - 1));
        if (bytes.size() > room)
            bytes.resize(room);
        ram_write(ram, m.address, bytes);
        bless_ram(ram, m.address, static_cast<uint32_t>(bytes.size()));
        m.patched = true;
    }
    g_msg_inplace_pending.store(pending, std::memory_order_relaxed);
}

void patch_separators(State &s, uint8_t *ram)
{
    static const std::vector<uint8_t> kSpace = {0x40, 0x81};
    static const std::vector<uint8_t> kBreak = {0xFF, 0xFF};
    std::lock_guard<std::mutex> lock(s.mtx);
    int pending = 0;
    for (NulSep &sep : s.msg_seps) {
        if (sep.done)
            continue;
        if (!span_in_ram(sep.address, 2) || !ram_holds(ram, sep.address, kSpace)) {
            pending++;
            continue;
        }
        ram_write(ram, sep.address, kBreak);
        bless_ram(ram, sep.address, 2);
        sep.done = true;
    }
    g_msg_sep_pending.store(pending, std::memory_order_relaxed);
}

bool vram_holds(const VramPatch &p)
{
    for (int32_t row = 0, i = 0; row < p.h; row++)
        for (int32_t col = 0; col < p.w; col++, i++)
            if (gr_vram_read(p.x + col, p.y + row) != p.expected[i])
                return false;
    return true;
}

}  // namespace

void fixed_address_pass(uint8_t *ram, uint64_t calls_before)
{
    if (calls_before % 512 != 0)
        return;
    State &s = state();
    if (g_glyph_pending.load(std::memory_order_relaxed) > 0)
        patch_glyph_labels(s, ram);
    if (g_msg_inplace_pending.load(std::memory_order_relaxed) > 0)
        patch_messages(s, ram);
    if (g_msg_sep_pending.load(std::memory_order_relaxed) > 0)
        patch_separators(s, ram);
}

int vram_patches_apply_locked(State &s, int x, int y, int w, int h, bool all_patches)
{
    int applied = 0;
    for (VramPatch &p : s.vram_patches) {
        if (!all_patches && !(p.x >= x && p.y >= y && int64_t{p.x} + p.w <= int64_t{x} + w &&
                              int64_t{p.y} + p.h <= int64_t{y} + h))
            continue;
        if (!vram_holds(p))
            continue;
        for (int32_t row = 0, i = 0; row < p.h; row++)
            for (int32_t col = 0; col < p.w; col++, i++)
                gr_vram_write(p.x + col, p.y + row, p.replacement[i]);
        p.applied++;
        applied++;
    }
    return applied;
}

}  // namespace xlate

extern "C" int text_xlate_vram_upload(int x, int y, int w, int h)
{
    using namespace xlate;
    if (g_vram_patch_count.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_acquire))
        return 0;
    try {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mtx);
        return vram_patches_apply_locked(s, x, y, w, h, false);
    } catch (...) {
        return 0;
    }
}
