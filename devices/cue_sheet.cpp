/* cue_sheet.cpp: the forgiving cue sheet parser.
** Owns: reading FILE, TRACK and INDEX lines into a CueSheet, resolving FILE
** names against the sheet's folder, and the extension test for image paths.
** Leaves to others: sector geometry and disc LBAs (iso_reader.cpp), the
** choice of what to mount and every user-facing message (disc_path.cpp).
**
** Every byte is untrusted. The parser never rejects a sheet for its content
** and never reads past a line; numbers are scanned by hand so an absurd value
** makes its line unrecognised instead of overflowing.
**
** Line recognition, on an ASCII upper-cased copy of the line:
**   FILE   first keyword of the line (CDTEXTFILE and titles holding "FILE"
**          are ordinary lines); ends the current track whatever follows
**   TRACK  " TRACK %d %31s"       sets the current track and its audio flag
**   INDEX  " INDEX %d %d:%d:%d"   00 is remembered, 01 appends the track
*/
#include "devices/cue_sheet.h"

#include "core/safe_file.h"
#include "devices/disc_file_internal.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace KorvaneV4 {

namespace {

bool is_blank(char c)
{
    /* isspace() of the C locale, without its locale dependence. */
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_copy(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upper_ascii(c);
    return out;
}

/* A cursor over one upper-cased line with the few scanf conversions the
** TRACK and INDEX patterns use. */
struct Scan {
    std::string_view s;
    std::size_t pos = 0;

    void skip_blanks()
    {
        while (pos < s.size() && is_blank(s[pos]))
            pos++;
    }
    bool literal(std::string_view word)
    {
        if (s.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }
    /* %d: optional blanks, optional sign, at least one digit. A value outside
    ** 32 bits fails the match rather than wrapping. */
    bool integer(int32_t& out)
    {
        skip_blanks();
        bool negative = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
            negative = s[pos++] == '-';
        std::size_t start = pos;
        int64_t value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            value = value * 10 + (s[pos++] - '0');
            if (value > static_cast<int64_t>(INT32_MAX) + 1)
                return false;
        }
        if (pos == start)
            return false;
        value = negative ? -value : value;
        if (value > INT32_MAX || value < INT32_MIN)
            return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    /* %31s: optional blanks, then 1 to 31 non-blank bytes (a longer word
    ** still matches with its first 31 bytes). */
    bool word31(std::string& out)
    {
        skip_blanks();
        std::size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos]))
            pos++;
        if (pos == start)
            return false;
        out.assign(s.substr(start, std::min<std::size_t>(pos - start, 31)));
        return true;
    }
};

/* First blank-delimited word of s at or after from; npos when none. */
std::size_t find_word(std::string_view s, std::size_t from, std::size_t& length)
{
    std::size_t start = from;
    while (start < s.size() && is_blank(s[start]))
        start++;
    if (start >= s.size())
        return std::string_view::npos;
    std::size_t end = start;
    while (end < s.size() && !is_blank(s[end]))
        end++;
    length = end - start;
    return start;
}

/* Position just after a leading FILE keyword, or npos. The keyword may be
** followed by a blank, a quote or the end of the line. */
std::size_t file_keyword_end(const std::string& upper)
{
    std::size_t p = 0;
    while (p < upper.size() && is_blank(upper[p]))
        p++;
    if (upper.compare(p, 4, "FILE") != 0)
        return std::string::npos;
    p += 4;
    if (p < upper.size() && !is_blank(upper[p]) && upper[p] != '"')
        return std::string::npos;
    return p;
}

struct FileLine {
    std::string name;
    std::string type;
};

std::optional<FileLine> parse_file_line(const std::string& line, std::size_t p)
{
    FileLine out;
    std::size_t rest;
    std::size_t open_quote = line.find('"', p);
    if (open_quote != std::string::npos) {
        std::size_t close_quote = line.find('"', open_quote + 1);
        if (close_quote == std::string::npos || close_quote == open_quote + 1)
            return std::nullopt;
        out.name = line.substr(open_quote + 1, close_quote - open_quote - 1);
        rest = close_quote + 1;
    } else {
        std::size_t length = 0;
        std::size_t start = find_word(line, p, length);
        if (start == std::string_view::npos)
            return std::nullopt;
        out.name = line.substr(start, length);
        rest = start + length;
    }
    std::size_t length = 0;
    std::size_t start = find_word(line, rest, length);
    if (start != std::string_view::npos)
        out.type = line.substr(start, length);
    return out;
}

bool equals_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    return true;
}

} // namespace

bool CueSheet::usable() const
{
    if (!opened || too_many_entries || files.empty())
        return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists)
            return false;
    return true;
}

bool CueSheet::has_non_binary_file() const
{
    for (const CueFileRef& f : files)
        if (!f.binary)
            return true;
    return false;
}

std::size_t CueSheet::data_file_index() const
{
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size())
            return static_cast<std::size_t>(t.file_index);
    return 0;
}

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path)
{
    CueSheet sheet;
    int fd = safe_file_open_read(cue_path.c_str(), CUE_MAX_SHEET_BYTES, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return sheet;
    FILE* in = ::fdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return sheet;
    }
    sheet.opened = true;
    const std::filesystem::path base = cue_path.parent_path();

    int32_t track_number = -1;
    bool track_audio = false;
    int32_t pending_index0 = 0;
    bool has_pending_index0 = false;
    int32_t pending_pregap = 0;

    char* raw = nullptr;
    std::size_t capacity = 0;
    bool first_line = true;
    uint64_t read_bytes = 0;
    for (;;) {
        ssize_t got = ::getline(&raw, &capacity, in);
        /* The file may grow while it is read: stop at the size checked. */
        if (got < 0 || (read_bytes += static_cast<uint64_t>(got)) > CUE_MAX_SHEET_BYTES)
            break;
        if (static_cast<std::size_t>(got) > CUE_MAX_LINE_BYTES) {
            first_line = false;
            continue;
        }
        std::string line(raw, static_cast<std::size_t>(got));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        /* A UTF-8 byte-order mark would hide a first FILE keyword. */
        if (first_line && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first_line = false;
        const std::string upper = upper_copy(line);

        std::size_t after_file = file_keyword_end(upper);
        if (after_file != std::string::npos) {
            if (std::optional<FileLine> f = parse_file_line(line, after_file)) {
                if (sheet.files.size() == CUE_MAX_ENTRIES) {
                    sheet.too_many_entries = true;
                    break;
                }
                CueFileRef ref;
                ref.name = f->name;
                ref.binary = equals_ci(f->type, "BINARY");
                ref.path = resolve_cue_relative_file(base, f->name);
                ref.exists = disc_is_regular_file(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            track_number = -1;
            pending_index0 = 0;
            has_pending_index0 = false;
            pending_pregap = 0;
            continue;
        }

        Scan scan{upper};
        scan.skip_blanks();
        int32_t number = 0;
        std::string mode;
        if (scan.literal("TRACK") && scan.integer(number) && scan.word31(mode)) {
            track_number = number;
            track_audio = mode.find("AUDIO") != std::string::npos;
            pending_index0 = 0;
            has_pending_index0 = false;
            pending_pregap = 0;
            continue;
        }

        /* A pregap the dump does not store: the disc has that many sectors
        ** before the track that no FILE holds. */
        scan = Scan{upper};
        scan.skip_blanks();
        int32_t gap_mm = 0, gap_ss = 0, gap_ff = 0;
        if (scan.literal("PREGAP") && scan.integer(gap_mm) && scan.literal(":") && scan.integer(gap_ss) &&
            scan.literal(":") && scan.integer(gap_ff) && track_number > 0) {
            const int64_t frames = (static_cast<int64_t>(gap_mm) * 60 + gap_ss) * 75 + gap_ff;
            if (frames >= 0 && frames <= CUE_PREGAP_MAX_FRAMES)
                pending_pregap = static_cast<int32_t>(frames);
            continue;
        }

        scan = Scan{upper};
        scan.skip_blanks();
        int32_t index = 0, mm = 0, ss = 0, ff = 0;
        if (scan.literal("INDEX") && scan.integer(index) && scan.integer(mm) &&
            scan.literal(":") && scan.integer(ss) && scan.literal(":") &&
            scan.integer(ff) && track_number > 0 && !sheet.files.empty()) {
            /* No range checks on seconds or frames; a position that does not
            ** fit 32 bits is nonsense and the line is dropped. */
            int64_t frame = (static_cast<int64_t>(mm) * 60 + ss) * 75 + ff;
            if (frame < INT32_MIN || frame > INT32_MAX)
                continue;
            if (index == 0) {
                pending_index0 = static_cast<int32_t>(frame);
                has_pending_index0 = true;
            } else if (index == 1) {
                if (sheet.tracks.size() == CUE_MAX_ENTRIES) {
                    sheet.too_many_entries = true;
                    break;
                }
                CueTrackRef t;
                t.number = track_number;
                t.audio = track_audio;
                t.file_index = sheet.files.size() - 1;
                t.index1_frame = static_cast<int32_t>(frame);
                t.index0_frame = pending_index0;
                t.has_index0 = has_pending_index0;
                t.pregap_frames = pending_pregap;
                sheet.tracks.push_back(t);
                track_number = -1;
            }
        }
    }
    std::free(raw);
    std::fclose(in);
    return sheet;
}

bool path_has_extension_ci(const std::filesystem::path& path, const char* extension)
{
    const std::string ext = path.extension().string();
    return equals_ci(ext, std::string_view(extension));
}

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base_dir,
                                                const std::string& name)
{
    namespace fs = std::filesystem;
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    const fs::path written(slashed);
    const fs::path candidate = written.has_root_directory() ? written : base_dir / written;

    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    if (st.type() != fs::file_type::none && st.type() != fs::file_type::not_found)
        return candidate;

    /* Dumps made on case-insensitive systems name files in any case; only the
    ** final component is looked up again. */
    const fs::path folder = candidate.parent_path();
    const std::string wanted = candidate.filename().string();
    if (!fs::is_directory(folder, ec))
        return candidate;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (equals_ci(it->path().filename().string(), wanted))
            return it->path();
    }
    return candidate;
}

} // namespace KorvaneV4
