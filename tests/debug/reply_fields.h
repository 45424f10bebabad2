// reply_fields.h: reading the members of a debug command's reply in a test:
// every value of one key in the order the reply gives them, and whether the
// whole reply is one well-formed JSON object.
#ifndef KORVANE_TESTS_DEBUG_REPLY_FIELDS_H
#define KORVANE_TESTS_DEBUG_REPLY_FIELDS_H

#include "json_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The raw text of each "key": value in reply order: a string's contents, a
// number's digits (keys inside nested objects count too).
inline std::vector<std::string> reply_values(const std::string &reply, const std::string &key)
{
    std::vector<std::string> out;
    const std::string tag = "\"" + key + "\":";
    for (size_t at = reply.find(tag); at != std::string::npos; at = reply.find(tag, at + 1)) {
        size_t p = at + tag.size();
        if (p < reply.size() && reply[p] == '"') {
            const size_t end = reply.find('"', p + 1);
            out.push_back(reply.substr(p + 1, end - p - 1));
        } else {
            size_t end = p;
            while (end < reply.size() && reply[end] != ',' && reply[end] != '}' && reply[end] != ']')
                end++;
            out.push_back(reply.substr(p, end - p));
        }
    }
    return out;
}

// The one value of key (the first when there are several), "" when absent.
inline std::string reply_value(const std::string &reply, const std::string &key)
{
    const std::vector<std::string> v = reply_values(reply, key);
    return v.empty() ? std::string() : v[0];
}

// The "hex" member of a read_ram reply, "<none>" when it has none.
inline std::string read_ram_hex(const std::string &reply)
{
    const size_t at = reply.find("\"hex\":\"");
    if (at == std::string::npos)
        return "<none>";
    const size_t start = at + 7;
    return reply.substr(start, reply.find('"', start) - start);
}

// Every value of key read as a number (decimal, or hex text "0x...").
inline std::vector<uint64_t> reply_numbers(const std::string &reply, const std::string &key)
{
    std::vector<uint64_t> out;
    for (const std::string &v : reply_values(reply, key))
        out.push_back(std::strtoull(v.c_str(), nullptr, 0));
    return out;
}

// The length of a top-level array member, -1 when the reply is not JSON or
// has no such array.
inline long reply_array_length(const std::string &reply, const std::string &key)
{
    const JsonTop top = JsonChecker::check(reply);
    const auto it = top.array_lengths.find(key);
    return top.valid && it != top.array_lengths.end() ? (long)it->second : -1;
}

inline bool reply_is_json(const std::string &reply)
{
    return JsonChecker::check(reply).valid;
}

// seq_from, seq_from + 1, ... (count numbers), or down from seq_from with step -1.
inline std::vector<uint64_t> seq_run(uint64_t seq_from, uint64_t count, int step = 1)
{
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < count; i++)
        out.push_back(step > 0 ? seq_from + i : seq_from - i);
    return out;
}

#endif
