/* disc_path.cpp: disc path resolution (see disc_path.h).
**
**   requested   what happens
**   .chd, ""    unchanged
**   .cue        usable: mounted as is; else its data FILE, any present
**               BINARY FILE or a same-stem image beside it (cue_fallback),
**               else unchanged with the reason in the explanation
**   .bin .img   a usable cue sheet in the same folder that references the
**   .iso .car   file replaces it (cue_substituted); else unchanged
**   other       unchanged
**
** File-system errors count as absence. Only regular files qualify as images,
** so a FIFO or device placed beside a dump is never chosen.
*/
#include "devices/disc_path.h"

#include "devices/cue_sheet.h"
#include "devices/disc_file_internal.h"

#include <array>

namespace KorvaneV4 {

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 4> kImageExtensions = {".bin", ".img", ".iso", ".car"};

fs::path absolute_or_self(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

bool same_file_path(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec && same)
            return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool has_image_extension(const fs::path& p)
{
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext))
            return true;
    return false;
}

fs::path find_sibling_image(const fs::path& path)
{
    for (const char* ext : kImageExtensions) {
        fs::path candidate = path;
        candidate.replace_extension(ext);
        if (disc_is_regular_file(candidate))
            return candidate;
    }
    std::error_code ec;
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, ec))
        return {};
    const fs::path stem = path.stem();
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.stem() == stem && has_image_extension(entry) && disc_is_regular_file(entry))
            return entry;
    }
    return {};
}

/* A usable sheet one of whose FILEs is the requested image. */
bool companion_qualifies(const fs::path& cue, const fs::path& requested)
{
    const CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable())
        return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, requested))
            return true;
    return false;
}

fs::path find_companion_cue(const fs::path& requested)
{
    fs::path same_stem = requested;
    same_stem.replace_extension(".cue");
    std::error_code ec;
    if (fs::exists(same_stem, ec) && companion_qualifies(same_stem, requested))
        return same_stem;

    const fs::path folder = requested.parent_path();
    if (!fs::is_directory(folder, ec))
        return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, same_stem))
            continue;
        if (companion_qualifies(entry, requested))
            return entry;
    }
    return {};
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& fallback)
{
    const std::size_t i = sheet.data_file_index();
    return i < sheet.files.size() ? sheet.files[i].path : fallback;
}

std::string quoted_name(const fs::path& p)
{
    // Appended, not summed: GCC 12 takes a literal plus a temporary string for
    // overlapping copies (-Wrestrict) in an optimised build.
    std::string quoted = "\"";
    quoted += p.filename().string();
    quoted += '"';
    return quoted;
}

void resolve_cue(DiscPathResolution& r)
{
    const CueSheet sheet = parse_cue_sheet(r.requested_path);
    if (sheet.too_many_entries) {
        /* No fallback: a sheet this long is no disc dump, and its FILEs
        ** are not to be trusted as one. */
        r.explanation = "The cue sheet " + quoted_name(r.requested_path) + " lists more than " +
                        std::to_string(CUE_MAX_ENTRIES) +
                        " tracks or FILE entries; a CD holds at most 99 tracks, so it cannot be mounted.";
        return;
    }
    if (sheet.usable()) {
        r.cue_mounted = true;
        r.data_path = data_file_of(sheet, r.requested_path);
        return;
    }

    fs::path payload;
    const std::size_t data_index = sheet.data_file_index();
    if (data_index < sheet.files.size() && sheet.files[data_index].binary &&
        sheet.files[data_index].exists) {
        payload = sheet.files[data_index].path;
    } else {
        for (const CueFileRef& f : sheet.files)
            if (f.binary && f.exists) {
                payload = f.path;
                break;
            }
    }
    if (payload.empty())
        payload = find_sibling_image(r.requested_path);

    const std::string f_name = quoted_name(r.requested_path);
    if (!payload.empty()) {
        r.mount_path = absolute_or_self(payload);
        r.data_path = r.mount_path;
        r.cue_fallback = true;
        r.explanation = "The cue sheet " + f_name +
                        " does not resolve to a usable BINARY payload; falling back to " +
                        quoted_name(r.mount_path) +
                        ". CD audio tracks described by the cue will not be available.";
        return;
    }

    if (!sheet.opened) {
        r.explanation = "The cue sheet " + f_name + " could not be read.";
    } else if (sheet.has_non_binary_file()) {
        r.explanation = "The cue sheet " + f_name +
                        " references a non-BINARY track payload (WAVE/MP3), which has no "
                        "fixed sector geometry and cannot be mounted.";
    } else if (sheet.files.empty()) {
        r.explanation = "The cue sheet " + f_name + " names no FILE.";
    } else {
        std::string list;
        for (const CueFileRef& f : sheet.files) {
            if (f.exists)
                continue;
            if (!list.empty())
                list += ", ";
            list += "\"" + f.name + "\"";
        }
        r.explanation = "The cue sheet " + f_name +
                        " references files that are not next to it: " + list + ".";
    }
}

void resolve_image(DiscPathResolution& r)
{
    const fs::path companion = find_companion_cue(r.requested_path);
    if (companion.empty())
        return;
    const CueSheet sheet = parse_cue_sheet(companion);
    r.mount_path = absolute_or_self(companion);
    r.data_path = data_file_of(sheet, r.requested_path);
    r.cue_mounted = true;
    r.cue_substituted = true;
    if (sheet.tracks.size() >= 2)
        r.explanation = "Mounting " + quoted_name(r.mount_path) + " instead of " +
                        quoted_name(r.requested_path) + " so the disc's " +
                        std::to_string(sheet.tracks.size()) +
                        " tracks (including CD audio) are available.";
}

} // namespace

DiscPathResolution resolve_disc_path(const fs::path& input)
{
    DiscPathResolution r;
    r.requested_path = absolute_or_self(input);
    r.mount_path = r.requested_path;
    r.data_path = r.requested_path;
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd"))
        return r;
    if (path_has_extension_ci(r.requested_path, ".cue"))
        resolve_cue(r);
    else if (has_image_extension(r.requested_path))
        resolve_image(r);
    return r;
}

} // namespace KorvaneV4
