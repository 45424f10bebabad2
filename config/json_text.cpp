/* json_text.cpp: see json_text.h. */
#include "config/json_text.h"

#include "core/utf8.h"

#include <cstdio>

namespace KorvaneV4 {

// Builds the body of a JSON string, without the surrounding quotes, by walking the text one
// character at a time.
std::string json_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i++;
        } else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else if (const size_t n = psx_utf8_sequence_length(bytes + i, text.size() - i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\ufffd";
            // Steps over one byte only, so a well-formed character right after a bad byte is still
            // kept.
            i++;
        }
    }
    return out;
}

}  // namespace KorvaneV4
