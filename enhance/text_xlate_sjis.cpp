/* text_xlate_sjis.cpp: the Shift-JIS side of text translation: which guest
** bytes start a text, how a text record is read from guest RAM and judged
** worth capturing, and how replacement text (UTF-8) becomes full-width
** Shift-JIS.
**
** Byte classes:
**   lead byte            0x81-0x9F, 0xE0-0xFC
**   trail byte           0x40-0x7E, 0x80-0xFC
**   half-width katakana  0xA1-0xDF
**   printable ASCII      0x20-0x7E
** A pair is a lead byte followed by a trail byte.
*/
#include "enhance/text_xlate_internal.h"

namespace xlate {

static bool is_kana(uint8_t b)
{
    return b >= 0xA1 && b <= 0xDF;
}

static bool is_ascii(uint8_t b)
{
    return b >= 0x20 && b <= 0x7E;
}

bool sj_first_byte_textish(uint8_t b)
{
    return is_ascii(b) || is_kana(b) || is_lead(b);
}

bool sj_read_record(const uint8_t *ram, uint32_t address, uint8_t *out, uint32_t *length, Term *term)
{
    if (!in_range(address) || !sj_first_byte_textish(ram_byte(ram, address)))
        return false;
    uint32_t used = 0, pairs = 0, chars = 0;
    for (;;) {
        const uint32_t at = address + used;
        const uint8_t b = ram_byte(ram, at);
        uint32_t step = 1;
        if (is_lead(b) && in_range(at + 1) && is_trail(ram_byte(ram, at + 1))) {
            step = 2;
            pairs++;
            chars++;
        } else if (is_kana(b) || is_ascii(b)) {
            chars++;
        }
        // A record of 512 bytes or more is refused; the check comes before
        // the copy so the buffer is never overrun.
        if (used + step >= kRecordBytes)
            return false;
        for (uint32_t k = 0; k < step; k++)
            out[used + k] = ram_byte(ram, at + k);
        used += step;

        const uint32_t next = address + used;
        if (!in_range(next) || ram_byte(ram, next) == 0) {
            *term = Term::Nul;
            break;
        }
        if (ram_byte(ram, next) == 0xFF && in_range(next + 1) && ram_byte(ram, next + 1) == 0xFF) {
            *term = Term::Ffff;
            break;
        }
    }
    if (pairs < 2 && chars < 3)
        return false;
    *length = used;
    return true;
}

bool sj_capture_worthy(const uint8_t *bytes, uint32_t length)
{
    if (length < 4)
        return false;
    uint32_t pairs = 0, recognised = 0, kana_like = 0;
    for (uint32_t i = 0; i + 1 < length;) {
        const uint8_t lead = bytes[i], trail = bytes[i + 1];
        if (!is_lead(lead) || !is_trail(trail)) {
            i++;
            continue;
        }
        pairs++;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA))
            recognised++;
        if (lead == 0x83 || (lead == 0x82 && trail > 0x4E))
            kana_like++;
        i += 2;
    }
    return pairs >= 1 && kana_like >= 2 && 5 * recognised >= 4 * pairs && 4 * recognised >= length;
}

uint32_t utf8_next(std::string_view text, size_t *pos)
{
    const size_t i = *pos;
    const uint8_t b = static_cast<uint8_t>(text[i]);
    auto cont = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k]) & 0x3F); };
    if (b < 0x80) {
        *pos = i + 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
        *pos = i + 2;
        return (b & 0x1Fu) << 6 | cont(1);
    }
    if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
        *pos = i + 3;
        return (b & 0x0Fu) << 12 | cont(1) << 6 | cont(2);
    }
    *pos = i + 1;
    return 0x3000; // a broken or four-byte sequence: the ideographic space
}

static uint16_t punctuation_code(uint32_t c)
{
    switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    default: return kFullWidthSpace; // '#', '\\', '^', space, '`', braces, '|', '~'
    }
}

uint16_t sj_char_code(uint32_t c)
{
    if (c == 0x0A || c == 0x0C || c == 0x0D)
        return static_cast<uint16_t>(c);
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0; // full-width forms fold onto ASCII
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint16_t>(0x8200 | (c + 0x1F));
    if (c >= 'a' && c <= 'z')
        return static_cast<uint16_t>(0x8200 | (c + 0x20));
    if (c >= '0' && c <= '9')
        return static_cast<uint16_t>(0x8200 | (c + 0x1F));
    return punctuation_code(c);
}

void sj_transcode(std::string_view utf8, std::vector<uint8_t> &out)
{
    const bool little_endian = switch_little_endian();
    for (size_t pos = 0; pos < utf8.size();) {
        const uint16_t code = sj_char_code(utf8_next(utf8, &pos));
        if (code < 0x100) {
            out.push_back(static_cast<uint8_t>(code));
        } else if (little_endian) {
            out.push_back(static_cast<uint8_t>(code));
            out.push_back(static_cast<uint8_t>(code >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(code >> 8));
            out.push_back(static_cast<uint8_t>(code));
        }
    }
}

}  // namespace xlate
