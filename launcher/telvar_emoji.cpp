/* telvar_emoji.cpp: the emoji sequence scanner and the choice between the
** flag sheet and the font renderer. */
#include "launcher/telvar_emoji.h"
#include "launcher/telvar_emoji_utf8.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Both ends are inclusive, so a single code point has lo equal to hi. Tables of these must stay in
// ascending order without overlaps, or the binary search in in_ranges misses entries.
struct Range {
    uint32_t lo, hi;
};

/* Code points shown as emoji by default. */
const Range kDefaultEmoji[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

/* Code points shown as emoji only with U+FE0F after them. */
const Range kTextDefault[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Binary search over the half-open span lo to hi, with the table's length taken from its type. For
// 0x1F600 in the 48 default rows it probes rows 24, 36, 42, 45, 44 and 43, where 0x1F300 to
// 0x1F64F matches.
template <size_t N>
bool in_ranges(const Range (&table)[N], uint32_t cp)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cp < table[mid].lo)
            hi = mid;
        else if (cp > table[mid].hi)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// In order: the selector that asks for the emoji picture, the enclosing keycap, the joiner between
// emoji, and the mark that ends a tag sequence.
const uint32_t kVs16 = 0xFE0F, kKeycap = 0x20E3, kZwj = 0x200D, kCancelTag = 0xE007F;

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops one short of kCancelTag, so a run of tags ends before its terminator, which is tested
// separately.
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

/* The byte length of the emoji element at pos, 0 for none. */
size_t element_at(const unsigned char *s, size_t len, size_t pos)
{
    size_t a = 0, b = 0;
    const uint32_t cp = telvar_emoji_decode(s, len, pos, &a);
    if (a == 0)
        return 0;
    size_t p = pos + a;
    // These characters are ordinary text unless the keycap follows, with the selector optional
    // between them. "1", U+FE0F, U+20E3 gives 1 + 3 + 3 = 7 bytes; a plain "1" gives 0.
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        if (telvar_emoji_decode(s, len, p, &b) == kVs16)
            p += b;
        if (telvar_emoji_decode(s, len, p, &b) != kKeycap)
            return 0;
        return p + b - pos;
    }
    // Two regional letters make one flag of 8 bytes; a single one is still an element, of 4 bytes.
    // Three in a row thus split into a pair and a single.
    if (is_regional(cp)) {
        const uint32_t next = telvar_emoji_decode(s, len, p, &b);
        return is_regional(next) ? p + b - pos : a;
    }
    const bool by_default = in_ranges(kDefaultEmoji, cp);
    // The selector is compulsory here: U+2764 with U+FE0F is 6 bytes, while U+2764 alone stays
    // text and gives 0.
    if (!by_default) {
        if (!in_ranges(kTextDefault, cp) || telvar_emoji_decode(s, len, p, &b) != kVs16)
            return 0;
        p += b;
        if (is_skin_tone(telvar_emoji_decode(s, len, p, &b)))
            p += b;
        return p - pos;
    }
    if (telvar_emoji_decode(s, len, p, &b) == kVs16)
        p += b;
    // A skin tone standing alone is itself a default emoji, so it must not absorb a second tone as
    // its modifier.
    if (!is_skin_tone(cp) && is_skin_tone(telvar_emoji_decode(s, len, p, &b)))
        p += b;
    // q runs ahead over the tags while p stays put; p moves only once the cancel tag is found. An
    // unfinished tag run is therefore left out of the element. A black flag with five tags and the
    // terminator takes 4 + 20 + 4 = 28 bytes.
    size_t q = p;
    while (is_tag(telvar_emoji_decode(s, len, q, &b)))
        q += b;
    if (q > p && telvar_emoji_decode(s, len, q, &b) == kCancelTag)
        p = q + b;
    return p - pos;
}

// unprobed is kept apart from none so that a failed probe is remembered and not repeated.
enum class Backend { unprobed, none, freetype };
Backend s_backend = Backend::unprobed;

void probe_backend()
{
    if (s_backend != Backend::unprobed)
        return;
    TelvarEmojiImage probe = {0, 0, nullptr};
    const char grinning[] = "\xF0\x9F\x98\x80";
    // Draws a real emoji, U+1F600 in 4 bytes at 16 pixels, to learn whether the font works. It
    // calls the font renderer directly, because telvar_emoji_render would come back here.
    s_backend = telvar_emoji_render_freetype(grinning, 4, 16, &probe) ? Backend::freetype : Backend::none;
    telvar_emoji_free(&probe);
}

}  // namespace

// To find the following sequence, call again with start set to the end of the range returned. When
// nothing is found the outputs are left unchanged.
extern "C" int telvar_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start,
                                 size_t *out_length)
{
    if (!text || !out_start || !out_length)
        return 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t pos = start;
    while (pos < length) {
        size_t e = element_at(s, length, pos);
        if (e) {
            size_t end = pos + e, b = 0;
            // A joiner counts only with an element after it, so a trailing one stays outside the
            // range. Two 4-byte emoji joined this way give 4 + 3 + 4 = 11 bytes.
            while (telvar_emoji_decode(s, length, end, &b) == kZwj) {
                const size_t next = element_at(s, length, end + b);
                if (!next)
                    break;
                end += b + next;
            }
            *out_start = pos;
            *out_length = end - pos;
            return 1;
        }
        // Steps over one whole decoded character, so the next attempt does not start in the middle
        // of it.
        size_t adv = 0;
        telvar_emoji_decode(s, length, pos, &adv);
        pos += adv;
    }
    return 0;
}

extern "C" int telvar_emoji_render(const char *text, size_t length, int pixel_height, TelvarEmojiImage *out)
{
    if (!text || length == 0 || pixel_height <= 0 || !out)
        return 0;
    memset(out, 0, sizeof *out);
    char first = 0, second = 0;
    // The order matters: the first call fills in the letters that the second looks up. A flag
    // absent from the sheet goes on to the font, and one present is drawn without needing a font
    // at all.
    if (telvar_emoji_flags_code(text, length, &first, &second) && telvar_emoji_flags_has(first, second))
        return telvar_emoji_flags_render(first, second, pixel_height, out);
    // Must precede the test, since unprobed would otherwise count as unavailable.
    probe_backend();
    if (s_backend != Backend::freetype)
        return 0;
    return telvar_emoji_render_freetype(text, length, pixel_height, out);
}

// Releases the pixels but not the struct, which remains the caller's. Clearing the pointer makes a
// second call harmless; pixels must come from the malloc family.
extern "C" void telvar_emoji_free(TelvarEmojiImage *image)
{
    if (!image)
        return;
    free(image->pixels);
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
}

// Speaks for the font alone: with 0 here, flags from a loaded sheet can still be rendered.
extern "C" int telvar_emoji_backend_available(void)
{
    probe_backend();
    return s_backend == Backend::freetype;
}

// The text is a constant and must not be freed.
extern "C" const char *telvar_emoji_backend_name(void)
{
    probe_backend();
    return s_backend == Backend::freetype ? "freetype+harfbuzz" : "none";
}
