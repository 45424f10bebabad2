/* json_text.h: text from files, the environment or the guest placed inside a
** JSON string, so a report stays valid JSON whatever the text holds. */
#ifndef KORVANE_CONFIG_JSON_TEXT_H
#define KORVANE_CONFIG_JSON_TEXT_H

#include <string>
#include <string_view>

namespace KorvaneV4 {

// The body of a JSON string: quote, backslash and control characters
// escaped; bytes that are not well-formed UTF-8 become U+FFFD.
std::string json_escape(std::string_view text);

}  // namespace KorvaneV4

#endif
