/* text_xlate_tables.cpp: the translation tables and their loader.
** Owns: the module state, the text key, the hex fields, the loader with its
** summary line, and the start-up entry points text_xlate_init and
** text_xlate_set_language.
** Leaves to others: using the tables at dispatch (text_xlate_dispatch.cpp),
** the fixed-address and VRAM patches (text_xlate_patches.cpp), the
** diagnostics (text_xlate_debug.cpp).
**
** Table files are the regular files (links followed) named "*.toml" directly
** in the folder, read in byte order of their names, so where two files give
** one source the later name's text stands. A file that cannot be read or
** parsed is skipped, as is every malformed element; a key with a value of
** another type takes its default. An integer outside its range (an address
** past 32 bits, a rectangle corner or size outside VRAM) makes its element
** malformed.
*/
#include "enhance/text_xlate.h"
#include "enhance/text_xlate_internal.h"

#include "config/atomic_file.h"
#include "config/toml_text.h"
#include "core/hex_digit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

#include <toml.hpp>

namespace fs = std::filesystem;

namespace xlate {

// These flags let the hooks decide without the mutex whether there is work. With the counts at 0
// and the flag false, text_xlate_vram_upload returns 0 and fixed_address_pass skips all three
// kinds of patch until a load has stored real values.
std::atomic<bool> g_apply_armed{false};
std::atomic<bool> g_capture_on{false};
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
std::atomic<int> g_glyph_pending{0};
std::atomic<int> g_msg_inplace_pending{0};
std::atomic<int> g_msg_sep_pending{0};
std::atomic<int> g_vram_patch_count{0};

// Built on the first call, which C++ makes safe between threads. Building it can throw, so the
// entry points below call it inside their try blocks.
State &state()
{
    static State s;
    return s;
}

// Keys are never read from the table files. They are computed from the source bytes at load, so
// basis and multiplier may only change together with whatever computes the inventory's keys, which
// are looked up in the same table.
uint64_t text_key(const uint8_t *bytes, size_t length)
{
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 0; i < length; i++)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

std::vector<uint8_t> hex_to_bytes(std::string_view hex)
{
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    // Only whole pairs are read, so "414" gives the single byte 0x41. One bad digit discards
    // everything, because a shortened source would match the wrong guest bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit_value(hex[i]), lo = hex_digit_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view hex)
{
    const std::vector<uint8_t> bytes = hex_to_bytes(hex);
    // An empty result also covers bad digits. The VRAM loader compares the size with w * h, which
    // is at least 1, so an empty list is refused there.
    if (bytes.empty() || bytes.size() % 2 != 0)
        return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    // The low byte comes first: "4081" gives the bytes 0x40, 0x81 and so the halfword 0x8140.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// Equal keys do not prove equal text, so the bytes are compared as well. The pointer leads into
// the table and dies with the next clear or reload, so the caller must keep mtx held while using
// it.
const TableEntry *table_find(const TextTable &table, uint64_t key, const uint8_t *bytes, size_t length)
{
    const std::string_view wanted(reinterpret_cast<const char *>(bytes), length);
    const auto [first, last] = table.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.source == wanted)
            return &it->second;
    return nullptr;
}

bool table_translates(const TextTable &table, uint64_t key, const CapRec &rec)
{
    // A record longer than its stored bytes is matched by key, length and
    // the stored beginning.
    const std::string_view head(reinterpret_cast<const char *>(rec.bytes), rec.stored);
    const auto [first, last] = table.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const std::string &src = it->second.source;
        // For a 200-byte record with 96 bytes stored, the source must be 200 bytes long and agree
        // in its first 96. The rest is vouched for by the key alone.
        if (src.size() == rec.length && std::string_view(src).substr(0, rec.stored) == head)
            return true;
    }
    return false;
}

namespace {

// Far above any real table; a larger file is skipped unread.
constexpr uint64_t kTableFileMaxBytes = 16ull << 20;

// The value must be a table, since as_table throws otherwise; parse_table_file checks the root and
// each_element the elements. The pointer is valid only while the parsed file lives.
const toml::value *member(const toml::value &table, const std::string &key)
{
    const toml::table &t = table.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

std::string string_or(const toml::value &table, const std::string &key, const char *fallback)
{
    const toml::value *v = member(table, key);
    return v && v->is_string() ? v->as_string().str : std::string(fallback);
}

int64_t integer_or(const toml::value &table, const std::string &key, int64_t fallback)
{
    const toml::value *v = member(table, key);
    return v && v->is_integer() ? v->as_integer() : fallback;
}

// The integer under `key` (or `fallback`) when it lies in lo..hi, else
// nothing: the file's values reach no arithmetic and no narrowing unchecked.
std::optional<int64_t> integer_within(const toml::value &table, const std::string &key, int64_t fallback,
                                      int64_t lo, int64_t hi)
{
    // The fallback passes the same range check, so a caller makes a key compulsory by giving a
    // fallback outside lo..hi, as the VRAM loader does with x = -1 and a lower bound of 0.
    const int64_t v = integer_or(table, key, fallback);
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

constexpr int64_t kGuestAddressMax = INT64_C(0xFFFFFFFF);

// The value under `key` when the element has it (even empty), else under
// `fallback_key`.
std::string text_or_fallback(const toml::value &element, const std::string &key, const std::string &fallback_key)
{
    // With language "fr", an element without "fr" gives its "en" text, but one with fr = "" gives
    // an empty string, which the loaders treat as nothing to load. That lets a language leave an
    // element untranslated.
    if (member(element, key))
        return string_or(element, key, "");
    return string_or(element, fallback_key, "");
}

Term term_named(const std::string &name)
{
    if (name == "ffff" || name == "FFFF")
        return Term::Ffff;
    if (name == "none")
        return Term::None;
    // Any other spelling, including a mixed-case "Ffff", ends up here.
    return Term::Nul;
}

// Calls f for every table of the top-level array `name`; other elements are
// skipped like malformed ones.
template <typename F>
void each_element(const toml::value &root, const char *name, F f)
{
    // A return inside f ends only that element's turn, which is how the loaders below drop one bad
    // element and carry on with the next.
    const toml::value *array = member(root, name);
    if (!array || !array->is_array())
        return;
    for (const toml::value &element : array->as_array())
        if (element.is_table())
            f(element);
}

// Used only for the summary line; arming looks at the lists themselves. entries counts accepted
// elements, so a source given twice counts twice although the table keeps one entry.
struct LoadCounts {
    size_t entries = 0, glyph_labels = 0, vram_patches = 0, msg_inplace = 0, files = 0;
};

// Keeps at most one entry per source by overwriting text and terminator in place, so table_find
// never has to choose between two. A different source with the same key gets an entry of its own.
void table_put(TextTable &table, const std::vector<uint8_t> &source, std::string text, Term term)
{
    const uint64_t key = text_key(source.data(), source.size());
    const std::string bytes(source.begin(), source.end());
    const auto [first, last] = table.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.source == bytes) {
            it->second.text = std::move(text);
            it->second.term = term;
            return;
        }
    }
    table.emplace(key, TableEntry{bytes, std::move(text), term});
}

void load_entries(State &s, const toml::value &root, LoadCounts &n)
{
    each_element(root, "entry", [&](const toml::value &e) {
        std::vector<uint8_t> source = hex_to_bytes(string_or(e, "src_hex", ""));
        std::string text = text_or_fallback(e, s.lang, "en");
        if (source.empty() || text.empty())
            return;
        // A missing ram_addr becomes 0, meaning the text has no fixed address. A value outside 32
        // bits drops the whole element, its table entry included.
        const std::optional<int64_t> at = integer_within(e, "ram_addr", 0, 0, kGuestAddressMax);
        if (!at)
            return;
        const Term term = term_named(string_or(e, "term", "nul"));
        const uint32_t ram_addr = static_cast<uint32_t>(*at);
        if (ram_addr != 0) {
            // Source and text are copied here because table_put below still needs them. Such an
            // element is served both ways: by patch_messages at its address and by the table
            // wherever the record turns up.
            s.msg_inplace.push_back(MsgInplace{ram_addr, source, text, term, false});
            n.msg_inplace++;
        }
        table_put(s.table, source, std::move(text), term);
        n.entries++;
    });
}

void load_glyph_labels(State &s, const toml::value &root, LoadCounts &n)
{
    each_element(root, "glyph_label", [&](const toml::value &e) {
        if (!member(e, "addr") || !member(e, "src_hex"))
            return;
        // The fallback 0 lies below the lower bound 1, so an address of another type is refused
        // just like an explicit 0.
        const std::optional<int64_t> address = integer_within(e, "addr", 0, 1, kGuestAddressMax);
        std::vector<uint8_t> source = hex_to_bytes(string_or(e, "src_hex", ""));
        std::string text = text_or_fallback(e, s.lang, "en");
        if (!address || source.empty() || text.empty())
            return;
        const int64_t bytes = static_cast<int64_t>(source.size());
        // The width defaults to the source length and may not be smaller: an 8-byte source with
        // width 6 is dropped, while width 12 lets label_bytes fill 12 bytes. patch_glyph_labels
        // would leave a narrower label pending for good.
        const std::optional<int64_t> width = integer_within(e, "width", bytes, bytes, INT64_C(0xFFFFFFFF));
        if (!width)
            return;
        s.glyph_labels.push_back(GlyphLabel{static_cast<uint32_t>(*address), static_cast<uint32_t>(*width),
                                            std::move(source), std::move(text), false});
        n.glyph_labels++;
    });
}

void load_vram_patches(State &s, const toml::value &root, LoadCounts &n)
{
    each_element(root, "vram_patch", [&](const toml::value &e) {
        if (!member(e, "src_hex"))
            return;
        // The fallbacks -1 and 0 fall outside their ranges, so all four numbers must be present.
        const std::optional<int64_t> x = integer_within(e, "x", -1, 0, 1023), y = integer_within(e, "y", -1, 0, 511);
        const std::optional<int64_t> w = integer_within(e, "w", 0, 1, 1024), h = integer_within(e, "h", 0, 1, 512);
        // The sums keep the rectangle inside VRAM: x = 1000 with w = 24 ends at 1024 and passes, w
        // = 25 does not. The optionals are tested first, as they are dereferenced here.
        if (!x || !y || !w || !h || *x + *w > 1024 || *y + *h > 512)
            return;
        std::vector<uint16_t> expected = hex_to_halfwords(string_or(e, "src_hex", ""));
        std::vector<uint16_t> replacement = hex_to_halfwords(text_or_fallback(e, s.lang + "_hex", "en_hex"));
        const size_t count = static_cast<size_t>(*w * *h);
        // vram_holds and the write loop index both lists up to w * h without a bounds check, so
        // this comparison is what keeps them inside. The product is at most 1024 * 512 = 524288.
        if (expected.size() != count || replacement.size() != count)
            return;
        s.vram_patches.push_back(VramPatch{static_cast<int32_t>(*x), static_cast<int32_t>(*y),
                                           static_cast<int32_t>(*w), static_cast<int32_t>(*h), std::move(expected),
                                           std::move(replacement), 0});
        n.vram_patches++;
    });
}

void load_msg_seps(State &s, const toml::value &root)
{
    each_element(root, "msg_sep", [&](const toml::value &e) {
        const std::optional<int64_t> address = integer_within(e, "addr", 0, 1, kGuestAddressMax);
        if (address)
            s.msg_seps.push_back(NulSep{static_cast<uint32_t>(*address), false});
    });
}

// The table files of the folder in byte order of their names; a folder that
// cannot be listed gives none.
std::vector<fs::path> table_files(const fs::path &dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms end the walk on a failure instead of throwing; files found before it
    // are kept.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &path = it->path();
        // A separate error code, so that one entry whose kind cannot be read is passed over
        // without ending the walk.
        std::error_code kind_error;
        if (path.extension() == ".toml" && it->is_regular_file(kind_error))
            files.push_back(path);
    }
    // Directory order is unspecified, and table_put lets the last text win, so without the sort
    // the result could differ between machines.
    std::sort(files.begin(), files.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// The parsed file, or nothing when it cannot be read or is not TOML.
std::optional<toml::value> parse_table_file(const fs::path &path)
{
    bool unreadable = false;
    const std::optional<std::string> text = KorvaneV4::read_whole_file(path, unreadable, kTableFileMaxBytes);
    if (!text)
        return std::nullopt;
    try {
        toml::value root = KorvaneV4::parse_toml_text(*text, path.string());
        // The loaders call member on the root, which would throw for anything but a table.
        if (!root.is_table())
            return std::nullopt;
        return root;
    } catch (const std::bad_alloc &) {
        // bad_alloc is itself a std::exception, so it must be caught first. Passing it on makes
        // the whole load fail and the tables end up empty, rather than silently lacking one file.
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Compared exactly, in lower case. Entries are still loaded for these languages, but nothing is
// applied.
bool language_disarms(const std::string &lang)
{
    return lang.empty() || lang == "jp" || lang == "off";
}

}  // namespace

void clear_tables_locked(State &s) noexcept
{
    // Disarming comes first. A hook that had already seen the flag set waits for mtx and then
    // finds empty lists.
    g_apply_armed.store(false, std::memory_order_release);
    s.table.clear();
    s.glyph_labels.clear();
    s.vram_patches.clear();
    s.msg_inplace.clear();
    s.msg_seps.clear();
    g_glyph_pending.store(0, std::memory_order_relaxed);
    g_msg_inplace_pending.store(0, std::memory_order_relaxed);
    g_msg_sep_pending.store(0, std::memory_order_relaxed);
    g_vram_patch_count.store(0, std::memory_order_relaxed);
}

void load_tables_locked(State &s)
{
    clear_tables_locked(s);
    // The captured records outlive a reload, so their marks are reset here, before the early
    // returns below that leave no table.
    for (auto &[key, rec] : s.inventory)
        rec.translated = false;
    if (s.dir.empty())
        return;
    const bool disarmed = language_disarms(s.lang);
    std::error_code ec;
    if (!fs::exists(s.dir, ec))
        return;

    LoadCounts n;
    for (const fs::path &file : table_files(s.dir)) {
        const std::optional<toml::value> root = parse_table_file(file);
        if (!root)
            continue;
        n.files++;
        load_entries(s, *root, n);
        // Entries are loaded even when disarmed, so that the inventory can still show which
        // records have a translation.
        if (disarmed)
            continue;
        load_glyph_labels(s, *root, n);
        load_vram_patches(s, *root, n);
        load_msg_seps(s, *root);
    }

    // Each count starts at the full list length, and the patch passes store what is left after
    // every run. All are stored before the flag's release below, so a reader that acquires the
    // flag as true sees them too.
    g_glyph_pending.store(static_cast<int>(s.glyph_labels.size()), std::memory_order_relaxed);
    g_vram_patch_count.store(static_cast<int>(s.vram_patches.size()), std::memory_order_relaxed);
    g_msg_inplace_pending.store(static_cast<int>(s.msg_inplace.size()), std::memory_order_relaxed);
    g_msg_sep_pending.store(static_cast<int>(s.msg_seps.size()), std::memory_order_relaxed);
    const bool armed = !disarmed && (!s.table.empty() || !s.glyph_labels.empty() || !s.vram_patches.empty() ||
                                     !s.msg_inplace.empty() || !s.msg_seps.empty());
    g_apply_armed.store(armed, std::memory_order_release);
    // Needs the finished table. The inventory is keyed by text_key as well, so its key serves
    // directly for the lookup.
    for (auto &[key, rec] : s.inventory)
        rec.translated = table_translates(s.table, key, rec);

    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 n.entries, n.glyph_labels, n.vram_patches, n.msg_inplace, n.files, s.dir.c_str(), s.lang.c_str(),
                 armed ? "on" : "off");
}

void reload_tables_locked(State &s) noexcept
{
    try {
        load_tables_locked(s);
    } catch (...) {
        // Drops whatever was loaded before the failure, so no half-filled table is ever used. The
        // language and folder in the state stay as they were.
        clear_tables_locked(s);
    }
}

/* Environment switches, each read once; -1 until read. */
static std::atomic<int> s_little_endian{-1};
static std::atomic<int> s_allow_nul{-1};

// Two threads may both find -1 and read the variable, but they store the same answer, so relaxed
// order is enough. "1" and "10" switch on; "true" does not.
static bool switch_once(std::atomic<int> &cached, const char *name)
{
    int v = cached.load(std::memory_order_relaxed);
    if (v < 0) {
        const char *text = std::getenv(name);
        v = text && text[0] == '1' ? 1 : 0;
        cached.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

bool switch_little_endian()
{
    return switch_once(s_little_endian, "PSX_XLATE_LE");
}

bool switch_allow_nul()
{
    return switch_once(s_allow_nul, "PSX_XLATE_ALLOW_NUL");
}

void forget_switches()
{
    s_little_endian.store(-1, std::memory_order_relaxed);
    s_allow_nul.store(-1, std::memory_order_relaxed);
}

}  // namespace xlate

using namespace xlate;

namespace {

// The language asked for: PSX_LANG when set and not empty, else the argument.
std::string chosen_language(const char *argument)
{
    const char *env = std::getenv("PSX_LANG");
    // The variable also outranks text_xlate_set_language: while it is set, the language chosen
    // there stays the same and no reload follows.
    if (env && env[0])
        return env;
    return argument ? argument : "";
}

}  // namespace

extern "C" void text_xlate_init(const char *data_dir, const char *language)
{
    try {
        State &s = state();
        const std::string lang = chosen_language(language);
        const char *capture = std::getenv("PSX_XLATE_CAPTURE");
        // Any other value, or none, leaves capture as it was.
        if (capture && capture[0] == '0')
            g_capture_on.store(false);
        else if (capture && capture[0] == '1')
            g_capture_on.store(true);
        std::lock_guard<std::mutex> lock(s.mtx);
        // An empty choice keeps the current language here, "en" at first. In
        // text_xlate_set_language it is stored and switches replacement off.
        if (!lang.empty())
            s.lang = lang;
        // Without a data folder the earlier one is kept, so a repeated call reloads from the same
        // place.
        if (data_dir && data_dir[0])
            s.dir = fs::path(data_dir) / "translations";
        reload_tables_locked(s);
    } catch (...) {
        g_apply_armed.store(false);
    }
}

extern "C" void text_xlate_set_language(const char *language)
{
    try {
        State &s = state();
        const std::string lang = chosen_language(language);
        std::lock_guard<std::mutex> lock(s.mtx);
        // Beyond saving the file reads, this keeps the patched and done marks, which a reload
        // would reset.
        if (lang == s.lang)
            return;
        s.lang = lang;
        // The reloaded records start unpatched and wait for their source bytes. Text already
        // replaced in RAM therefore stays in the old language until the game writes the original
        // there again.
        reload_tables_locked(s);
    } catch (...) {
        g_apply_armed.store(false);
    }
}

extern "C" void text_xlate_reset(void)
{
    try {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mtx);
        clear_tables_locked(s);
        // clear_tables_locked leaves the inventory alone because reloads need it, so a reset
        // empties it separately.
        s.inventory.clear();
        s.lang = "en";
        s.dir.clear();
    } catch (...) {
        g_apply_armed.store(false);
    }
    // These steps stand outside the try block, so they run even if locking failed, and after the
    // mutex has been released.
    g_capture_on.store(false);
    g_calls.store(0);
    g_hits.store(0);
    forget_switches();
    forget_scratch_ring();
}
