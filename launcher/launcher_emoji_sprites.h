// launcher_emoji_sprites.h: colour emoji shown inside launcher text as
// custom glyphs of the main font. The emoji text screens register sprites;
// the font build renders them at the font's size and copies their pixels
// into the font atlas. UI thread only.
#ifndef KORVANE_LAUNCHER_LAUNCHER_EMOJI_SPRITES_H
#define KORVANE_LAUNCHER_LAUNCHER_EMOJI_SPRITES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct LauncherEmojiSprite {
    uint32_t code_point;   // the glyph's code point in the main font
    std::string text;      // the UTF-8 emoji sequence it shows
    unsigned char *pixels; // RGBA of the last rendering; null when none
    int width, height;
    bool rendered;
    int glyph_rect; // custom glyph rectangle in the atlas; -1 none
};

extern std::vector<LauncherEmojiSprite> g_emoji_sprites;
// Each sequence that was given a sprite, to its index; a sprite keeps its
// index (and code point) until the sprites are cleared.
extern std::unordered_map<std::string, int> g_emoji_lookup;
// A sprite was added: the next frame rebuilds the fonts.
extern bool g_emoji_atlas_dirty;
// Pixel size of the last rendering (0 before the first) and the bytes of
// pixels all sprites hold.
extern int g_emoji_sprite_px;
extern size_t g_emoji_sprite_bytes;

// At most this many bytes of sprite pixels are kept.
constexpr size_t LAUNCHER_EMOJI_SPRITE_BUDGET_BYTES = 8u * 1024u * 1024u;

// Renders every sprite again when pixel_size differs from the last
// rendering; a sprite whose rendering fails, or that comes once the budget
// is reached, stays unrendered.
void launcher_emoji_sprites_render(int pixel_size);
// Drops every sprite, its pixels and its lookup entry.
void launcher_emoji_sprites_clear();

#endif
