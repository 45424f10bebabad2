/* ws_ui_prepass.cpp: the ordering-table prepass of the automatic UI squash
** and the ordering-table rank of the packet now executing.
** Owns: the walk of a GPU linked list before the DMA executes it, the node
** and candidate records it keeps, the checks of every node the DMA then
** reads, and the squash of a recorded packet toward its group's anchor.
** Leaves to others: the grouping (ws_ui_groups.cpp), the DMA walk itself
** (core/dma_walker.cpp), the verdict whether squash widens this frame
** (ws_state.cpp).
**
**   DMA start   gpu_ws_begin_linked_list, gpu_ws_prepass_linked_list(a)
**   each node   ..._validate_linked_list_header, ..._validate_linked_list_node,
**               gpu_set_gp0_linked_list_node (rank + 1 for an empty node)
**   each packet ws_auto_ui_transform_rect / _quad -> ws_auto_ui_anchor
**   DMA end     gpu_ws_end_linked_list
**
** The one idea: the list's last depth bucket is the HUD; its axis-aligned
** textured pieces are grouped once per list, and while the GPU executes
** them each is squashed toward its group's anchor. Any node the game
** rewrote after the prepass drops it for the rest of the list.
*/
#include "enhance/dma_ws_hooks.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_tags.h"
#include "enhance/ws_ui_groups.h"

#include "core/memory.h"
#include "gpu/gp0_packet.h"
#include "gpu/gpu.h"

#include <stdio.h>
#include <string.h>

namespace {

// Everything here works on the single s_pp, so one list is handled at a time.
// gpu_ws_prepass_linked_list fills the node table and the raw records while it walks, and finish
// then cuts the records down to the highest rank and gives them anchors. From then on the tables
// are only read, until something empties them. The validate calls compare what the DMA reads with
// the node table, and ws_auto_ui_anchor finds the executing packet among the records by address,
// word count and hash. A record count of 0 is the idle state: validation returns at once and no
// packet finds an anchor.
constexpr uint32_t kWalkNodesMax = 262145;
// Compared with the low 24 bits of a node header; the top 8 bits are the payload word count.
constexpr uint32_t kEndOfList = 0xFFFFFFu;
constexpr int kRankDropSamples = 8;
constexpr int kDenseCandidates = 32;
constexpr uint16_t kNoRank = 0xFFFF;

// Snapshot of one list node. The whole header is kept, so a changed link shows up as well as a
// changed length; the hash covers the payload words.
struct NodeRecord {
    uint32_t address, header, words;
    uint64_t hash;
};

// Sample of a record that finish discarded for its lower rank, kept only for the JSON report.
struct RankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t command;
};

struct Prepass {
    NodeRecord nodes[WS_UI_PREPASS_NODES_MAX];
    uint32_t node_count;
    WsUiPrepassRecord records[WS_UI_PREPASS_RECORDS_MAX];
    uint32_t count;
    WsUiItem items[WS_UI_PREPASS_RECORDS_MAX];
    uint16_t rank;
    int dense;
    // Running totals: anchors handed out and squashes applied. A new list does not reset them;
    // only ws_ui_prepass_clear does.
    uint64_t candidates, transforms;
    uint32_t rejects[WS_UI_REJECT_KINDS];
    RankDrop drops[kRankDropSamples];
    uint32_t drop_count;
    uint32_t cursor; /* node expected next in the DMA walk */
    int16_t ot_rank; /* rank of the list being executed, -1 outside */
};

// Zeroes alone would not do: 0 is a valid rank, so both rank fields need their own "none" values.
Prepass s_pp = [] {
    Prepass p{};
    p.rank = kNoRank;
    p.ot_rank = -1;
    return p;
}();

// Leaves the reject counters, the samples and the totals alone, so the report can still tell what
// happened to the list. The cursor may stay too, since find_node checks it against node_count.
void drop(void)
{
    s_pp.node_count = 0;
    s_pp.count = 0;
    s_pp.rank = kNoRank;
    s_pp.dense = 0;
}

// Since drop sets the record count to 0, later checks on the same list return early, so one list
// adds at most 1 to this counter.
void stale(void)
{
    s_pp.rejects[WS_UI_REJECT_STALE]++;
    drop();
}

int prepass_on(void)
{
    return ws_auto_ui_squash_on() && ws_squash_widened();
}

int display_height(void)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // With a height of 0, too_big would reject every piece wider than half the display, since 4 *
    // h > 0 would hold.
    return info.height ? info.height : 240;
}

/* Covers the whole display, or is both wider than W / 2 and taller than H / 4. */
int too_big(int64_t x, int64_t w, int64_t y, int64_t h, int64_t b, int64_t dw, int64_t dh)
{
    if (x <= b && x + w >= b + dw && y <= 0 && y + h >= dh)
        return 1;
    // For a 320 x 240 display a piece of 161 x 61 is too big, while a 320 x 60 status bar is kept:
    // 4 * 60 is not above 240.
    return 2 * w > dw && 4 * h > dh;
}

int32_t sext11(uint32_t v)
{
    // Moves bit 10 into the sign bit and shifts back arithmetically: 0x3FF stays 1023, 0x400
    // becomes -1024 and 0x7FF becomes -1.
    return (int32_t)(v << 21) >> 21;
}

struct Box {
    int32_t x, y, w, h;
};

/* Step 4 of the prepass: the packet's box, or a reject kind (< 0: none). */
int packet_box(const uint32_t *words, int count, Box *box)
{
    const uint32_t op = words[0] >> 24;
    if (op >= 0x20 && op <= 0x3F) {
        // Both the four-vertex bit (0x08) and the texture bit (0x04) must be set: 0x2C and 0x3C
        // pass, 0x24 (a triangle) and 0x28 (untextured) do not.
        if ((op & 0x0C) != 0x0C)
            return WS_UI_REJECT_OPCODE;
        const int stride = (op & 0x10) ? 3 : 2; /* vertices at 1, 3, 5, 7 or 1, 4, 7, 10 */
        int32_t xs[4], ys[4];
        for (int i = 0; i < 4; i++) {
            const uint32_t v = words[1 + i * stride];
            xs[i] = sext11(v & 0x7FFu);
            ys[i] = sext11((v >> 16) & 0x7FFu);
        }
        if (!ws_axis_aligned_quad(xs, ys))
            return WS_UI_REJECT_NOT_AXIS;
        const WsQuadBox q = ws_quad_box(xs, ys);
        *box = Box{q.x_lo, q.y_lo, q.x_hi - q.x_lo, q.y_hi - q.y_lo};
        return -1;
    }
    if (op >= 0x60 && op <= 0x7F) {
        // Bits 3 and 4 of the opcode pick the size, 0 meaning that a size word follows. 0x74 gives
        // 8 x 8; 0x64 reads its size from word 3, because the texture word comes before it.
        static const int32_t k_fixed[4] = {0, 1, 8, 16};
        int32_t w = k_fixed[(op >> 3) & 3], h = w;
        if (w == 0) {
            const uint32_t size = words[(op & 4) ? 3 : 2];
            w = (int32_t)(size & 0xFFFFu);
            h = (int32_t)(size >> 16);
            // Textured sizes wrap and untextured ones clamp: a width of 1024 becomes 0 in the
            // first case, and so degenerate, but 1023 in the second.
            if (op & 4) {
                w &= 0x3FF;
                h &= 0x1FF;
            } else {
                w = w >= 1024 ? 1023 : w;
                h = h >= 512 ? 511 : h;
            }
        }
        if (w == 0 || h == 0)
            return WS_UI_REJECT_DEGENERATE;
        *box = Box{sext11(words[1] & 0x7FFu), sext11((words[1] >> 16) & 0x7FFu), w, h};
        return -1;
    }
    return WS_UI_REJECT_OPCODE;
}

/* Step 6: the depth band of the box's centre, the texture page for
** polygons, the CLUT, and the family (1 polygon, 2 rectangle). */
uint32_t packet_key(const uint32_t *words, const Box &b)
{
    const uint32_t op = words[0] >> 24;
    const int32_t mid = b.y + b.h / 2;
    const uint32_t band = ((uint32_t)(mid / 24) << 3) & 0xFFu;
    uint32_t family, v;
    if (op >= 0x60) {
        family = 2;
        v = mid < 0 ? 0 : band;
    } else {
        family = 1;
        // The page sits in the second vertex's texture word: word 4, or word 5 when shading adds a
        // colour word. Shifted to bits 11 to 19 it cannot overlap the band bits.
        const uint32_t page = ((words[(op & 0x10) ? 5 : 4] >> 16) & 0x1FFu) << 11;
        v = mid < 0 ? page : band ^ page;
    }
    // In a textured packet this half word is the CLUT. An untextured rectangle supplies its height
    // here, or 0 from the padding in record_packets when its size is fixed.
    v ^= (words[2] >> 16) * 0x9E3779B1u;
    v ^= family;
    // A key is never 0.
    return v ? v : 1u;
}

/* Splits one node's words into packets and records the front candidates. */
void record_packets(uint32_t node, const uint32_t *words, uint32_t count, uint16_t rank, int32_t b, int32_t dw,
                    int32_t dh)
{
    uint32_t at = 0;
    while (at < count) {
        const uint32_t op = words[at] >> 24;
        const int n = gp0_command_word_count(op);
        // Gives up the rest of the node at an opcode without a length, at a packet that runs past
        // the payload, or at a CPU-to-VRAM copy, whose pixel data must not be read as commands.
        // Records already made from this node stay.
        if (n < 1 || at + (uint32_t)n > count || (op >= 0xA0 && op <= 0xBF))
            return;
        const uint32_t *packet = words + at;
        const uint32_t address = node + 4u + 4u * at;
        at += (uint32_t)n;
        // Once the table is full the split goes on only to count: each further packet adds one to
        // the cap counter, whatever its kind.
        if (s_pp.count == WS_UI_PREPASS_RECORDS_MAX) {
            s_pp.rejects[WS_UI_REJECT_CAP]++;
            continue;
        }
        // packet_box and packet_key read fixed word positions, so a short packet must be padded
        // with zeroes. The hash below covers only the words really copied, at most 12, and
        // ws_auto_ui_anchor has to apply the same limit.
        uint32_t buf[12] = {};
        const int kept = n < 12 ? n : 12;
        memcpy(buf, packet, 4u * (uint32_t)kept);
        Box box;
        const int reject = packet_box(buf, kept, &box);
        if (reject >= 0) {
            s_pp.rejects[reject]++;
            continue;
        }
        if (too_big(box.x, box.w, box.y, box.h, b, dw, dh)) {
            s_pp.rejects[WS_UI_REJECT_TOO_BIG]++;
            continue;
        }
        // x is stored relative to the viewport origin, because the grouping measures against 0..W:
        // with an origin of 320, a piece at 330 is stored as 10. The anchor stays 0 until finish
        // sets it.
        WsUiPrepassRecord &r = s_pp.records[s_pp.count];
        r = WsUiPrepassRecord{packet_key(buf, box), box.x - b, box.w, box.y, box.h, 0, address & 0x1FFFFCu,
                              s_pp.count, rank, (uint8_t)op, (uint8_t)n, ws_packet_hash(buf, kept)};
        s_pp.count++;
    }
}

/* Step 8: keeps the records of the highest rank and groups them. */
void finish(int32_t b, int32_t dw)
{
    // The rank then stays kNoRank, and validation has nothing to guard.
    if (s_pp.count == 0)
        return;
    uint16_t top = 0;
    for (uint32_t i = 0; i < s_pp.count; i++)
        top = s_pp.records[i].rank > top ? s_pp.records[i].rank : top;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_pp.count; i++) {
        const WsUiPrepassRecord &r = s_pp.records[i];
        if (r.rank != top) {
            s_pp.rejects[WS_UI_REJECT_RANK]++;
            if (s_pp.drop_count < kRankDropSamples)
                s_pp.drops[s_pp.drop_count++] = RankDrop{r.x, r.y, r.width, r.height, r.rank, r.command};
            continue;
        }
        // Compacts in place: kept never passes i, so no unread record is overwritten. Draw order
        // survives, which the grouping needs for its next-in-order rule.
        s_pp.records[kept] = r;
        s_pp.records[kept].index = kept;
        kept++;
    }
    s_pp.count = kept;
    s_pp.rank = top;
    // From 32 pieces on, outside game mode, the grouping is skipped and each piece is anchored at
    // the centre; 31 pieces are still grouped.
    s_pp.dense = kept >= kDenseCandidates && !ws_gte_game_mode_on();
    for (uint32_t i = 0; i < kept; i++) {
        const WsUiPrepassRecord &r = s_pp.records[i];
        s_pp.items[i] = WsUiItem{r.key, r.x, r.width, r.y, r.height, 0, i};
    }
    ws_ui_group_assign(s_pp.items, (int)kept, dw, s_pp.dense);
    // The grouping answers within 0..W, while the transforms work in absolute coordinates: an
    // origin of 320 and a right anchor of 320 give 640.
    for (uint32_t i = 0; i < kept; i++)
        s_pp.records[i].anchor = b + s_pp.items[i].anchor;
}

// Tries the cursor first, which makes an in-order walk cheap, then searches from the start and
// moves the cursor to the hit. Null means that the prepass did not record this address, which the
// callers treat as stale.
const NodeRecord *find_node(uint32_t address)
{
    const uint32_t key = address & 0x1FFFFCu;
    if (s_pp.cursor < s_pp.node_count && s_pp.nodes[s_pp.cursor].address == key)
        return &s_pp.nodes[s_pp.cursor];
    for (uint32_t i = 0; i < s_pp.node_count; i++)
        if (s_pp.nodes[i].address == key) {
            s_pp.cursor = i;
            return &s_pp.nodes[i];
        }
    return nullptr;
}

/* Too big for the transforms, as the prepass judges it. */
int transform_too_big(int64_t x, int64_t w, int64_t y, int64_t h)
{
    return too_big(x, w, y, h, gpu_ws_netplay_local_viewport_base_x(), ws_disp_w(), display_height());
}

} // namespace

extern "C" {

/* ---- the DMA's calls -------------------------------------------------------- */

void gpu_ws_begin_linked_list(void)
{
    // Nodes before the first empty one belong to no bucket, hence -1 rather than 0.
    s_pp.ot_rank = -1;
}

void gpu_ws_end_linked_list(void)
{
    s_pp.ot_rank = -1;
}

void gpu_ws_restore_linked_list_rank(int32_t rank)
{
    s_pp.ot_rank = (int16_t)rank;
}

void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t payload_words)
{
    // Must count as the prepass does: payload lengths of 0, 4, 0 and 9 give ranks 0, 0, 1 and 1.
    if (payload_words == 0)
        s_pp.ot_rank++;
}

int32_t gpu_ws_linked_list_rank(void)
{
    return s_pp.ot_rank;
}

void gpu_ws_prepass_linked_list(uint32_t list_address)
{
    // Comes before the on/off test, so that records of an earlier list cannot survive when the
    // squash has been switched off.
    drop();
    s_pp.dense = 0;
    s_pp.drop_count = 0;
    s_pp.cursor = 0;
    memset(s_pp.rejects, 0, sizeof s_pp.rejects);
    if (!prepass_on())
        return;
    const int32_t b = gpu_ws_netplay_local_viewport_base_x(), dw = ws_disp_w(), dh = display_height();
    // A payload length has 8 bits, so at most 255 words are stored.
    static uint32_t words[256];
    uint32_t address = list_address;
    int32_t rank = -1;
    for (uint32_t walked = 0; walked < kWalkNodesMax; walked++) {
        const uint32_t header = psx_read_word(address);
        // A list that does not fit keeps nothing: the wanted bucket is the last one, and a partial
        // walk cannot tell which that is.
        if (s_pp.node_count == WS_UI_PREPASS_NODES_MAX) {
            s_pp.rejects[WS_UI_REJECT_CAP]++;
            break;
        }
        const uint32_t count = header >> 24;
        for (uint32_t i = 0; i < count; i++)
            words[i] = psx_read_word(address + 4u + 4u * i);
        // Nodes without candidates are recorded as well, because validation looks up each node the
        // DMA reads and takes a missing one for a change.
        s_pp.nodes[s_pp.node_count++] =
            NodeRecord{address & 0x1FFFFCu, header, count, ws_packet_hash(words, (int)count)};
        // Packets before the first empty node have no rank and are not candidates. The node limit
        // keeps ranks below 8192, so the cast is exact and cannot produce kNoRank.
        if (count == 0)
            rank++;
        else if (rank >= 0)
            record_packets(address, words, count, (uint16_t)rank, b, dw, dh);
        // Tested after the payload has been recorded, so the packets of the final node take part.
        if ((header & 0xFFFFFFu) == kEndOfList) {
            finish(b, dw);
            return;
        }
        address = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFFu);
    }
    /* No end marker within the walk: nothing is kept. */
    s_pp.node_count = 0;
    s_pp.count = 0;
}

void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header)
{
    if (s_pp.count == 0)
        return;
    const NodeRecord *n = find_node(node_address);
    // One comparison covers both the link to the next node and the payload length.
    if (!n || n->header != header)
        stale();
}

void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t payload_words)
{
    if (s_pp.count == 0)
        return;
    const NodeRecord *n = find_node(node_address);
    if (!n || n->words != payload_words) {
        stale();
        return;
    }
    // The length already matched the recorded one, which is at most 255, so the buffer holds the
    // whole payload and the hash covers all of it.
    uint32_t words[256];
    for (uint32_t i = 0; i < payload_words && i < 256; i++)
        words[i] = psx_read_word(node_address + 4u + 4u * i);
    if (ws_packet_hash(words, (int)payload_words) != n->hash) {
        stale();
        return;
    }
    // Only this second check of a node advances the cursor; the header check leaves it in place so
    // that this one finds the node at once.
    s_pp.cursor = (uint32_t)(n - s_pp.nodes) + 1;
}

/* ---- the GP0 executor's transforms ------------------------------------------ */

int ws_auto_ui_anchor(int32_t *anchor)
{
    // A source of -1 is taken as no address, so such a packet is left unsquashed.
    const int32_t source = gpu_gp0_cmd_source_addr();
    if (!prepass_on() || source == -1)
        return 0;
    const uint32_t key = (uint32_t)source & 0x1FFFFCu;
    for (uint32_t i = 0; i < s_pp.count; i++) {
        const WsUiPrepassRecord &r = s_pp.records[i];
        if (r.packet_address != key)
            continue;
        // The full length is compared, but only the first 12 words are hashed, as record_packets
        // did; another limit here would make longer packets look changed.
        const int n = gpu_gp0_words_needed();
        const int kept = n < 12 ? n : 12;
        if (n == r.word_count && ws_packet_hash(gpu_gp0_cmd_buf(), kept) == r.hash) {
            s_pp.candidates++;
            *anchor = r.anchor;
            return 1;
        }
        // One changed packet discards all records, not just its own, because the anchors were
        // worked out from the whole set.
        stale();
        return 0;
    }
    return 0;
}

// Scales the position about the anchor and leaves y and h alone. With a ratio of 3/4 and anchor
// 320, x = 300 and w = 16 become 305 and 12. Returns 1 only when x and w were changed.
int ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h)
{
    // These tests come before the anchor lookup, which counts a candidate on a match and may drop
    // the prepass.
    if (*w <= 0 || psx_ws_prim_is_tagged() || transform_too_big(*x, *w, y, h))
        return 0;
    int32_t g;
    if (!ws_auto_ui_anchor(&g))
        return 0;
    *x = ws_sat32(g + ws_div_round((int64_t)ws_xnum * ((int64_t)*x - g), ws_xden));
    // Adding half the divisor rounds to nearest. A narrow piece could still reach 0, so the width
    // is held at 1 or more to stay visible.
    const int64_t scaled = ((int64_t)ws_xnum * *w + ws_xden / 2) / ws_xden;
    *w = scaled < 1 ? 1 : ws_sat32(scaled);
    s_pp.transforms++;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4])
{
    if (!ws_axis_aligned_quad(xs, ys) || psx_ws_prim_is_tagged())
        return;
    const WsQuadBox b = ws_quad_box(xs, ys);
    if (transform_too_big(b.x_lo, (int64_t)b.x_hi - b.x_lo, b.y_lo, (int64_t)b.y_hi - b.y_lo))
        return;
    int32_t g;
    if (!ws_auto_ui_anchor(&g))
        return;
    // Each corner moves on its own, which keeps mirrored corner orders intact. Pieces with the
    // same anchor that share an edge still share it afterwards, since equal x values give equal
    // results.
    for (int i = 0; i < 4; i++)
        xs[i] = ws_sat32(g + ws_div_round(((int64_t)xs[i] - g) * ws_xnum, ws_xden));
    s_pp.transforms++;
}

/* ---- reports ------------------------------------------------------------------ */

const WsUiPrepassRecord *ws_ui_prepass_records(int *count)
{
    // The pointer leads into s_pp, so the next prepass or a drop changes what it shows.
    if (count)
        *count = (int)s_pp.count;
    return s_pp.count ? s_pp.records : nullptr;
}

void ws_ui_prepass_rejects(uint32_t out[WS_UI_REJECT_KINDS])
{
    memcpy(out, s_pp.rejects, sizeof s_pp.rejects);
}

int psx_ws_ui_groups_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    int len = 0;
    /* Appends only what fits whole; the closing texts are reserved for. */
    auto put = [&](int reserve, const char *fmt, auto... args) {
        if (size - len <= reserve)
            return 0;
        const int n = snprintf(buf + len, (size_t)(size - len - reserve), fmt, args...);
        // A text that would be cut is taken back by ending the string at the old length, so the
        // output never stops inside a member.
        if (n < 0 || n >= size - len - reserve) {
            buf[len] = 0;
            return 0;
        }
        len += n;
        return 1;
    };
    const uint32_t *r = s_pp.rejects;
    if (!put(16,
             "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
             "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
             "\"stale\":%u},\"n\":%u,\"rank_dropped\":[",
             prepass_on(), ws_squash_widened(), s_pp.dense, s_pp.rank == kNoRank ? -1 : (int)s_pp.rank,
             gpu_ws_netplay_local_viewport_base_x(), ws_disp_w(), WS_UI_JOIN_GAP, r[0], r[1], r[2], r[3], r[4], r[5],
             r[6], s_pp.count))
        return len;
    for (uint32_t i = 0; i < s_pp.drop_count && size - len >= 120; i++) {
        const RankDrop &d = s_pp.drops[i];
        put(16, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
            (unsigned)d.command, (unsigned)d.rank, d.x, d.w, d.y, d.h);
    }
    // Holding back 4 bytes here and for each item leaves room for the final bracket.
    put(4, "],\"items\":[");
    for (uint32_t i = 0; i < s_pp.count && size - len >= 220; i++) {
        // The band is worked out again from the box; the mask of 31 matches the five bits that
        // packet_key keeps.
        const WsUiPrepassRecord &e = s_pp.records[i];
        const int32_t mid = e.y + e.height / 2;
        put(4,
            "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,"
            "\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", i, (unsigned)e.command, e.key, e.index, e.x, e.width, e.y, e.height,
            mid < 0 ? 0u : (unsigned)((mid / 24) & 31), e.command < 0x60 ? 1u : 2u, e.anchor, e.packet_address);
    }
    put(0, "]");
    return len;
}

} // extern "C"

/* ---- for the other widescreen files (ws_internal.h) ----------------------------- */

void ws_ui_prepass_clear(void)
{
    // Goes further than drop: the totals, samples and reject counters are zeroed too, while the
    // rank of the running list is left alone.
    drop();
    s_pp.drop_count = 0;
    s_pp.candidates = s_pp.transforms = 0;
    memset(s_pp.rejects, 0, sizeof s_pp.rejects);
}

void ws_ui_prepass_debug(WsUiPrepassDebug *out)
{
    *out = WsUiPrepassDebug{s_pp.dense, s_pp.rank == kNoRank ? -1 : (int)s_pp.rank, s_pp.candidates, s_pp.transforms};
}
