/* ws_tags.cpp: HUD tagging and the squash transform of fixed-size sprites.
** Owns: the 4,096-entry sprite tag table the game's sprite functions fill
** (packet address and anchor x), the three 256-entry packet tag tables,
** the packet content hash, and the squash of 1x1, 8x8 and 16x16 sprites.
** Leaves to others: the widened-frame verdict (ws_state.cpp), the automatic
** UI groups (ws_ui_groups.cpp), what native-wide drawing does with a tag.
**
** In squash mode the picture is stretched when presented, so HUD sprites
** are drawn narrower by the squash ratio about an anchor: the tag's anchor
** when the game tagged the packet, else the left edge, middle or right edge
** of the screen by the third the sprite's centre lies in.
**
** A tag is valid in the frame it was written and the two after it. Lookups
** run for every GP0 primitive: fixed probes (8 slots from the home slot),
** no allocation.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_tags.h"

#include "core/memory.h"
#include "gpu/gp0_packet.h"

#include <string.h>

namespace {

constexpr uint32_t kSpriteSlots = 4096;
constexpr uint32_t kPacketSlots = 256;
constexpr uint32_t kProbes = 8;
constexpr uint32_t kValidFrames = 2; /* valid while now - stamp <= 2 */
constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

struct SpriteTag {
    uint32_t key; /* physical packet address, 0 = empty */
    uint32_t stamp;
    int32_t anchor;
};

struct Tags {
    SpriteTag sprite[kSpriteSlots];
    WsPacketTag packet[3][kPacketSlots];
    int packet_used; /* any packet tag written since the last reset */
};

Tags s_tags;

inline bool fresh(uint32_t stamp)
{
    return ws_frames_since(stamp) <= kValidFrames;
}

/* Slots are never emptied once written (only replaced), and a key goes to
** the first empty slot of its probes at the latest: the probe ends at an
** empty slot. */
const SpriteTag *find_sprite(uint32_t key)
{
    if (key == 0)
        return nullptr;
    const uint32_t home = key >> 2;
    for (uint32_t j = 0; j < kProbes; j++) {
        const SpriteTag &t = s_tags.sprite[(home + j) & (kSpriteSlots - 1)];
        if (t.key == 0)
            return nullptr;
        if (t.key == key && fresh(t.stamp))
            return &t;
    }
    return nullptr;
}

/* The tag of the packet now executing: stored under its header (the word
** before it, what the sprite functions pass) or under its own address. */
const SpriteTag *current_tag(void)
{
    if (ws_mode == 0)
        return nullptr;
    const int32_t source = gpu_gp0_cmd_source_addr();
    if (source == -1)
        return nullptr;
    const SpriteTag *t = find_sprite(((uint32_t)source - 4u) & 0x1FFFFCu);
    return t ? t : find_sprite((uint32_t)source & 0x1FFFFCu);
}

/* The slot for a new entry among the 8 from home: the first free one or the
** key's own; else the highest-numbered of slots 1..7 at least 3 frames old;
** else the home slot. */
template <typename Entry, typename IsFree, typename KeyOf, typename StampOf>
Entry &choose_slot(Entry *table, uint32_t mask, uint32_t home, uint32_t key, IsFree is_free, KeyOf key_of,
                   StampOf stamp_of)
{
    for (uint32_t j = 0; j < kProbes; j++) {
        Entry &e = table[(home + j) & mask];
        if (is_free(e) || key_of(e) == key)
            return e;
    }
    for (uint32_t j = kProbes - 1; j >= 1; j--) {
        Entry &e = table[(home + j) & mask];
        if (ws_frames_since(stamp_of(e)) >= 3)
            return e;
    }
    return table[home & mask];
}

/* Reads the packet after a linked-list header for a tagger; 0 unless
** native-wide is in force at an aspect wider than 4:3. */
int tagged_packet(uint32_t header_address, uint32_t *address, uint32_t words[12], int *count)
{
    int num, den;
    ws_cfg_aspect(&num, &den);
    if (ws_mode != 2 || 3 * (int64_t)num <= 4 * (int64_t)den)
        return 0;
    if ((header_address & 3u) || header_address == 0xFFFFFFFCu)
        return 0;
    *address = (header_address + 4u) & 0x1FFFFFFFu;
    return ws_hud_command_words(*address, words, count);
}

void store_packet_tag(WsPacketTagTable table, uint32_t address, const uint32_t *words, int count, uint8_t side,
                      uint16_t period)
{
    WsPacketTag *t = s_tags.packet[table];
    WsPacketTag &e = choose_slot(
        t, kPacketSlots - 1, address >> 2, address, [](const WsPacketTag &x) { return !x.valid; },
        [](const WsPacketTag &x) { return x.address; }, [](const WsPacketTag &x) { return x.stamp; });
    e = WsPacketTag{1, side, period, address, ws_frame_now(), count, ws_packet_hash(words, count)};
    s_tags.packet_used = 1;
}

int is_textured_rect(const uint32_t *words)
{
    const uint32_t op = words[0] >> 24;
    return op == 0x64 || op == 0x65;
}

} // namespace

extern "C" {

/* ---- sprite tags ---------------------------------------------------------- */

void psx_ws_sprite_tag(CPUState *cpu)
{
    const uint32_t anchor_addr = ws_anchor_address();
    if (ws_mode == 0 || anchor_addr == 0)
        return;
    const uint32_t key = cpu->gpr[4] & 0x1FFFFCu;
    if (key == 0)
        return;
    const int32_t anchor = (int16_t)(cpu->read32(anchor_addr) & 0xFFFFu);
    SpriteTag &e = choose_slot(
        s_tags.sprite, kSpriteSlots - 1, key >> 2, key, [](const SpriteTag &x) { return x.key == 0; },
        [](const SpriteTag &x) { return x.key; }, [](const SpriteTag &x) { return x.stamp; });
    e = SpriteTag{key, ws_frame_now(), anchor};
    ws_note_tag();
}

int psx_ws_prim_is_tagged(void)
{
    return current_tag() != nullptr;
}

int ws_tagged_anchor(int32_t *anchor)
{
    if (!ws_squash_widened())
        return 0;
    const SpriteTag *t = current_tag();
    if (!t)
        return 0;
    *anchor = t->anchor;
    return 1;
}

int ws_sprt_fixed_transform(int32_t *x, int32_t y, int32_t size)
{
    if (!ws_squash_widened())
        return 0;
    int32_t g, h;
    if (ws_tagged_anchor(&g)) {
        h = *x - g;
    } else {
        int32_t ux = *x, uw = size;
        if (ws_auto_ui_transform_rect(&ux, y, &uw, size)) {
            *x = ux;
            return uw;
        }
        if (!ws_hud_sprt)
            return 0;
        int32_t base = 0;
        if (!ws_local_viewport_layout(&base, nullptr, nullptr, nullptr))
            base = 0;
        const int32_t w = ws_disp_w();
        g = base;
        h = *x - base;
        /* m is six times the sprite's centre: thirds of the screen. */
        const int64_t m = 6 * (int64_t)h + 3 * (int64_t)size;
        int32_t o = 0;
        if (m >= 2 * (int64_t)w)
            o = 4 * (int64_t)w >= m ? w / 2 : w;
        h -= o;
        g += o;
    }
    *x = ws_sat32(g + ws_div_round((int64_t)h * ws_xnum, ws_xden));
    const int64_t scaled = ((int64_t)size * ws_xnum + ws_xden / 2) / ws_xden;
    return scaled < 1 ? 1 : ws_sat32(scaled);
}

int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    const WsQuadBox b = ws_quad_box(xs, ys);
    const int32_t x_lo = b.x_lo, x_hi = b.x_hi, y_lo = b.y_lo, y_hi = b.y_hi;
    /* Each vertex on one of the two x and two y values, and each of the four
    ** corners taken once. */
    int seen = 0;
    for (int i = 0; i < 4; i++) {
        if ((xs[i] != x_lo && xs[i] != x_hi) || (ys[i] != y_lo && ys[i] != y_hi))
            return 0;
        seen |= 1 << ((xs[i] == x_hi ? 1 : 0) | (ys[i] == y_hi ? 2 : 0));
    }
    return seen == 0xF;
}

/* ---- packet tags ---------------------------------------------------------- */

uint64_t ws_packet_hash(const uint32_t *words, int count)
{
    uint64_t h = 0x14650FB0739D0383ull;
    for (int i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xFFu;
            h *= kFnvPrime;
        }
    return ((uint64_t)(uint32_t)count ^ h) * kFnvPrime;
}

int ws_hud_command_words(uint32_t address, uint32_t words[12], int *count)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys > 0x1FFFFCu)
        return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    uint32_t first;
    memcpy(&first, ram + phys, 4);
    const uint32_t op = first >> 24;
    if (op < 0x20 || op > 0x7F)
        return 0;
    const int n = gp0_command_word_count(op);
    if (n < 1 || n > 12 || phys + 4u * (uint32_t)n > kRamBytes)
        return 0;
    memcpy(words, ram + phys, 4u * (uint32_t)n);
    *count = n;
    return 1;
}

void gpu_ws_tag_hud_prim(uint32_t header_address, int side)
{
    uint32_t address, words[12];
    int count;
    if (tagged_packet(header_address, &address, words, &count))
        store_packet_tag(WS_TAG_HUD_ANCHOR, address, words, count, side < 0 ? 255 : side > 0 ? 1 : 0, 0);
}

void gpu_ws_tag_black_reveal_rect(uint32_t header_address)
{
    uint32_t address, words[12];
    int count;
    if (tagged_packet(header_address, &address, words, &count) && is_textured_rect(words))
        store_packet_tag(WS_TAG_REVEAL_CLEAR, address, words, count, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t header_address, int period)
{
    uint32_t address, words[12];
    int count;
    if (period < 1 || period > 4096 || !tagged_packet(header_address, &address, words, &count) ||
        !is_textured_rect(words))
        return;
    const uint32_t u = words[2] & 0xFFu, w = words[3] & 0xFFFFu, h = words[3] >> 16;
    if (w < 1 || w > 256 || u + w > 256 || h < 1 || h > 511)
        return;
    store_packet_tag(WS_TAG_REPEAT_RECT, address, words, count, 0, (uint16_t)period);
}

const WsPacketTag *ws_packet_tag_find(WsPacketTagTable table, uint32_t address, const uint32_t *words, int count)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (!s_tags.packet_used || (phys & 0x1FE00003u) || count < 1 || count > 12)
        return nullptr;
    const uint64_t hash = ws_packet_hash(words, count);
    const WsPacketTag *t = s_tags.packet[table];
    for (uint32_t j = 0; j < kProbes; j++) {
        const WsPacketTag &e = t[((phys >> 2) + j) & (kPacketSlots - 1)];
        if (e.valid && e.address == phys && fresh(e.stamp) && e.word_count == count && e.hash == hash)
            return &e;
    }
    return nullptr;
}

int ws_is_reveal_clear_packet(int32_t source, const uint32_t *words, int count)
{
    return ws_packet_tag_find(WS_TAG_REVEAL_CLEAR, (uint32_t)source, words, count) != nullptr;
}

void ws_tags_invalidate(void)
{
    for (auto &table : s_tags.packet)
        for (WsPacketTag &e : table)
            e.valid = 0;
}

} // extern "C"

void ws_tags_reset(void)
{
    memset(&s_tags, 0, sizeof s_tags);
}
