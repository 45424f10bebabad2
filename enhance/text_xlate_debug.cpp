/* text_xlate_debug.cpp: the translation diagnostics query.
** Owns: text_xlate_debug_json and its replies.
** Leaves to others: the debug server that embeds the reply.
**
** Every reply is one whole JSON text, terminated, and its length is what the
** call returns: texts from tables and the environment are escaped (bytes
** that are not UTF-8 become U+FFFD), and a list takes only the entries that
** fit in the buffer together with its closing brackets. A reply that cannot
** fit at all, or a call that cannot take the lock or memory, writes nothing
** and returns 0.
*/
#include "enhance/text_xlate.h"
#include "enhance/text_xlate_internal.h"

#include "config/json_text.h"
#include "core/checksum.h"

#include <cstring>

#include <fmt/printf.h>

namespace xlate {

namespace {

const char *json_bool(bool v)
{
    return v ? "true" : "false";
}

// The caller's buffer; text in it is always terminated.
struct Reply {
    char *out;
    size_t capacity;
    size_t length = 0;

    bool fits(size_t more) const { return length + more + 1 <= capacity; }
    void put(std::string_view text)
    {
        std::memcpy(out + length, text.data(), text.size());
        length += text.size();
        out[length] = '\0';
    }
};

int whole_reply(Reply &r, const std::string &text)
{
    if (!r.fits(text.size()))
        return 0;
    r.put(text);
    return static_cast<int>(r.length);
}

// A list between `head` and `tail`: an entry goes in only with room left for
// the tail; the first that does not fit ends the list.
class ListReply {
  public:
    ListReply(Reply &r, std::string_view head, std::string_view tail) : r_(r), tail_(tail)
    {
        headed_ = open_ = r_.fits(head.size() + tail.size());
        if (headed_)
            r_.put(head);
    }
    bool add(const std::string &entry)
    {
        const size_t separator = first_ ? 0 : 1;
        if (!open_ || !r_.fits(separator + entry.size() + tail_.size())) {
            open_ = false;
            return false;
        }
        if (!first_)
            r_.put(",");
        r_.put(entry);
        first_ = false;
        return true;
    }
    int finish()
    {
        if (!headed_)
            return 0;
        r_.put(tail_);
        return static_cast<int>(r_.length);
    }

  private:
    Reply &r_;
    std::string_view tail_;
    bool headed_ = false;
    bool open_ = false;
    bool first_ = true;
};

int stats_reply(State &s, Reply &r)
{
    size_t glyph_patched = 0, msg_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel &g : s.glyph_labels)
        glyph_patched += g.patched;
    for (const MsgInplace &m : s.msg_inplace)
        msg_patched += m.patched;
    for (const VramPatch &p : s.vram_patches)
        vram_applied += p.applied;
    const std::string lang = KorvaneV4::json_escape(s.lang);
    return whole_reply(
        r, fmt::sprintf("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
                      "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
                      "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
                      "\"msg_inplace_pending\":%d}",
                      lang.c_str(), json_bool(g_apply_armed.load()), json_bool(g_capture_on.load()), s.table.size(),
                      s.inventory.size(), static_cast<unsigned long long>(g_calls.load()),
                      static_cast<unsigned long long>(g_hits.load()), s.glyph_labels.size(), glyph_patched,
                      g_glyph_pending.load(), s.vram_patches.size(), static_cast<unsigned long long>(vram_applied),
                      s.msg_inplace.size(), msg_patched, g_msg_inplace_pending.load()));
}

int vpatch_reply(State &s, Reply &r)
{
    const int applied_now = g_apply_armed.load(std::memory_order_acquire)
                                ? vram_patches_apply_locked(s, 0, 0, 0, 0, true)
                                : 0;
    ListReply list(r, fmt::sprintf("{\"applied_now\":%d,\"patches\":[", applied_now), "]}");
    for (const VramPatch &p : s.vram_patches)
        if (!list.add(fmt::sprintf("{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", p.x, p.y, p.w, p.h,
                                 static_cast<unsigned long long>(p.applied))))
            break;
    return list.finish();
}

int glyph_reply(State &s, Reply &r)
{
    ListReply list(r, "[", "]");
    for (const GlyphLabel &g : s.glyph_labels) {
        std::string entry = fmt::sprintf("{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", g.address,
                                       g.width_bytes, json_bool(g.patched));
        entry += KorvaneV4::json_escape(g.text);
        entry += "\"}";
        if (!list.add(entry))
            break;
    }
    return list.finish();
}

int captured_reply(State &s, Reply &r, bool untranslated_only)
{
    ListReply list(r, "[", "]");
    for (const auto &[key, rec] : s.inventory) {
        if (untranslated_only && rec.translated)
            continue;
        std::string entry = fmt::sprintf(
            "{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
            "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
            static_cast<unsigned long long>(key), rec.address, rec.pc, rec.ra, static_cast<unsigned>(rec.length),
            static_cast<unsigned long long>(rec.count), rec.term == Term::Ffff ? "ffff" : "nul",
            json_bool(rec.translated));
        char hex[2 * kCapturedBytes + 1];
        psx_bytes_to_hex(rec.bytes, rec.stored, hex);
        entry += hex;
        entry += "\"}";
        if (!list.add(entry))
            break;
    }
    return list.finish();
}

int reply_locked(State &s, const std::string &command, Reply &r)
{
    if (command == "reload") {
        reload_tables_locked(s);
        return whole_reply(r, fmt::sprintf("{\"reloaded\":true,\"entries\":%zu}", s.table.size()));
    }
    if (command == "stats")
        return stats_reply(s, r);
    if (command == "vpatch")
        return vpatch_reply(s, r);
    if (command == "glyph")
        return glyph_reply(s, r);
    return captured_reply(s, r, command == "todo");
}

}  // namespace

}  // namespace xlate

extern "C" int text_xlate_debug_json(const char *command, char *out, int capacity)
{
    using namespace xlate;
    if (!out || capacity < 1)
        return 0;
    out[0] = '\0';
    Reply r{out, static_cast<size_t>(capacity)};
    try {
        State &s = state();
        const std::string name = command ? command : "stats";
        std::lock_guard<std::mutex> lock(s.mtx);
        return reply_locked(s, name, r);
    } catch (...) {
        out[0] = '\0';
        return 0;
    }
}
