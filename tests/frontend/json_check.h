/* json_check.h: a strict little JSON reader for checking what the program
** writes (files, debug replies): it accepts only well-formed JSON text in
** UTF-8, as an outside tool reading the bytes would.
** JsonReader keeps the whole value (numbers keep their text, so 64-bit
** counts read back exactly); JsonChecker keeps, for the top-level object,
** each member's string value or array length. */
#ifndef KORVANE_TESTS_FRONTEND_JSON_CHECK_H
#define KORVANE_TESTS_FRONTEND_JSON_CHECK_H

#include "core/utf8.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One parsed value, whose kind tells which of the other fields carries its data; fields that do
// not belong to the kind stay at their defaults. A default-built value has kind NONE, which stands
// for both a failed parse and a missing member or item.
struct JsonValue {
    enum Kind { NONE, NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NONE;
    std::string text;                                     // a string's contents, a number's digits
    bool flag = false;                                    // a boolean
    std::vector<JsonValue> items;                         // an array
    std::vector<std::pair<std::string, JsonValue>> members; // an object, in order

    bool valid() const { return kind != NONE; }
    // The member (the first of that name), or a value of kind NONE.
    const JsonValue &operator[](const std::string &key) const
    {
        for (const auto &m : members)
            if (m.first == key)
                return m.second;
        // Returning a shared empty value instead of failing lets lookups be chained: v["a"]["b"]
        // on an object without "a" simply ends in kind NONE.
        return none();
    }
    const JsonValue &operator[](size_t i) const { return i < items.size() ? items[i] : none(); }
    size_t size() const { return kind == ARRAY ? items.size() : members.size(); }
    bool has(const std::string &key) const { return (*this)[key].valid(); }
    // A number, or a string of hex text ("0x1F"), as an integer.
    int64_t i() const { return std::strtoll(text.c_str(), nullptr, kind == STRING ? 16 : 10); }
    // Needed for counts above 9223372036854775807, where i() stops at that limit:
    // 18446744073709551615 comes back whole here.
    uint64_t u() const { return std::strtoull(text.c_str(), nullptr, kind == STRING ? 16 : 10); }
    // The member names in order.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto &m : members)
            out.push_back(m.first);
        return out;
    }

    static const JsonValue &none()
    {
        static const JsonValue n;
        return n;
    }
};

class JsonReader {
public:
    // The value of the whole text; kind NONE unless it is exactly one JSON value.
    static JsonValue parse(const std::string &text)
    {
        JsonReader r(text);
        JsonValue v;
        // A failed read may leave v half filled, so a fresh value is returned in its place.
        if (!r.value(&v, 0))
            return JsonValue();
        r.ws();
        // Trailing whitespace has been skipped by now, so a leftover byte means a second value or
        // stray text: "1 2" stops at the 2 and is refused.
        return r.at_ == text.size() ? v : JsonValue();
    }

private:
    explicit JsonReader(const std::string &s) : s_(s) {}

    void ws()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
            ++at_;
    }
    bool eat(char c)
    {
        ws();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool literal(const char *word)
    {
        const std::string w(word);
        if (s_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    // The code comes from four hex digits, so it is at most 0xFFFF and three bytes are enough. For
    // example 0xE9 falls in the second range and becomes 0xC3 0xA9.
    static void utf8(unsigned long code, std::string *out)
    {
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    bool string(std::string *out)
    {
        if (!eat('"'))
            return false;
        out->clear();
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"')
                return true;
            // Raw control bytes must be written as escapes. The cast matters because a plain char
            // may be signed, which would make bytes from 0x80 up compare as less than 0x20.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (static_cast<unsigned char>(c) >= 0x80) {
                const auto *bytes = reinterpret_cast<const unsigned char *>(s_.data()) + at_ - 1;
                // at_ has already moved past the lead byte, hence the - 1 here and in the append.
                // A length of 0 refuses the text; otherwise the n bytes are copied unchanged and
                // at_ moves over the n - 1 still unread.
                const size_t n = psx_utf8_sequence_length(bytes, s_.size() - (at_ - 1));
                if (n == 0)
                    return false;
                out->append(s_, at_ - 1, n);
                at_ += n - 1;
                continue;
            }
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (at_ >= s_.size())
                return false;
            const char e = s_[at_++];
            static const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            // The two strings run in parallel: 'n' is at index 5 of simple, and meant[5] is the
            // newline. 'u' is absent from simple, so it falls through to the hex branch.
            const size_t k = simple.find(e);
            if (k != std::string::npos) {
                out->push_back(meant[k]);
            } else if (e == 'u' && at_ + 4 <= s_.size()) {
                const std::string hex = s_.substr(at_, 4);
                // strtoul alone would also take a sign, leading blanks or a 0x prefix, so the four
                // characters are checked first.
                for (char h : hex)
                    if (!std::isxdigit(static_cast<unsigned char>(h)))
                        return false;
                utf8(std::strtoul(hex.c_str(), nullptr, 16), out);
                at_ += 4;
            } else {
                return false;
            }
        }
        return false;
    }
    // Skips the digits from `from`; false when there are none.
    bool digits_after(size_t from)
    {
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])))
            ++at_;
        return at_ > from;
    }
    bool number(std::string *out)
    {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        const size_t digits = at_;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])))
            ++at_;
        // Refuses missing digits ("-") and leading zeros ("01"), while "0" and "0.5" pass. The
        // test for no digits comes first so that s_[digits] is not read at the end of the text.
        if (at_ == digits || (s_[digits] == '0' && at_ - digits > 1))
            return false;
        // Steps over the point and then demands a digit, so "1." is refused.
        if (at_ < s_.size() && s_[at_] == '.' && !digits_after(++at_))
            return false;
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            if (++at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (!digits_after(at_))
                return false;
        }
        *out = s_.substr(start, at_ - start);
        return true;
    }
    bool value(JsonValue *v, int depth)
    {
        // Bounds the recursion on deeply nested text. The top value has depth 0, so 65 levels are
        // accepted and a value inside the 65th is refused.
        if (depth > 64)
            return false;
        ws();
        if (at_ >= s_.size())
            return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v->kind = JsonValue::OBJECT;
            if (eat('}'))
                return true;
            // A comma commits the loop to another member, so {"a":1,} fails at the opening quote
            // that string() expects.
            do {
                std::pair<std::string, JsonValue> m;
                if (!string(&m.first) || !eat(':') || !value(&m.second, depth + 1))
                    return false;
                v->members.push_back(std::move(m));
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++at_;
            v->kind = JsonValue::ARRAY;
            if (eat(']'))
                return true;
            do {
                JsonValue item;
                if (!value(&item, depth + 1))
                    return false;
                v->items.push_back(std::move(item));
            } while (eat(','));
            return eat(']');
        }
        if (c == '"') {
            v->kind = JsonValue::STRING;
            return string(&v->text);
        }
        if (literal("true") || literal("false")) {
            v->kind = JsonValue::BOOL;
            // Both words end in 'e'; the letter before it is 'u' in "true" and 's' in "false".
            v->flag = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
            return true;
        }
        if (literal("null")) {
            v->kind = JsonValue::NUL;
            return true;
        }
        v->kind = JsonValue::NUMBER;
        return number(&v->text);
    }

    const std::string &s_;
    size_t at_ = 0;
};

struct JsonTop {
    bool valid = false;
    std::map<std::string, std::string> strings;     /* top-level members other than arrays: a string's text, else "" */
    std::map<std::string, size_t> array_lengths;     /* top-level array members */
};

class JsonChecker {
public:
    static JsonTop check(const std::string &text)
    {
        const JsonValue v = JsonReader::parse(text);
        JsonTop top;
        // An array or a scalar at the top is well-formed yet gives valid = false; it has no
        // members, so both maps stay empty.
        top.valid = v.kind == JsonValue::OBJECT;
        // A repeated name overwrites the earlier entry in its map, so the last one counts here,
        // whereas JsonValue's lookup by name returns the first.
        for (const auto &m : v.members) {
            if (m.second.kind == JsonValue::ARRAY)
                top.array_lengths[m.first] = m.second.items.size();
            else
                top.strings[m.first] = m.second.kind == JsonValue::STRING ? m.second.text : std::string();
        }
        return top;
    }
};

#endif
