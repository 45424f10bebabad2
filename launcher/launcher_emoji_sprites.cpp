// launcher_emoji_sprites.cpp: the sprite table and its rendering budget.
#include "launcher/launcher_emoji_sprites.h"

#include "launcher/telvar_emoji.h"

// Keeps one record per emoji sprite and gives the records new pixels when the pixel size changes;
// records, indices and lookup entries last until the clear, which resets all the shared state
// together.
std::vector<LauncherEmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
bool g_emoji_atlas_dirty = false;
int g_emoji_sprite_px = 0;
size_t g_emoji_sprite_bytes = 0;

namespace {

// Leaves text and code_point alone, so the same sprite can be rendered again; pixels made by
// telvar_emoji_render go back through telvar_emoji_free.
void drop_pixels(LauncherEmojiSprite &s)
{
    TelvarEmojiImage image = {s.width, s.height, s.pixels};
    telvar_emoji_free(&image);
    s.pixels = nullptr;
    s.width = s.height = 0;
    s.rendered = false;
    s.glyph_rect = -1;
}

}  // namespace

void launcher_emoji_sprites_render(int pixel_size)
{
    if (pixel_size == g_emoji_sprite_px)
        return;
    g_emoji_sprite_px = pixel_size;
    g_emoji_sprite_bytes = 0;
    for (LauncherEmojiSprite &s : g_emoji_sprites) {
        // Old pixels go before the budget test, so a sprite passed over holds no picture of the
        // former size and needs no counting.
        drop_pixels(s);
        if (g_emoji_sprite_bytes >= LAUNCHER_EMOJI_SPRITE_BUDGET_BYTES)
            continue;
        TelvarEmojiImage image = {0, 0, nullptr};
        if (!telvar_emoji_render(s.text.data(), s.text.size(), pixel_size, &image) || image.pixels == nullptr)
            continue;
        s.pixels = image.pixels;
        s.width = image.width;
        s.height = image.height;
        s.rendered = true;
        g_emoji_sprite_bytes += static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u;
    }
}

void launcher_emoji_sprites_clear()
{
    for (LauncherEmojiSprite &s : g_emoji_sprites)
        drop_pixels(s);
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_atlas_dirty = false;
    g_emoji_sprite_px = 0;
    g_emoji_sprite_bytes = 0;
}
