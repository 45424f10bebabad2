/* toml_text.h: the one way a TOML document in memory is parsed.
** The TOML library recurses once per nested array, inline table and dotted
** key part, so a deep document runs the stack out, and it trusts its input
** to be UTF-8, so a stray byte lets its string parser read past the buffer.
** Both are refused here first, with a message naming the byte offset, thrown
** as the library's own syntax error: every loader reports it as it reports
** any syntax error.
*/
#ifndef KORVANE_CONFIG_TOML_TEXT_H
#define KORVANE_CONFIG_TOML_TEXT_H

#include <string>
#include <string_view>

#include <toml.hpp>

namespace KorvaneV4 {

// Deepest nesting accepted: open arrays and inline tables at one point of the
// text, or parts of one key (a table header or a dotted key). Real files stay
// below ten.
inline constexpr int kTomlMaxNesting = 64;

// Why the text may not be handed to the TOML library ("invalid UTF-8 at byte
// offset 3"), or "" when it may.
std::string toml_text_problem(std::string_view text);

// toml::parse of the text, `name` standing for its file in the library's
// messages. Throws toml::syntax_error for a refused text as for a syntax
// error; the library's other exceptions pass through.
toml::value parse_toml_text(const std::string &text, const std::string &name);

}  // namespace KorvaneV4

#endif
