/* ws_tags.h: GP0 packets tagged by their guest address: the packet content
** hash, the packet reader of the taggers, and the three small tag tables
** native-wide rendering consults (HUD anchors, clears that reveal the wide
** margins, rectangles repeated into them). Sprite tags and their lookups
** are in gpu_ws_hooks.h and ws_native_hooks.h. */
#ifndef KORVANE_ENHANCE_WS_TAGS_H
#define KORVANE_ENHANCE_WS_TAGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 64-bit FNV-1a (seed 0x14650FB0739D0383) over the words' bytes, least
** significant first, finished as (count XOR hash) x prime. */
uint64_t ws_packet_hash(const uint32_t *words, int count);

/* Copies the drawing packet (GP0 0x20..0x7F, 1..12 words) at a RAM address
** into words and stores its length; 0 when the address is not in RAM or the
** packet is not such a packet or would run past the end of RAM. */
int ws_hud_command_words(uint32_t address, uint32_t words[12], int *count);

/* Tag the packet after the linked-list header at header_address (only in
** native-wide mode wider than 4:3). side: negative left, 0 none, positive
** right; period 1..4096. Nothing in the system calls them yet. */
void gpu_ws_tag_hud_prim(uint32_t header_address, int side);
void gpu_ws_tag_black_reveal_rect(uint32_t header_address);
void gpu_ws_tag_repeat_rect(uint32_t header_address, int period);

typedef enum WsPacketTagTable { WS_TAG_HUD_ANCHOR, WS_TAG_REVEAL_CLEAR, WS_TAG_REPEAT_RECT } WsPacketTagTable;

typedef struct WsPacketTag {
    uint8_t valid;
    uint8_t side;      /* HUD anchors: 255 left, 0 none, 1 right */
    uint16_t period;   /* repeated rectangles: 1..4096 */
    uint32_t address;  /* physical address of the packet's first word */
    uint32_t stamp;    /* frame it was tagged in */
    int32_t word_count;
    uint64_t hash;
} WsPacketTag;

/* The tag of the packet at `address` (word-aligned RAM) written within the
** last two frames with this word count and content hash; null if none. */
const WsPacketTag *ws_packet_tag_find(WsPacketTagTable table, uint32_t address, const uint32_t *words, int count);

#ifdef __cplusplus
}
#endif

#endif
