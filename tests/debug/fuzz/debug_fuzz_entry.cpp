/* debug_fuzz_entry.cpp: requests built from hostile bytes, run as the poll
** runs them, with the debug folder below the process's scratch folder.
*/
#include "fuzz/debug_fuzz_entry.h"

#include "fuzz_scratch.h"

#include "core/memory.h"
#include "debug/debug_commands.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug/hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace debug_fuzz {

/* A strict check of JSON text: one value, then only blanks. Strings take
** no control characters, only JSON's escapes and only well-formed UTF-8. */
class Json {
public:
    // Both halves are needed: the value alone would accept "{} x", whose leftover text is caught
    // by comparing the end position with the size.
    static bool valid(const std::string& text)
    {
        Json j(text);
        return j.value(0) && j.blanks() == text.size();
    }

private:
    explicit Json(const std::string& text) : s_(text) {}

    std::size_t blanks()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            at_++;
        return at_;
    }
    // Skips blanks first, even when the character then does not match. On a mismatch the character
    // itself stays unread, so callers can try another one.
    bool eat(char c)
    {
        blanks();
        if (at_ >= s_.size() || s_[at_] != c)
            return false;
        at_++;
        return true;
    }
    bool digits()
    {
        const std::size_t from = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
            at_++;
        return at_ > from;
    }
    bool number()
    {
        if (at_ < s_.size() && s_[at_] == '-')
            at_++;
        // A leading zero ends the whole part. For "01" only the 0 is read, and the 1 left over
        // makes the caller fail.
        if (at_ < s_.size() && s_[at_] == '0')
            at_++;
        else if (!digits())
            return false;
        // Steps over the point and then demands a digit, so "1." is refused.
        if (at_ < s_.size() && s_[at_] == '.' && (++at_, !digits()))
            return false;
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            at_++;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                at_++;
            return digits();
        }
        return true;
    }
    // Expects the opening quote still unread, both for keys and for values.
    bool string()
    {
        if (!eat('"'))
            return false;
        while (at_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c >= 0x80 && !utf8_sequence(c))
                return false;
            if (c != '\\')
                continue;
            if (at_ >= s_.size())
                return false;
            const char e = s_[at_++];
            if (e == 'u') {
                // The position moves along with the counter, so after four hex digits the scan
                // goes on right behind the escape.
                for (int i = 0; i < 4; i++, at_++)
                    if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_])))
                        return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                // strchr also finds the terminator of its own list, so a zero byte after the
                // backslash needs the separate test to be refused.
                return false;
            }
        }
        return false;
    }
    /* The rest of a UTF-8 sequence whose lead byte was just read: well
    ** formed, shortest form, no surrogate, at most U+10FFFF. */
    bool utf8_sequence(unsigned char lead)
    {
        // Continuation bytes, and C0 and C1, which could only start overlong forms, give -1.
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        if (more < 0 || lead > 0xF4)
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three more bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t code = lead & (0x3Fu >> more);
        for (int i = 0; i < more; i++, at_++) {
            if (at_ >= s_.size() || (static_cast<unsigned char>(s_[at_]) & 0xC0) != 0x80)
                return false;
            code = code << 6 | (static_cast<unsigned char>(s_[at_]) & 0x3F);
        }
        // The smallest code that needs this length. E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong.
        const uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        return code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    bool word(const char* w)
    {
        const std::size_t n = std::strlen(w);
        if (s_.compare(at_, n, w) != 0)
            return false;
        at_ += n;
        return true;
    }
    bool value(int depth)
    {
        // Bounds the recursion, so a deeply nested answer fails the check instead of using up the
        // stack.
        if (depth > 64)
            return false;
        blanks();
        if (at_ >= s_.size())
            return false;
        switch (s_[at_]) {
        case '{':
            at_++;
            if (eat('}'))
                return true;
            do {
                if (!string() || !eat(':') || !value(depth + 1))
                    return false;
            } while (eat(','));
            return eat('}');
        case '[':
            at_++;
            if (eat(']'))
                return true;
            // After a comma another value must follow, so "[1,]" fails: the bracket ends up in
            // number, which finds no digit.
            do {
                if (!value(depth + 1))
                    return false;
            } while (eat(','));
            return eat(']');
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

/* An answer is one JSON object that begins with "id" and "ok" (the command
** envelope), or the I/O thread's own answers, or nothing. */
bool well_formed(const std::string& reply)
{
    if (reply.empty() || reply == DEBUG_IO_PONG || reply == DEBUG_IO_BUSY)
        return true;
    // A search from the back starting at position 0 can only match at the very start, which makes
    // it a prefix test.
    if (reply.rfind("{\"id\":", 0) != 0 || reply.find(",\"ok\":") == std::string::npos)
        return false;
    return Json::valid(reply);
}

void run(const std::string& request)
{
    char line[DEBUG_REQUEST_BYTES];
    debug_request_extract(request.data(), request.size(), line);
    // A ping is the I/O thread's to answer, so it is not passed on as a command.
    if (debug_request_is_io_ping(line))
        return;
    debug_server_run_request(line);
    std::size_t n = 0;
    const char* text = debug_reply_text(&n);
    // The text is copied by length, so a zero byte inside an answer is checked too. Aborting turns
    // a malformed answer into a crash that a fuzzer or a parent process can see.
    if (!well_formed(std::string(text, n)))
        std::abort();
}

void command_input(const uint8_t* data, std::size_t size)
{
    // Without a scratch folder there is no place set aside for what the commands write, so nothing
    // is run.
    if (fuzz_scratch::dir().empty() || !debug_reply_init())
        return;
    // Static, so register changes carry over from one input to the next.
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    debug_output_set_state_dir(fuzz_scratch::dir().c_str());
    const uint64_t frame = s_frame_count;
    for (std::size_t at = 0; at + 2 <= size;) {
        // The search starts behind the two selector bytes, so a selector equal to a newline does
        // not end the line. Without a newline the line runs to the end of the data.
        const std::size_t end = static_cast<std::size_t>(std::find(data + at + 2, data + size, '\n') - data);
        // The low byte comes first: 01 02 is 0x0201, or 513, before the modulo brings it into the
        // table.
        const DebugCommand& row = s_commands[(data[at] | data[at + 1] << 8) % DEBUG_COMMAND_COUNT];
        if (std::strcmp(row.name, "quit") != 0)
            run(std::string("{\"cmd\":\"") + row.name + "\"" +
                std::string(reinterpret_cast<const char*>(data + at + 2), end - at - 2));
        // After a last line without a newline this lands one past the size, and the loop condition
        // ends the run.
        at = end + 1;
    }
    // The frame counter and both server settings are put back, so the next input does not inherit
    // them.
    s_frame_count = frame;
    debug_output_set_state_dir(nullptr);
    debug_server_set_cpu(nullptr);
}

} // namespace debug_fuzz

void debug_fuzz_command_input(const uint8_t* data, std::size_t size)
{
    debug_fuzz::command_input(data, size);
}
