// launcher_emoji_text.cpp: text to display form and back, and the edit
// field callback that keeps typed or pasted emoji in display form.
// Owns: when a sequence gets a sprite (first sight, within the limits) and
// the code point rule (sprite i is U+F0000 + i, for as long as it exists).
// Leaves to others: the sprite table and its re-rendering at a new font
// size (launcher_emoji_sprites), finding sequences and drawing them
// (telvar_emoji), the glyphs in the font atlas (launcher_fonts).
// Every copy is cut to the space left; nothing writes past capacity - 1.
#include "launcher/launcher_emoji_text.h"

#include "launcher/launcher_emoji_sprites.h"
#include "launcher/telvar_emoji.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const uint32_t kFirstCodePoint = 0xF0000; // Supplementary Private Use Area-A
const size_t kEditBytes = 1024;

struct Out {
    char *buf;
    size_t capacity;
    size_t at;

    size_t left() const { return at + 1 < capacity ? capacity - 1 - at : 0; }
    // Copies as much as fits.
    void cut(const char *bytes, size_t n)
    {
        n = std::min(n, left());
        std::memcpy(buf + at, bytes, n);
        at += n;
    }
    // Copies all of it, or nothing when it does not fit.
    bool whole(const char *bytes, size_t n)
    {
        if (n > left())
            return false;
        std::memcpy(buf + at, bytes, n);
        at += n;
        return true;
    }
    bool full() const { return at + 1 >= capacity; }
};

size_t encode(uint32_t cp, char out[4])
{
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The sprite of a sequence seen for the first time, or -1 past the limits.
// A sequence the backend cannot render keeps its unrendered sprite, so it
// is not tried again.
int add_sprite(const std::string &sequence)
{
    if (g_emoji_sprites.size() >= LAUNCHER_EMOJI_MAX_SPRITES || g_emoji_sprite_bytes > LAUNCHER_EMOJI_MAX_SPRITE_BYTES)
        return -1;
    const int index = static_cast<int>(g_emoji_sprites.size());
    LauncherEmojiSprite sprite{};
    sprite.code_point = kFirstCodePoint + static_cast<uint32_t>(index);
    sprite.text = sequence;
    sprite.pixels = nullptr;
    sprite.glyph_rect = -1;
    TelvarEmojiImage image = {0, 0, nullptr};
    if (telvar_emoji_render(sequence.data(), sequence.size(), g_emoji_sprite_px, &image) && image.pixels != nullptr) {
        sprite.pixels = image.pixels;
        sprite.width = image.width;
        sprite.height = image.height;
        sprite.rendered = true;
        g_emoji_atlas_dirty = true;
        g_emoji_sprite_bytes += static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4u;
    }
    g_emoji_sprites.push_back(std::move(sprite));
    g_emoji_lookup[sequence] = index;
    return index;
}

int sprite_for(const std::string &sequence)
{
    const auto found = g_emoji_lookup.find(sequence);
    if (found == g_emoji_lookup.end())
        return add_sprite(sequence);
    const int index = found->second;
    return index >= 0 && static_cast<size_t>(index) < g_emoji_sprites.size() ? index : -1;
}

// The piece of text starting at p (n bytes left) that restore handles as
// one: 1 to 4 bytes by the lead byte.
size_t piece_length(const unsigned char *p, size_t n)
{
    if (p[0] >= 0xC0 && p[0] <= 0xDF)
        return n >= 2 ? 2 : 1;
    if (p[0] >= 0xE0 && p[0] <= 0xEF)
        return n >= 3 ? 3 : 1;
    if (p[0] >= 0xF0 && p[0] <= 0xF7)
        return n >= 4 ? 4 : 1;
    return 1; // ASCII, a continuation byte or an invalid lead
}

}  // namespace

void emoji_display(const char *text, char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    Out o{out, capacity, 0};
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    size_t at = 0;
    while (at < length && !o.full()) {
        size_t start = 0, n = 0;
        const bool found = telvar_emoji_scan(text, length, at, &start, &n) != 0;
        o.cut(text + at, (found ? start : length) - at);
        if (!found || o.full())
            break;
        at = start + n;
        const int sprite = g_emoji_sprite_px > 0 ? sprite_for(std::string(text + start, n)) : -1;
        if (sprite >= 0 && g_emoji_sprites[static_cast<size_t>(sprite)].rendered) {
            char cp[4];
            if (!o.whole(cp, encode(g_emoji_sprites[static_cast<size_t>(sprite)].code_point, cp)))
                break;
        } else {
            o.cut(text + start, n);
        }
    }
    out[o.at] = '\0';
}

void emoji_restore(const char *text, char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    Out o{out, capacity, 0};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
    size_t left = std::strlen(reinterpret_cast<const char *>(p));
    while (left > 0 && !o.full()) {
        const size_t n = piece_length(p, left);
        const char *piece = reinterpret_cast<const char *>(p);
        size_t piece_n = n;
        if (n == 4) {
            const uint32_t cp = (static_cast<uint32_t>(p[0] & 0x07) << 18) | (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                                (static_cast<uint32_t>(p[2] & 0x3F) << 6) | static_cast<uint32_t>(p[3] & 0x3F);
            if (cp >= kFirstCodePoint && cp - kFirstCodePoint < g_emoji_sprites.size()) {
                const std::string &sequence = g_emoji_sprites[cp - kFirstCodePoint].text;
                piece = sequence.data();
                piece_n = sequence.size();
            }
        }
        if (!o.whole(piece, piece_n))
            break;
        p += n;
        left -= n;
    }
    out[o.at] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData *data)
{
    if (data == nullptr || data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    char stored[kEditBytes], shown[kEditBytes];
    emoji_restore(data->Buf, stored, sizeof stored);
    emoji_display(stored, shown, sizeof shown);
    const size_t shown_n = std::strlen(shown);
    if (std::strcmp(shown, data->Buf) == 0 || shown_n >= static_cast<size_t>(data->BufSize))
        return 0;
    const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, static_cast<int>(kEditBytes) - 1));
    char prefix[kEditBytes], prefix_stored[kEditBytes], prefix_shown[kEditBytes];
    std::memcpy(prefix, data->Buf, static_cast<size_t>(cursor));
    prefix[cursor] = '\0';
    emoji_restore(prefix, prefix_stored, sizeof prefix_stored);
    emoji_display(prefix_stored, prefix_shown, sizeof prefix_shown);
    const int new_cursor = static_cast<int>(std::strlen(prefix_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}
