// launcher_fonts.cpp: building the launcher's font atlas.
// Owns: the glyph ranges of each font, the merge order (main, Japanese,
// symbols, emoji) and the copy of sprite pixels into the built atlas.
// Leaves to others: rendering the sprites (launcher_emoji_sprites.cpp) and
// the GL texture of the atlas (the ImGui OpenGL3 back end).
#include "launcher/launcher_fonts.h"

#include "core/safe_file.h"
#include "launcher/launcher_emoji_sprites.h"
#include "launcher/launcher_widgets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A font file larger than this is not a font the launcher ships.
constexpr uint64_t kFontMaxBytes = 64u * 1024u * 1024u;

// Inclusive pairs of 32-bit code points, ending with 0.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
static_assert(sizeof(ImWchar) == 4, "the emoji ranges need 32-bit glyph code points");

// Adds the file's font under `config`; null when it cannot be read. The
// atlas owns the bytes and frees them with ImGui's allocator, which is
// malloc and free: the safe-open reader's buffer can be handed over.
ImFont *add_font_file(ImFontAtlas *atlas, const std::string &path, ImFontConfig config, const ImWchar *ranges)
{
    if (path.empty())
        return nullptr;
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (safe_file_read_all(path.c_str(), kFontMaxBytes, 0, &bytes, &length, nullptr, 0) != 0)
        return nullptr;
    if (length == 0 || length > static_cast<size_t>(INT32_MAX)) {
        free(bytes);
        return nullptr;
    }
    config.FontDataOwnedByAtlas = true;
    ImFont *font = atlas->AddFontFromMemoryTTF(bytes, static_cast<int>(length), config.SizePixels, &config, ranges);
    if (font == nullptr)
        free(bytes);
    return font;
}

void copy_sprites(ImFontAtlas *atlas)
{
    unsigned char *pixels = nullptr;
    int atlas_w = 0, atlas_h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &atlas_w, &atlas_h);
    if (pixels == nullptr)
        return;
    for (const LauncherEmojiSprite &s : g_emoji_sprites) {
        if (!s.rendered || s.pixels == nullptr || s.glyph_rect < 0)
            continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.glyph_rect);
        if (r == nullptr || !r->IsPacked())
            continue;
        const int rows = std::min({s.height, static_cast<int>(r->Height), atlas_h - r->Y});
        const int cols = std::min({s.width, static_cast<int>(r->Width), atlas_w - r->X});
        for (int y = 0; y < rows; y++)
            std::memcpy(pixels + (static_cast<size_t>(r->Y + y) * atlas_w + r->X) * 4,
                        s.pixels + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
    }
}

}  // namespace

LauncherFontFiles launcher_fonts_bundled() { return launcher_fonts_in(asset("assets/fonts")); }

LauncherFontFiles launcher_fonts_in(const std::string &folder)
{
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return {base + "LatoLatin-Regular.ttf", base + "NotoSansJP-Subset.ttf", base + "NotoSansSymbols2-Regular.ttf",
            base + "OpenMoji-black-glyf.ttf"};
}

ImFont *launcher_fonts_add(ImFontAtlas *atlas, const LauncherFontFiles &files, float font_px, float density)
{
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 2;
    config.RasterizerDensity = density > 0.0f ? density : 1.0f;
    config.SizePixels = font_px;

    ImFont *main = add_font_file(atlas, files.main, config, kRanges);
    if (main == nullptr)
        main = atlas->AddFontDefault(&config);
    ImFontConfig merge = config;
    merge.MergeMode = true;
    add_font_file(atlas, files.japanese, merge, atlas->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    add_font_file(atlas, files.symbols, merge, kSymbolRanges);
    add_font_file(atlas, files.emoji, merge, kEmojiRanges);
    return main;
}

void launcher_fonts_build(ImFontAtlas *atlas, const LauncherFontFiles &files, float font_px, float density)
{
    atlas->Clear();
    ImFont *main = launcher_fonts_add(atlas, files, font_px, density);
    launcher_emoji_sprites_render(static_cast<int>(font_px + 0.5f));
    for (LauncherEmojiSprite &s : g_emoji_sprites) {
        s.glyph_rect = -1;
        if (s.rendered)
            s.glyph_rect = atlas->AddCustomRectFontGlyph(main, static_cast<ImWchar>(s.code_point), s.width, s.height,
                                                         static_cast<float>(s.width + 1),
                                                         ImVec2(0.0f, (font_px - static_cast<float>(s.height)) / 2.0f));
    }
    atlas->Build();
    copy_sprites(atlas);
    g_emoji_atlas_dirty = false;
}
