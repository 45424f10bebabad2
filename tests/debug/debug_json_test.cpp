// debug_json_test.cpp: reading request keys and building reply text.
#include "debug/debug_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct IntCase {
    const char *line;
    const char *key;
    int expected;
};
const IntCase k_int_cases[] = {
    {R"({"cmd":"x","count":16})", "count", 16},
    {R"({"count":"0x10"})", "count", 16},              // quoted hex
    {R"({"count":010})", "count", 8},                  // bare leading 0 is octal
    {R"({"id":"42"})", "id", 42},                      // quoted digits
    {R"({"id":"seven"})", "id", -99},                   // not a number: the default
    {R"({"cmd":"x"})", "id", -99},                      // absent: the default
    {R"({"n":-5})", "n", -5},
    {R"({"n":+5})", "n", -99},                         // "+" is not accepted
    {R"({"n":true})", "n", -99},
    {R"({"n" :  : 7})", "n", 7},                       // every blank and colon skipped
    {R"({"n":12abc})", "n", 12},                       // reads as far as it parses
    {R"({"n":4294967297})", "n", 1},                   // cut to 32 bits
    {R"({"n":99999999999999999999999})", "n", -1},     // saturates, then cut
    {R"("id":5)", "id", 5},                            // no braces
};

TEST(JsonGetInt, ReadsNumbersInEveryAcceptedFormAndDefaultsOtherwise)
{
    for (const IntCase &c : k_int_cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(json_get_int(c.line, c.key, -99), c.expected);
    }
}

struct StrCase {
    const char *line;
    const char *key;
    int capacity;
    const char *expected; // null: absent
};
const StrCase k_str_cases[] = {
    {R"({"path":"a b,c"})", "path", 64, "a b,c"},          // quoted: to the next quote
    {R"({"path":"abcdef"})", "path", 4, "abc"},            // cut to the capacity
    {R"({"p":"a\"b"})", "p", 64, "a\\"},                   // ends at the escaped quote's quote
    {R"({"p":"unclosed)", "p", 64, "unclosed"},            // to the end of the line
    {R"({"addr":4096})", "addr", 32, "0x1000"},            // bare digits become hex text
    {R"({"addr":18446744073709551615})", "addr", 32, "0xFFFFFFFFFFFFFFFF"},
    {R"({"addr":4096})", "addr", 4, "0x1"},                // hex text cut to the capacity
    {R"({"addr":0x80 ,"x":1})", "addr", 32, "0x80"},       // bare: to a blank, "," or "}"
    {R"({"addr":-12})", "addr", 32, "-12"},
    {R"({"addr":,"x":1})", "addr", 32, ""},                // empty, but present
    {R"({"addr":})", "addr", 32, ""},
    {R"({"x":1})", "addr", 32, nullptr},
};

TEST(JsonGetStr, CopiesQuotedAndBareValuesWithinTheCapacity)
{
    for (const StrCase &c : k_str_cases) {
        SCOPED_TRACE(c.line);
        char out[64];
        std::memset(out, '#', sizeof out);
        const char *got = json_get_str(c.line, c.key, out, c.capacity);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_EQ(got, out);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(JsonGetStr, RefusesANullOrEmptyBuffer)
{
    char out[4] = "zz";
    EXPECT_EQ(json_get_str(R"({"a":"b"})", "a", nullptr, 4), nullptr);
    EXPECT_EQ(json_get_str(R"({"a":"b"})", "a", out, 0), nullptr);
    EXPECT_STREQ(out, "zz");
}

struct KeyCase {
    const char *line;
    const char *expected_cmd; // null: no cmd key
};
const KeyCase k_key_cases[] = {
    {R"({"cmd":"read_ram","path":"\"cmd\":\"quit\"","addr":"0"})", "read_ram"}, // a key inside a string value
    {R"({"path":"\"cmd\":\"quit\"","cmd":"read_ram"})", "read_ram"},             // same, key after it
    {R"({"path":"\"cmd\":\"quit\""})", nullptr},
    {R"({"args":{"cmd":"quit"},"cmd":"ping"})", "ping"},                       // nested object: not a key
    {R"({"args":["cmd","quit"],"cmd":"x"})", "x"},
    {R"({"args":[{"cmd":"quit"}]})", nullptr},                                 // inside an array
    {R"(["cmd":"quit"])", nullptr},                                            // the request is not an object
    {R"({"name":"cmd","cmd" : "second"})", "second"},                          // a value equal to the key
    {R"({"cmd":"first","cmd":"second"})", "first"},                            // the first key wins
    {R"({"x":"unclosed, "cmd":"quit"})", nullptr},                             // unbalanced quotes pair up differently
    {R"({"x":"a\\","cmd":"y"})", "y"},                                         // escaped backslash ends the string
    {R"({"cmdx":"a","xcmd":"b"})", nullptr},
};

TEST(JsonFindKey, FindsKeysOnlyAtKeyPositionsOfTheRequestObject)
{
    for (const KeyCase &c : k_key_cases) {
        SCOPED_TRACE(c.line);
        char cmd[64];
        const char *got = json_get_str(c.line, "cmd", cmd, sizeof cmd);
        if (!c.expected_cmd) {
            EXPECT_EQ(got, nullptr) << cmd;
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(cmd, c.expected_cmd);
    }
}

TEST(JsonGetHex, QuotedTextIsHexAndABareNumberKeepsItsValue)
{
    struct {
        const char *line;
        uint32_t expected;
    } cases[] = {
        {R"({"addr":4096})", 0x1000},           // bare decimal
        {R"({"addr":"4096"})", 0x4096},         // quoted: always hex
        {R"({"addr":"0x80000010"})", 0x80000010},
        {R"({"addr":"0X1f"})", 0x1F},
        {R"({"addr":"80000010"})", 0x80000010},
        {R"({"addr":"12zz"})", 0x12},           // stops at the first non-hex digit
        {R"({"addr":"zz"})", 0},                // nothing numeric reads 0
        {R"({"addr":"123456789"})", 0x23456789}, // low 32 bits
        {R"({"addr":4294967296})", 0},           // 0x100000000: low 32 bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        uint32_t v = 0xDEADBEEF;
        ASSERT_EQ(json_get_hex(c.line, "addr", &v), 1);
        EXPECT_EQ(v, c.expected);
    }
    uint32_t untouched = 7;
    EXPECT_EQ(json_get_hex(R"({"x":1})", "addr", &untouched), 0);
    EXPECT_EQ(untouched, 7u);
}

TEST(JsonEscapeString, EscapesQuotesBackslashesAndControlBytes)
{
    char out[JSON_ESCAPE_BYTES];
    json_escape_string("a\"b\\c\n\x01\x1F\x7F\xC3\xA9", out);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000A\\u0001\\u001F\x7F\xC3\xA9");
    json_escape_string(nullptr, out);
    EXPECT_STREQ(out, "");
    json_escape_string("", out);
    EXPECT_STREQ(out, "");
}

TEST(JsonEscapeString, StopsBeforeTheFirstEscapeThatDoesNotFitWhole)
{
    char out[JSON_ESCAPE_BYTES];
    // 1,020 plain bytes then a control byte: its six-character escape would
    // pass 1,023, so the output ends after the plain bytes.
    std::string text(1020, 'a');
    text += '\n';
    text += "bbb";
    json_escape_string(text.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1020, 'a'));
    // 1,021 plain bytes then a quote: the two-character escape still fits.
    std::string quoted(1021, 'a');
    quoted += "\"zz";
    json_escape_string(quoted.c_str(), out);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(std::string(out).substr(1021), "\\\"");
    // A long plain text is cut at 1,023 characters.
    json_escape_string(std::string(5000, 'q').c_str(), out);
    EXPECT_EQ(std::strlen(out), 1023u);
}

// Bytes that are not well-formed UTF-8 would make the whole reply text a
// strict reader refuses: each becomes U+FFFD; well-formed characters of
// two to four bytes stay as they are.
TEST(JsonEscapeString, ReplacesEachByteThatIsNotUtf8)
{
    const struct {
        const char *name, *text, *escaped;
    } cases[] = {
        {"stray bytes", "\xFF\xFE.json", "\\uFFFD\\uFFFD.json"},
        {"a lead byte without its continuation", "a\xC3", "a\\uFFFD"},
        {"a continuation byte alone", "\x80z", "\\uFFFDz"},
        {"an overlong slash", "\xC0\xAF", "\\uFFFD\\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},
        {"a cut four-byte form", "\xF0\x9F\x98", "\\uFFFD\\uFFFD\\uFFFD"},
        {"well-formed", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    char out[JSON_ESCAPE_BYTES];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json_escape_string(c.text, out);
        EXPECT_STREQ(out, c.escaped);
    }
    // A character that does not fit whole is left out, never cut.
    std::string text(1021, 'a');
    text += "\xE2\x82\xAC";
    json_escape_string(text.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(1021, 'a'));
}

TEST(FnDumpParse, ReadsTheWindowKeysWithTheirDefaultsAndClamps)
{
    uint64_t lo = 0, hi = 0;
    uint32_t alo = 1, ahi = 1;
    int count = 0;
    fn_dump_parse("{}", 2000000, &lo, &hi, &alo, &ahi, &count);
    EXPECT_EQ(lo, 2000000u - 1048576u);
    EXPECT_EQ(hi, 2000000u);
    EXPECT_EQ(alo, 0u);
    EXPECT_EQ(ahi, 0xFFFFFFFFu);
    EXPECT_EQ(count, 256);

    fn_dump_parse("{}", 1000, &lo, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lo, 0u); // the count is below the window

    // A bare number arrives as hex text and keeps its value; quoted text
    // reads with automatic base; addresses follow the hex-text convention.
    fn_dump_parse(R"({"seq_lo":100,"seq_hi":"0x200","addr_lo":"8001","addr_hi":4096,"count":0})", 5000, &lo, &hi,
                  &alo, &ahi, &count);
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 0x200u);
    EXPECT_EQ(alo, 0x8001u);
    EXPECT_EQ(ahi, 0x1000u);
    EXPECT_EQ(count, 1);
    fn_dump_parse(R"({"count":99999})", 5000, nullptr, nullptr, nullptr, nullptr, &count);
    EXPECT_EQ(count, 2048);
}

TEST(AppendWordArray, ListsWordsAndStopsSixteenBytesBeforeTheEnd)
{
    const uint32_t words[] = {0x1, 0xDEADBEEF, 0x80000000};
    char buf[128] = "x:";
    size_t pos = 2;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, R"(x:["0x00000001","0xDEADBEEF","0x80000000"])");
    EXPECT_EQ(pos, std::strlen(buf));

    // Room for the opening and one word only: the second word would start
    // at or past capacity - 16.
    char small[24];
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 3);
    EXPECT_STREQ(small, R"(["0x00000001"])");
    EXPECT_EQ(pos, std::strlen(small));
}

} // namespace
