/* toml_text.cpp: the checks before the TOML library sees a document.
** Owns: the UTF-8 test and the nesting scan; the parse itself is the
** library's.
**
** The nesting scan is a small lexer that knows only what moves brackets and
** dots out of sight (strings and comments) and where keys stand:
**   plain text   '[' '{' open a level, ']' '}' close one; '#' starts a comment
**   key          at the start of a top-level line (a table header when it
**                begins with '['), and after '{' or ',' inside an inline
**                table; it ends at '=' (or at the header's ']'), and each '.'
**                in it is one more level
**   "..." '...'  single-line strings: '\' escapes the next byte in "...";
**                a line end closes them (the library reports the error)
**   """...""" '''...'''  multi-line strings: closed by three quotes, of a run
**                of up to five (the extra quotes belong to the string)
** A text the library would refuse anyway may be scanned loosely; a valid one
** is scanned exactly, so a real file is never refused.
*/
#include "config/toml_text.h"

#include "core/utf8.h"

#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace KorvaneV4 {

namespace {

enum class Scan { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };

std::size_t quote_run(std::string_view text, std::size_t at, char quote)
{
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == quote)
        n++;
    return n;
}

// Offset at which the nesting passes kTomlMaxNesting, or npos.
std::size_t too_deep_at(std::string_view text)
{
    std::vector<char> open;   // innermost last; never deeper than the bound
    Scan scan = Scan::Plain;
    bool line_start = true;
    bool in_key = false, in_header = false;
    int key_parts = 0;
    for (std::size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        switch (scan) {
        case Scan::Comment:
            if (c == '\n') {
                scan = Scan::Plain;
                line_start = true;
            }
            continue;
        case Scan::Basic:
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                i++;
            else if (c == '"' || c == '\n')
                scan = Scan::Plain, line_start = c == '\n';
            continue;
        case Scan::Literal:
            if (c == '\'' || c == '\n')
                scan = Scan::Plain, line_start = c == '\n';
            continue;
        case Scan::MultiBasic:
        case Scan::MultiLiteral: {
            const char quote = scan == Scan::MultiBasic ? '"' : '\'';
            if (quote == '"' && c == '\\') {
                i++;
            } else if (c == quote) {
                const std::size_t run = quote_run(text, i, quote);
                if (run >= 3)
                    scan = Scan::Plain;
                i += run - 1;
            }
            continue;
        }
        case Scan::Plain:
            break;
        }

        if (line_start) {
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            line_start = false;
            if (open.empty() && c != '#' && c != '\n') {
                in_key = true;
                in_header = c == '[';
                key_parts = 1;
            }
        }
        switch (c) {
        case '\n':
            line_start = true;
            in_key = false;
            break;
        case '#':
            scan = Scan::Comment;
            break;
        case '"':
        case '\'':
            if (quote_run(text, i, c) >= 3) {
                scan = c == '"' ? Scan::MultiBasic : Scan::MultiLiteral;
                i += 2;
            } else {
                scan = c == '"' ? Scan::Basic : Scan::Literal;
            }
            break;
        case '.':
            if (in_key && ++key_parts > kTomlMaxNesting)
                return i;
            break;
        case '=':
            in_key = false;
            break;
        case '[':
        case '{':
            if (static_cast<int>(open.size()) == kTomlMaxNesting)
                return i;
            open.push_back(c);
            if (c == '{') {
                in_key = true;
                in_header = false;
                key_parts = 1;
            }
            break;
        case ',':
            if (!open.empty() && open.back() == '{') {
                in_key = true;
                key_parts = 1;
            }
            break;
        case ']':
        case '}':
            if (!open.empty())
                open.pop_back();
            if (in_header && c == ']')
                in_key = in_header = false;
            break;
        default:
            break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string toml_text_problem(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t bad = psx_utf8_invalid_offset(bytes, text.size());
    if (bad != text.size())
        return fmt::format("invalid UTF-8 at byte offset {}", bad);
    const std::size_t deep = too_deep_at(text);
    if (deep != std::string_view::npos)
        return fmt::format("nesting deeper than {} levels at byte offset {}", kTomlMaxNesting, deep);
    return "";
}

toml::value parse_toml_text(const std::string &text, const std::string &name)
{
    const std::string problem = toml_text_problem(text);
    if (!problem.empty())
        throw toml::syntax_error(problem, toml::source_location());
    std::istringstream stream(text);
    return toml::parse(stream, name);
}

}  // namespace KorvaneV4
