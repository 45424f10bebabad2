// The checks before the TOML library: nesting and UTF-8, with the offsets named.
#include "config/toml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace KorvaneV4 {
namespace {

// A count below one gives an empty string, so dotted_key(1) would yield the single-part key "k".
std::string repeat(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += piece;
    return out;
}

// The value begins at offset 4, after "a = ", so bracket number n stands at offset 3 + n. The 65th
// one is therefore at 68, however many more follow it.
std::string deep_array(int depth)
{
    return "a = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
}

// `parts` counts the names, not the dots: 65 parts make 65 letters and 64 dots, 129 bytes, which
// is why the cases cut the text with substr(0, 129) to drop " = 1". Dot number n stands at offset
// 2n - 1.
std::string dotted_key(int parts)
{
    return "k" + repeat(".k", parts - 1) + " = 1\n";
}

TEST(TomlText, RefusesNestingPastTheBoundWhereItHappens)
{
    struct Case {
        const char *what;
        std::string text;
        std::string problem;
    };
    const std::string deep = "nesting deeper than 64 levels at byte offset ";
    // Each offset is that of the opening bracket or dot that starts level 65. "{b = " takes 5
    // bytes, so the 65th brace is at 4 + 64 * 5 = 324; "[{b = " opens two levels in 6 bytes, so 32
    // pieces use up the bound and the next "[" at 196 breaks it. In a key the 64th dot does, at 1
    // + 63 * 2 = 127, moved on by the length of any prefix.
    const Case cases[] = {
        {"arrays at the bound", deep_array(64), ""},
        {"arrays past it", deep_array(65), deep + "68"},
        {"20,000 arrays", deep_array(20000), deep + "68"},
        {"inline tables at the bound", "a = " + repeat("{b = ", 64) + "1" + std::string(64, '}') + "\n", ""},
        {"inline tables past it", "a = " + repeat("{b = ", 65) + "1" + std::string(65, '}') + "\n",
         deep + std::to_string(4 + 64 * 5)},
        {"arrays of inline tables", "a = " + repeat("[{b = ", 33) + "1" + repeat("}]", 33) + "\n",
         deep + std::to_string(4 + 32 * 6)},
        {"dotted key at the bound", dotted_key(64), ""},
        {"dotted key past it", dotted_key(65), deep + std::to_string(1 + 63 * 2)},
        {"table header past it", "[" + dotted_key(65).substr(0, 129) + "]\n", deep + std::to_string(2 + 63 * 2)},
        {"array of tables header past it", "[[" + dotted_key(65).substr(0, 129) + "]]\n",
         deep + std::to_string(3 + 63 * 2)},
        {"dotted key inside an inline table", "a = {" + dotted_key(65).substr(0, 129) + " = 1}\n",
         deep + std::to_string(6 + 63 * 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toml_text_problem(c.text), c.problem);
    }
}

// Brackets and dots that strings, comments and values hold are not nesting:
// each text is valid TOML with more of them than the bound, and parses.
TEST(TomlText, BracketsAndDotsInStringsCommentsAndValuesAreNotNesting)
{
    // Each kind of character appears 100 times, so counting even one of them inside a string or
    // comment would pass the bound of 64.
    const std::string many = std::string(100, '[') + std::string(100, '{') + repeat(".", 100);
    // The text after a string matters as much as the string: a scanner that misjudges where an
    // escaped quote or a run of five quotes ends would read the rest in the wrong state. The "[t]"
    // text has two keys of 64 parts each, so the count must start afresh with every key.
    const std::string texts[] = {
        "a = \"" + many + "\"\n",
        "a = '" + many + "'\n",
        "a = \"\"\"\n" + many + "\n\"\"\"\n",
        "a = '''\n" + many + "\n'''\n",
        "a = \"\\\"" + many + "\"\n",
        "a = \"\"\"x\"\"\"\"\"\nb = \"" + many + "\"\n",   // a closing run of five quotes
        "a = '''x'''''\nb = '" + many + "'\n",
        "# " + many + "\na = 1\n",
        "a = [" + repeat("1.5, ", 100) + "2.5]\n",
        "\"" + repeat("k.", 100) + "\" = 1\n",
        std::string("[t]\nk") + repeat(".k", 63) + "x = 1\nk" + repeat(".k", 63) + "y = 1\n",
        "a = [\n" + repeat("  {x.y = 1.5}, # " + many + "\n", 3) + "]\n",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(toml_text_problem(text), "");
        EXPECT_NO_THROW(parse_toml_text(text, "t.toml"));
    }
}

TEST(TomlText, RefusesTextThatIsNotUtf8AtTheFirstBadByte)
{
    struct Case {
        std::string text;
        std::string problem;
    };
    // The offset names the first byte of the bad sequence, not the byte that proves it bad: the
    // surrogate is reported at 5, right after the five bytes of `a = "`. The cut-off sequence
    // follows 8 bytes of the first line and 2 of "# ", hence 10. The byte order mark is a separate
    // literal because "\xbf" followed by "a" would be read as one longer hex escape.
    const Case cases[] = {
        {"\x20\x27\x6f\xff\x27", "invalid UTF-8 at byte offset 3"},   // a literal string with a stray byte
        {"a = \"\xc0\x80\"\n", "invalid UTF-8 at byte offset 5"},      // overlong NUL
        {"a = \"\xed\xa0\x80\"\n", "invalid UTF-8 at byte offset 5"},  // a surrogate
        {"a = \"x\"\n# \xe2\x82", "invalid UTF-8 at byte offset 10"},  // cut off at the end
        {"a = \"\xe2\x82\xac \xf0\x9f\x8e\xae\"\n", ""},
        {"\xef\xbb\xbf" "a = 1\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toml_text_problem(c.text), c.problem);
    }
}

TEST(TomlText, ARefusalIsThrownAsASyntaxError)
{
    try {
        // The text goes through the same check as toml_text_problem, and its message must reach
        // the exception unchanged.
        parse_toml_text(deep_array(20000), "t.toml");
        FAIL() << "no error";
    } catch (const toml::syntax_error &e) {
        EXPECT_STREQ(e.what(), "nesting deeper than 64 levels at byte offset 68");
    }
    // An error found by the library itself has the same exception type, so a caller needs only one
    // catch for both kinds.
    EXPECT_THROW(parse_toml_text("a = = 1\n", "t.toml"), toml::syntax_error);
    EXPECT_EQ(toml::find<int>(parse_toml_text("a = 7\n", "t.toml"), "a"), 7);
}

}  // namespace
}  // namespace KorvaneV4
