/* text_xlate_internal.h: what the files of the text translation module share:
** the records the tables load into, the module state, the Shift-JIS helpers
** and the passes. Outside enhance/ only enhance/text_xlate.h is used.
**
** Threads: the dispatch hook and the VRAM hook run on the emulation thread;
** the diagnostics query may run on another. Invariants:
**  (1) every table, list and the capture inventory is read or changed only
**      with State::mtx held;
**  (2) g_apply_armed is stored true only after a load completed, with release
**      order, so a reader that sees it true sees whole tables;
**  (3) the pending counters and vram_patch_count are hints read without the
**      mutex; the passes re-read the lists under it.
*/
#ifndef KORVANE_ENHANCE_TEXT_XLATE_INTERNAL_H
#define KORVANE_ENHANCE_TEXT_XLATE_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xlate {

/* How a guest text record ends. */
enum class Term : uint32_t {
    None = 0, /* no terminator */
    Nul = 1,  /* one 0x00 byte */
    Ffff = 2, /* two 0xFF bytes */
};

/* One text replacement, matched by the guest record's bytes. */
struct TableEntry {
    std::string source; /* the record's bytes without its terminator */
    std::string text;   /* UTF-8 */
    Term term = Term::Nul;
};

struct GlyphLabel {
    uint32_t address = 0;
    uint32_t width_bytes = 0;
    std::vector<uint8_t> source;
    std::string text;
    bool patched = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0; /* VRAM halfwords */
    std::vector<uint16_t> expected;     /* w * h, row by row */
    std::vector<uint16_t> replacement;  /* w * h, row by row */
    uint64_t applied = 0;
};

struct MsgInplace {
    uint32_t address = 0;
    std::vector<uint8_t> source;
    std::string text;
    Term term = Term::Nul;
    bool patched = false;
};

struct NulSep {
    uint32_t address = 0;
    bool done = false;
};

inline constexpr uint32_t kCapturedBytes = 96;
inline constexpr size_t kInventoryCapacity = 60000;

/* One captured guest text record. */
struct CapRec {
    uint8_t bytes[kCapturedBytes];
    uint8_t stored;     /* valid bytes, min(length, 96) */
    uint16_t length;    /* whole record, terminator excluded */
    uint32_t address;   /* last seen */
    uint32_t pc;        /* last seen */
    uint32_t ra;        /* last seen */
    uint32_t frame;     /* presented frame when first captured */
    uint64_t count;
    Term term;
    bool translated;    /* the table holds the record */
};

/* Text table: several sources may share a key; each keeps its own entry. */
using TextTable = std::unordered_multimap<uint64_t, TableEntry>;

struct State {
    std::mutex mtx;
    std::string lang = "en";
    std::filesystem::path dir; /* <data dir>/translations; empty: none */
    TextTable table;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgInplace> msg_inplace;
    std::vector<NulSep> msg_seps;
    std::unordered_map<uint64_t, CapRec> inventory;
};

State &state();

/* Hot flags and counters, constant-initialised so the hook may read them at
** any time. */
extern std::atomic<bool> g_apply_armed;
extern std::atomic<bool> g_capture_on;
extern std::atomic<uint64_t> g_calls; /* hook calls that did work */
extern std::atomic<uint64_t> g_hits;  /* replacements written */
extern std::atomic<int> g_glyph_pending;
extern std::atomic<int> g_msg_inplace_pending;
extern std::atomic<int> g_msg_sep_pending;
extern std::atomic<int> g_vram_patch_count;

/* ---- tables (text_xlate_tables.cpp) -------------------------------------- */

/* FNV-1a over the bytes with the table's own offset basis. */
uint64_t text_key(const uint8_t *bytes, size_t length);
/* Hex pairs, either case, no separators; empty for any invalid pair. */
std::vector<uint8_t> hex_to_bytes(std::string_view hex);
/* hex_to_bytes read as little-endian halfwords; empty for an odd count. */
std::vector<uint16_t> hex_to_halfwords(std::string_view hex);
/* The entry whose source is exactly these bytes, or null. */
const TableEntry *table_find(const TextTable &table, uint64_t key, const uint8_t *bytes, size_t length);
/* Does the table translate this captured record? */
bool table_translates(const TextTable &table, uint64_t key, const CapRec &rec);
/* Replaces every table and list from the folder; mtx held. Leaves replacement
** disarmed when it throws. */
void load_tables_locked(State &s);
/* Empties every table and list and disarms replacement; mtx held. */
void clear_tables_locked(State &s) noexcept;
/* load_tables_locked; a load that fails part-way (no memory) leaves the
** tables empty and nothing armed. */
void reload_tables_locked(State &s) noexcept;

/* ---- Shift-JIS (text_xlate_sjis.cpp) ------------------------------------- */

/* A guest address of RAM or its mirrors (physical below 8 MiB). */
inline bool in_range(uint32_t address)
{
    return (address & 0x1F800000u) == 0;
}
/* The RAM byte of an address; 0 out of range. */
inline uint8_t ram_byte(const uint8_t *ram, uint32_t address)
{
    return in_range(address) ? ram[address & 0x1FFFFFu] : 0;
}

inline bool is_lead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool is_trail(uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

inline constexpr uint32_t kRecordBytes = 512;
inline constexpr uint16_t kFullWidthSpace = 0x8140;

bool sj_first_byte_textish(uint8_t b);
/* Reads the record at address into out (512 bytes); true when accepted, with
** its length (terminator excluded) and how it ended. */
bool sj_read_record(const uint8_t *ram, uint32_t address, uint8_t *out, uint32_t *length, Term *term);
bool sj_capture_worthy(const uint8_t *bytes, uint32_t length);
/* Next character of UTF-8 text at *pos (advanced); a broken sequence gives
** U+3000, which maps to the full-width space. */
uint32_t utf8_next(std::string_view text, size_t *pos);
/* The code a character becomes: a two-byte Shift-JIS code, or one of the
** single control bytes 0x0A, 0x0C, 0x0D. */
uint16_t sj_char_code(uint32_t code_point);
/* UTF-8 text to Shift-JIS bytes appended to out (lead byte first unless
** PSX_XLATE_LE is on). */
void sj_transcode(std::string_view utf8, std::vector<uint8_t> &out);

/* ---- dispatch (text_xlate_dispatch.cpp) --------------------------------- */

/* Forgets the recent scratch areas. */
void forget_scratch_ring();

/* ---- patches (text_xlate_patches.cpp) ------------------------------------ */

/* The fixed-address pass, acting when calls_before is a multiple of 512. */
void fixed_address_pass(uint8_t *ram, uint64_t calls_before);
/* Applies the VRAM patches inside the rectangle (all of them with
** all_patches); mtx held. Returns how many were written. */
int vram_patches_apply_locked(State &s, int x, int y, int w, int h, bool all_patches);

/* ---- environment switches ------------------------------------------------ */

/* True when the variable is set and starts with '1', read once. */
bool switch_little_endian();
bool switch_allow_nul();
void forget_switches();

}  // namespace xlate

#endif
