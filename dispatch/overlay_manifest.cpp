/* overlay_manifest.cpp: names, manifests and the RAM match check of the
** native overlay cache.
** Owns: nothing that lives past a call; every function reads its inputs and
** guest RAM and answers.
** Leaves to others: the cache scan and lazy index (overlay_cache.cpp), loading
** libraries (overlay_library.cpp).
**
** A manifest is untrusted text written by an external compiler; it is
** rejected whole at the first malformed line, so a library is either fully
** described or left to the interpreter.
*/
#include "dispatch/overlay_manifest.h"

#include "core/checksum.h"
#include "core/game_id.h"
#include "core/hex_digit.h"
#include "core/memory.h"
#include "core/safe_file.h"

#include <algorithm>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns the manifest text that goes with a native library into function records, and tests whether
// guest RAM currently holds the code such a record describes. parse_manifest reads the file,
// read_lines cuts it into lines, and parse_line appends to the array in one ParseState; R lines
// attach to the latest F line, so line order matters. Matching is separate:
// overlay_manifest_matches_ram checks a record's structure, then its CRC over guest RAM, then the
// delay slots of its branches. Addresses are reduced with PHYS_MASK before they index RAM, which
// is only read here.
#define RAM_BYTES 0x200000u
#define PHYS_MASK 0x1FFFFFFFu
#define LINE_MAX_CHARS 128
#define LINE_BUFFER_CHARS 159
#define INITIAL_RECORDS 1024

static const char PROVENANCE_PREFIX[] = "# korvane overlay provenance ";

/* ---- Names ------------------------------------------------------------- */

static int is_hex(char c)
{
    return hex_digit_value(c) >= 0;
}

// Reads exactly eight digits and stops at the first character that is not hex, so a short string
// ends the loop at its terminator. *out is written only on success.
static int hex8(const char *s, uint32_t *out)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        if (!is_hex(s[i]))
            return 0;
        v = (v << 4) | (uint32_t)hex_digit_value(s[i]);
    }
    *out = v;
    return 1;
}

int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *checksum)
{
    if (!name)
        return 0;
    size_t n = strlen(name);
    // Eight digits, an underscore, eight digits and ".so" make 20 characters; a second underscore
    // with eight more digits makes 29. Fixing the length first keeps the indexed reads below
    // inside the string.
    if (n != 20 && n != 29)
        return 0;
    if (strcmp(name + n - 3, ".so") != 0 || name[8] != '_')
        return 0;
    uint32_t r, c, x;
    if (!hex8(name, &r) || !hex8(name + 9, &c))
        return 0;
    // The third field must be well formed, but its value is dropped; callers get only the first
    // two.
    if (n == 29 && (name[17] != '_' || !hex8(name + 18, &x)))
        return 0;
    if (region)
        *region = r;
    if (checksum)
        *checksum = c;
    return 1;
}

int overlay_path_canonicalize(const char *path, char *out, size_t capacity)
{
    if (!path || !*path || !out || capacity <= 1)
        return 0;
    // realpath resolves symbolic links and needs the path to exist, so a missing file gives 0. The
    // buffer it allocates is released below whether or not the result fits.
    char *resolved = realpath(path, nullptr);
    if (!resolved)
        return 0;
    size_t n = strlen(resolved);
    int ok = n + 1 <= capacity;
    if (ok)
        memcpy(out, resolved, n + 1);
    free(resolved);
    return ok;
}

const char *overlay_loader_arch_abi(void)
{
    return OVERLAY_ARCH_TAG;
}

int overlay_tier_folder(char *out, size_t capacity, const char *cache_root, const char *game_id, const char *tier,
                        uint32_t config_hash)
{
    char id[PSX_GAME_ID_PATH_CHARS + 1];
    psx_game_id_path_component(game_id, id);
    int n = snprintf(out, capacity, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", cache_root ? cache_root : "", id, tier,
                     OVERLAY_ARCH_TAG, OVERLAY_CODEGEN_VERSION, OVERLAY_CODEGEN_HASH, config_hash, OVERLAY_FLAVOUR);
    // snprintf returns the length it wanted to write, so a value at or above capacity means the
    // folder name was cut and must not be used.
    return n > 0 && (size_t)n < capacity;
}

/* ---- Structure --------------------------------------------------------- */

static int is_kseg0_ram_word(uint32_t a)
{
    // The mask keeps the top eleven bits and the low two, so only 0x80000000 to 0x801FFFFC in
    // steps of four pass. 0x80010002 leaves 0x80000002 and fails; 0x80200000 keeps its own value
    // and fails.
    return (a & 0xFFE00003u) == 0x80000000u;
}

int man_structurally_valid(const OverlayManifestFunction *fn)
{
    if (!fn || fn->valid != 1 || fn->range_count < 1 || fn->range_count > OVERLAY_MANIFEST_MAX_RANGES)
        return 0;
    if (!is_kseg0_ram_word(fn->entry))
        return 0;
    int entry_inside = 0;
    for (int i = 0; i < fn->range_count; i++) {
        uint32_t s = fn->range_start[i], len = fn->range_length[i];
        if (!is_kseg0_ram_word(s) || (len & 3u) || len < 4)
            return 0;
        // Summed in 64 bits because a huge length would wrap in 32: 0x10000 + 0xFFFFFFFC would
        // come out as 0xFFFC and look small. Past this test the 32-bit sums below cannot overflow.
        if ((uint64_t)(s & PHYS_MASK) + len > RAM_BYTES)
            return 0;
        for (int j = 0; j < i; j++) {
            uint32_t t = fn->range_start[j], tl = fn->range_length[j];
            // Ranges are half-open, so two that merely touch are accepted, while a single shared
            // byte rejects the record.
            if (s < t + tl && t < s + len)
                return 0;
        }
        if (s <= fn->entry && fn->entry <= s + len - 4)
            entry_inside = 1;
    }
    return entry_inside;
}

/* ---- Delay-slot coverage ----------------------------------------------- */

enum { WORD_OTHER, WORD_BRANCH, WORD_FATAL };

// Sorts a MIPS instruction word by its opcode fields. WORD_BRANCH has a delay slot to check, and
// WORD_FATAL refuses the whole set of ranges. For example 0x03E00008 (jr ra) has op 0 and funct 8,
// so it is a branch.
static int classify(uint32_t w)
{
    uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, funct = w & 63u;
    if (op == 0)
        return (funct == 8 || funct == 9) ? WORD_BRANCH : WORD_OTHER;
    // Opcode 1 selects its branch through rt: bltz, bgez, bltzal and bgezal are accepted, and
    // other rt values are fatal.
    if (op == 1)
        return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? WORD_BRANCH : WORD_FATAL;
    if (op >= 2 && op <= 7)
        return WORD_BRANCH;
    if (op >= 16 && op <= 19 && rs == 8)
        return WORD_FATAL;
    if (op >= 20 && op <= 23)
        return WORD_FATAL;
    return WORD_OTHER;
}

/* A word that may not sit in a delay slot. */
static int bad_in_delay_slot(uint32_t w)
{
    uint32_t op = w >> 26, rs = (w >> 21) & 31u;
    if (classify(w) == WORD_BRANCH)
        return 1;
    if (op >= 16 && op <= 19 && rs == 8)
        return 1;
    // Covers the fatal words that classify does not report as branches, such as opcode 1 with an
    // unlisted rt.
    return (op >= 1 && op <= 7) || (op >= 20 && op <= 23);
}

static uint32_t ram_word(const uint8_t *ram, uint32_t phys)
{
    uint32_t v;
    // Copied instead of read through a cast pointer, which avoids alignment and aliasing trouble.
    // The word comes out in host byte order.
    memcpy(&v, ram + phys, 4);
    return v;
}

static int range_usable(uint32_t start, uint32_t length)
{
    uint32_t p = start & PHYS_MASK;
    return !(p & 3u) && p < RAM_BYTES && length >= 4 && (uint64_t)p + length <= RAM_BYTES;
}

// Returns 1 when every branch in the ranges has its delay slot inside one of them and that slot
// holds no control transfer. A slot outside the ranges is not part of the CRC, so it could change
// without the match noticing. Every word is classified, data included, so data that looks like a
// fatal word also refuses the set.
int ranges_delay_slots_hashed(const uint32_t *range_start, const uint32_t *range_length, int range_count)
{
    if (!range_start || !range_length || range_count < 1 || range_count > OVERLAY_MANIFEST_MAX_RANGES)
        return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    // All ranges are bounds-checked before the first RAM read, because the scan below relies on
    // them.
    for (int i = 0; i < range_count; i++)
        if (!range_usable(range_start[i], range_length[i]))
            return 0;
    for (int i = 0; i < range_count; i++) {
        uint32_t p = range_start[i] & PHYS_MASK, end = p + (range_length[i] & ~3u);
        for (uint32_t a = p; a < end; a += 4) {
            int kind = classify(ram_word(ram, a));
            if (kind == WORD_FATAL)
                return 0;
            if (kind != WORD_BRANCH)
                continue;
            uint32_t slot = a + 4;
            // A branch in the last word of RAM would have its slot at 0x200000, past the end, so
            // this must come before the slot is read.
            if (slot > 0x1FFFFCu)
                return 0;
            int covered = 0;
            // The slot may lie in another range. With a branch at 0x10004 closing a range of 8
            // bytes from 0x10000, the slot 0x10008 counts as covered if a second range starts
            // there.
            for (int j = 0; j < range_count && !covered; j++) {
                uint32_t s = range_start[j] & PHYS_MASK;
                covered = slot >= s && slot - s < range_length[j];
            }
            if (!covered || bad_in_delay_slot(ram_word(ram, slot)))
                return 0;
        }
    }
    return 1;
}

uint32_t overlay_manifest_ram_crc(const OverlayManifestFunction *fn)
{
    const uint8_t *ram = memory_get_ram_ptr();
    // One running CRC goes through the ranges in record order, with the final inversion after the
    // last, so the same ranges listed in another order generally give another value.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < fn->range_count; i++) {
        uint32_t p = fn->range_start[i] & PHYS_MASK;
        if (p >= RAM_BYTES || fn->range_length[i] > RAM_BYTES - p)
            return ~fn->crc; /* never equal: such a record cannot match */
        crc = crc32_update(crc, ram + p, fn->range_length[i]);
    }
    return ~crc;
}

int overlay_manifest_matches_ram(const OverlayManifestFunction *fn)
{
    // Structure comes first because the CRC loop uses range_count without checking it. The
    // delay-slot scan then runs only when the CRC agrees.
    if (!man_structurally_valid(fn))
        return 0;
    return overlay_manifest_ram_crc(fn) == fn->crc &&
           ranges_delay_slots_hashed(fn->range_start, fn->range_length, fn->range_count);
}

/* ---- Manifest parser --------------------------------------------------- */

static int is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

/* One hex field of 1..max_digits digits at *p, which then points past it.
** The field must end at a blank or the line end. */
static int take_hex(const char **p, int max_digits, uint64_t *out)
{
    const char *s = *p;
    uint64_t v = 0;
    int n = 0;
    while (is_hex(*s)) {
        // Leading zeros count as digits, so nine digits fail an eight-digit field even when the
        // value is small. A "0x" prefix fails too, since the field would end at the x.
        if (++n > max_digits)
            return 0;
        v = (v << 4) | (uint64_t)hex_digit_value(*s++);
    }
    if (n == 0 || (*s && !is_blank(*s)))
        return 0;
    *out = v;
    *p = s;
    return 1;
}

static int take_blanks(const char **p)
{
    const char *s = *p;
    while (is_blank(*s))
        s++;
    int any = s != *p;
    *p = s;
    return any;
}

/* Parses "<blanks> hex [<blanks> hex] [blanks]" after a record letter. */
static int parse_fields(const char *s, int max1, uint64_t *a, int max2, uint64_t *b)
{
    if (!take_blanks(&s) || !take_hex(&s, max1, a))
        return 0;
    if (b && (!take_blanks(&s) || !take_hex(&s, max2, b)))
        return 0;
    take_blanks(&s);
    // CR counts as a blank, so a line ending in CR LF still reaches its terminator here. Anything
    // else after the last field rejects the line.
    return *s == '\0';
}

// Working state of one parse. fns is a heap array that parse_manifest either hands to its caller
// or frees; the other fields mirror its outputs.
typedef struct ParseState {
    OverlayManifestFunction *fns;
    int count;
    int capacity;
    uint64_t pair_id;
    int has_pair;
    int provenance;
    int header_seen;
} ParseState;

static int grow(ParseState *st)
{
    if (st->count < st->capacity)
        return 1;
    if (st->capacity > INT_MAX / 2)
        return 0;
    int cap = st->capacity ? st->capacity * 2 : INITIAL_RECORDS;
    // The result goes to a separate pointer so that, on failure, st->fns still holds the old block
    // for parse_manifest to free.
    void *p = realloc(st->fns, (size_t)cap * sizeof *st->fns);
    if (!p)
        return 0;
    st->fns = (OverlayManifestFunction *)p;
    st->capacity = cap;
    return 1;
}

static void note_header(ParseState *st, const char *line)
{
    const char *rest = line + sizeof PROVENANCE_PREFIX - 1;
    size_t n = strlen(rest);
    while (n > 0 && rest[n - 1] == '\r')
        n--; /* a CR before the LF is not part of the text */
    int value = OVERLAY_PROVENANCE_BAD;
    if (n == 9 && memcmp(rest, "hosted-v1", 9) == 0)
        value = OVERLAY_PROVENANCE_HOSTED;
    else if (n == 9 && memcmp(rest, "orphan-v1", 9) == 0)
        value = OVERLAY_PROVENANCE_ORPHAN;
    // A second header makes the provenance bad even if both agree. A bad header does not reject
    // the manifest by itself.
    st->provenance = st->header_seen ? OVERLAY_PROVENANCE_BAD : value;
    st->header_seen = 1;
}

/* One line without its LF: 1 accepted (or ignored), 0 rejects the manifest. */
static int parse_line(ParseState *st, const char *line)
{
    if (strncmp(line, PROVENANCE_PREFIX, sizeof PROVENANCE_PREFIX - 1) == 0) {
        note_header(st, line);
        return 1;
    }
    const char *s = line;
    while (is_blank(*s))
        s++;
    char letter = *s;
    // A record letter must stand alone: "Foo" is ignored as text, whereas a bare "F" counts as a
    // record and is rejected for its missing fields.
    if ((letter != 'F' && letter != 'P' && letter != 'R') || (s[1] && !is_blank(s[1])))
        return 1; /* comments, headers, blank lines */
    s++;
    uint64_t a = 0, b = 0;
    if (letter == 'P') {
        if (!parse_fields(s, 16, &a, 0, nullptr) || st->has_pair)
            return 0;
        st->pair_id = a;
        st->has_pair = 1;
        return 1;
    }
    if (!parse_fields(s, 8, &a, 8, &b))
        return 0;
    if (letter == 'F') {
        if (!grow(st))
            return 0;
        // This pointer holds only until the next grow, which may move the array, so later R lines
        // find the record again by index.
        OverlayManifestFunction *fn = &st->fns[st->count++];
        memset(fn, 0, sizeof *fn);
        // Any segment form of the entry becomes KSEG0: 00010000, 80010000 and A0010000 are all
        // stored as 0x80010000. Range starts are stored as written.
        fn->entry = ((uint32_t)a & PHYS_MASK) | 0x80000000u;
        fn->crc = (uint32_t)b;
        fn->valid = 1;
        return 1;
    }
    // A zero length rejects the manifest even when no function precedes the range.
    if (b == 0)
        return 0;
    if (st->count == 0)
        return 1; /* a range before any function belongs to nothing */
    OverlayManifestFunction *fn = &st->fns[st->count - 1];
    if (fn->range_count >= OVERLAY_MANIFEST_MAX_RANGES)
        return 0;
    fn->range_start[fn->range_count] = (uint32_t)a;
    fn->range_length[fn->range_count] = (uint32_t)b;
    fn->range_count++;
    return 1;
}

/* Rules applied to every record once the file is read. */
static int records_acceptable(const OverlayManifestFunction *fns, int count)
{
    for (int i = 0; i < count; i++) {
        const OverlayManifestFunction *fn = &fns[i];
        if (fn->range_count < 1)
            return 0;
        uint32_t entry = fn->entry & PHYS_MASK;
        int entry_inside = 0;
        for (int r = 0; r < fn->range_count; r++) {
            uint32_t s = fn->range_start[r] & PHYS_MASK;
            if (s >= RAM_BYTES || fn->range_length[r] > RAM_BYTES - s)
                return 0;
            if (entry >= s && entry - s < fn->range_length[r])
                entry_inside = 1;
        }
        if (!entry_inside)
            return 0;
    }
    uint32_t *entries = (uint32_t *)malloc((size_t)count * sizeof *entries);
    if (!entries)
        return 0;
    for (int i = 0; i < count; i++)
        entries[i] = fns[i].entry & PHYS_MASK;
    std::sort(entries, entries + count);
    // After sorting, equal entries sit side by side, so one pass finds two records for the same
    // physical entry, which reject the manifest.
    int unique = std::adjacent_find(entries, entries + count) == entries + count;
    free(entries);
    return unique;
}

/* Splits the file's text into lines for st; 0 rejects. A bad byte or a line
** past its limit rejects at once, without reading on to its end. */
static int read_lines(const uint8_t *text, size_t length_bytes, ParseState *st)
{
    char line[LINE_BUFFER_CHARS + 1];
    size_t at = 0;
    while (at < length_bytes) {
        int len = 0, before_cr = -1;
        for (; at < length_bytes && text[at] != '\n'; at++) {
            uint8_t c = text[at];
            // A zero byte would end the string early for parse_line and hide the rest of the line.
            if (c == 0 || c >= 0x80)
                return 0;
            // Noted before the length test, so 128 characters followed by CR LF pass: the CR
            // arrives at len 128 with before_cr already set.
            if (c == '\r' && before_cr < 0)
                before_cr = len;
            /* More than 128 characters before the first CR, or more than the
            ** buffer holds at all. */
            if ((before_cr < 0 && len >= LINE_MAX_CHARS) || len >= LINE_BUFFER_CHARS)
                return 0;
            line[len++] = (char)c;
        }
        line[len] = '\0';
        if (!parse_line(st, line))
            return 0;
        at++; /* past the LF, or past the end */
    }
    return 1;
}

// Returns a malloc'd array that the caller must free, or nullptr with the requested outputs at
// zero. Read errors, lack of memory and bad text all look the same to the caller.
OverlayManifestFunction *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair_id,
                                        int *provenance)
{
    if (count)
        *count = 0;
    if (pair_id)
        *pair_id = 0;
    if (has_pair_id)
        *has_pair_id = 0;
    if (provenance)
        *provenance = 0;
    if (!path)
        return nullptr;
    uint8_t *text = nullptr;
    size_t length_bytes = 0;
    if (safe_file_read_all(path, OVERLAY_MANIFEST_MAX_BYTES, SAFE_FILE_NO_FOLLOW, &text, &length_bytes, nullptr, 0) !=
        0)
        return nullptr;
    ParseState st;
    memset(&st, 0, sizeof st);
    int ok = grow(&st) && read_lines(text, length_bytes, &st);
    // The records hold values and no pointers into the text, so it can go before they are checked.
    free(text);
    // The count test guards the index of the last record, and so a file without functions is
    // rejected.
    ok = ok && st.count > 0 && man_structurally_valid(&st.fns[st.count - 1]) &&
         records_acceptable(st.fns, st.count);
    if (!ok) {
        free(st.fns);
        return nullptr;
    }
    if (count)
        *count = st.count;
    if (pair_id)
        *pair_id = st.pair_id;
    if (has_pair_id)
        *has_pair_id = st.has_pair;
    if (provenance)
        *provenance = st.provenance;
    return st.fns;
}

// "a/b.so" becomes "a/b.ranges", and a name without ".so" is copied unchanged. The longer ending
// means a library path of n characters needs a capacity of n + 5. If it does not fit, out is left
// as an empty string.
int overlay_manifest_path_of(const char *library, char *out, size_t capacity)
{
    if (!library || !out || capacity == 0)
        return 0;
    size_t n = strlen(library);
    int written = n >= 3 && strcmp(library + n - 3, ".so") == 0
                      ? snprintf(out, capacity, "%.*s.ranges", (int)(n - 3), library)
                      : snprintf(out, capacity, "%s", library);
    if (written < 0 || (size_t)written >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
