/* json_check.h: a strict little JSON reader for checking files the program
** writes: it accepts only well-formed JSON text and keeps, for the top-level
** object, each member's string value or array length. */
#ifndef KORVANE_TESTS_FRONTEND_JSON_CHECK_H
#define KORVANE_TESTS_FRONTEND_JSON_CHECK_H

#include <cctype>
#include <cstddef>
#include <map>
#include <string>

struct JsonTop {
    bool valid = false;
    std::map<std::string, std::string> strings;     /* top-level string members */
    std::map<std::string, size_t> array_lengths;     /* top-level array members */
};

class JsonChecker {
public:
    static JsonTop check(const std::string &text)
    {
        JsonChecker c(text);
        JsonTop top;
        c.ws();
        top.valid = c.object(&top) && (c.ws(), c.at_ == c.s_.size());
        return top;
    }

private:
    explicit JsonChecker(const std::string &s) : s_(s) {}

    void ws()
    {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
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
    bool string(std::string *out)
    {
        ws();
        if (at_ >= s_.size() || s_[at_] != '"')
            return false;
        std::string text;
        for (++at_; at_ < s_.size(); ++at_) {
            const char c = s_[at_];
            if (c == '"') {
                ++at_;
                if (out)
                    *out = text;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\') {
                if (++at_ >= s_.size() || std::string("\"\\/bfnrtu").find(s_[at_]) == std::string::npos)
                    return false;
            }
            text += c;
        }
        return false;
    }
    bool number()
    {
        ws();
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' ||
                                   s_[at_] == 'e' || s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
            ++at_;
        return at_ > start && std::isdigit(static_cast<unsigned char>(s_[at_ - 1]));
    }
    bool literal(const char *word)
    {
        ws();
        const std::string w(word);
        if (s_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    bool value(std::string *str, size_t *length)
    {
        ws();
        if (at_ >= s_.size())
            return false;
        switch (s_[at_]) {
        case '{': return object(nullptr);
        case '[': return array(length);
        case '"': return string(str);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }
    bool array(size_t *length)
    {
        if (!eat('['))
            return false;
        size_t n = 0;
        if (!eat(']')) {
            do {
                if (!value(nullptr, nullptr))
                    return false;
                ++n;
            } while (eat(','));
            if (!eat(']'))
                return false;
        }
        if (length)
            *length = n;
        return true;
    }
    bool object(JsonTop *top)
    {
        if (!eat('{'))
            return false;
        if (eat('}'))
            return true;
        do {
            std::string key, str;
            size_t length = static_cast<size_t>(-1);
            if (!string(&key) || !eat(':') || !value(&str, &length))
                return false;
            if (top) {
                if (length != static_cast<size_t>(-1))
                    top->array_lengths[key] = length;
                else
                    top->strings[key] = str;
            }
        } while (eat(','));
        return eat('}');
    }

    const std::string &s_;
    size_t at_ = 0;
};

#endif
