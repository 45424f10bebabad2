/* launcher_model_discs.cpp: the disc set of a multi-disc game: the host's
** list, the path the player chose for each disc, the selected disc, and the
** search for the other discs beside one the player located.
** Owns: the effective path of a disc (the player's choice, else the
** host's) and the rewrite of the disc number in a file name.
** Leaves to others: measuring and verifying the image (launcher_model_image). */
#include "launcher/launcher_model_internal.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "launcher/model_files.h"

namespace {

// Guards each access to discs[disc] and disc_path[disc] below. It also covers a null model and a
// host that gave no list.
bool disc_in_range(const LauncherModel *model, int32_t disc)
{
    return model && model->discs && disc >= 0 && disc < model->disc_count;
}

// Tried in nested order, words outside and separators inside: "disc 1", "disc1", "cd 1", "cd1".
const char *const kWords[] = {"disc", "cd"};
const char *const kSeparators[] = {" ", ""};

/* Rewrites every "<word><separator><from>" (word in any case, not followed
** by a further digit) in path to carry `to`, keeping the word as written.
** False when nothing was rewritten or the result would pass 511 bytes. */
bool rewrite_disc_number(const char *path, const char *word, const char *separator, int32_t from, int32_t to,
                         char out[TELVAR_LAUNCHER_PATH_BYTES])
{
    // Sixteen bytes hold any 32-bit number with its sign and terminator.
    char from_text[16], to_text[16];
    snprintf(from_text, sizeof from_text, "%d", from);
    snprintf(to_text, sizeof to_text, "%d", to);
    size_t word_length = strlen(word), separator_length = strlen(separator), from_length = strlen(from_text);
    size_t to_length = strlen(to_text);
    size_t used = 0;
    bool rewritten = false;
    for (const char *p = path; *p;) {
        // The tests run left to right and stop at the first mismatch, so the character at after is
        // read only once everything before it has matched. The digit test keeps a search for disc
        // 1 from turning "Disc 10" into "Disc 20".
        const char *after = p + word_length + separator_length + from_length;
        bool match = strncasecmp(p, word, word_length) == 0 &&
                     strncmp(p + word_length, separator, separator_length) == 0 &&
                     strncmp(p + word_length + separator_length, from_text, from_length) == 0 &&
                     !isdigit((unsigned char)*after);
        // On a match the word and separator are copied from the source and only the number comes
        // from to_text, so "DISC 1" becomes "DISC 2". Otherwise a single byte moves across.
        size_t keep = match ? word_length + separator_length : 1;
        size_t add = match ? to_length : 0;
        // One byte stays free for the terminator. Leaving here gives an unterminated out, so
        // callers may read it only after a true result.
        if (used + keep + add > TELVAR_LAUNCHER_PATH_BYTES - 1)
            return false;
        memcpy(out + used, p, keep);
        memcpy(out + used + keep, to_text, add);
        used += keep + add;
        // Scanning goes on behind the match, so folder names change too: "/Game Disc 1/Game Disc
        // 1.cue" becomes "/Game Disc 2/Game Disc 2.cue".
        p = match ? after : p + 1;
        rewritten |= match;
    }
    out[used] = '\0';
    return rewritten;
}

} // namespace

int32_t launcher_model_disc_count(const LauncherModel *model)
{
    return model ? model->disc_count : 0;
}

// Returns -1 when there are no discs; otherwise a selection outside the list is pulled to its
// nearest end, so the result is a valid index.
int32_t launcher_model_disc_selected(const LauncherModel *model)
{
    if (!model || model->disc_count <= 0)
        return -1;
    return lm_clamp(model->disc_selected, 0, model->disc_count - 1);
}

// The number is the one printed for the player, not the index. A host number of zero or less falls
// back to the position, so index 1 becomes disc 2; an index out of range gives 0.
int32_t launcher_model_disc_number(const LauncherModel *model, int32_t disc)
{
    if (!disc_in_range(model, disc))
        return 0;
    int32_t number = model->discs[disc].number;
    return number > 0 ? number : disc + 1;
}

// A made-up label lives in the model's buffer for that disc, which is why the model is not const.
// The next call for the same disc writes it again.
const char *launcher_model_disc_label(LauncherModel *model, int32_t disc)
{
    if (!disc_in_range(model, disc))
        return "";
    if (!lm_text_empty(model->discs[disc].label))
        return model->discs[disc].label;
    snprintf(model->disc_label_buf[disc], sizeof model->disc_label_buf[disc], "Disc %d",
             launcher_model_disc_number(model, disc));
    return model->disc_label_buf[disc];
}

// An empty choice falls through to the host's path, so storing "" for a disc undoes the player's
// choice.
const char *launcher_model_disc_path(const LauncherModel *model, int32_t disc)
{
    if (!disc_in_range(model, disc))
        return "";
    if (model->disc_path[disc][0])
        return model->disc_path[disc];
    return model->discs[disc].path ? model->discs[disc].path : "";
}

// Taken from the host's path even when the player chose another file. Both slash kinds end a
// folder, so "D:\games\a.cue" gives "a.cue" on any platform.
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int32_t disc)
{
    if (!disc_in_range(model, disc) || !model->discs[disc].path)
        return "";
    const char *name = model->discs[disc].path;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

bool launcher_model_disc_ready(const LauncherModel *model, int32_t disc)
{
    return disc_in_range(model, disc) && lm_file_readable(launcher_model_disc_path(model, disc));
}

int32_t launcher_model_discs_ready_count(const LauncherModel *model)
{
    int32_t ready = 0;
    for (int32_t i = 0; model && i < model->disc_count; i++)
        ready += launcher_model_disc_ready(model, i) ? 1 : 0;
    return ready;
}

void launcher_model_select_disc(LauncherModel *model, int32_t disc)
{
    if (!disc_in_range(model, disc) || disc == model->disc_selected)
        return;
    model->disc_selected = disc;
    char path[TELVAR_LAUNCHER_PATH_BYTES];
    // A local copy, so the path handed on does not point into the model that
    // launcher_model_set_rom changes.
    safe_copy(path, sizeof path, launcher_model_disc_path(model, disc));
    launcher_model_set_rom(model, path);
}

void launcher_model_set_disc_path(LauncherModel *model, int32_t disc, const char *path)
{
    if (!disc_in_range(model, disc) || lm_refuse_line_break(model, path))
        return;
    safe_copy(model->disc_path[disc], sizeof model->disc_path[disc], path);
    // Only the selected disc is the current image; a path for another disc is just stored. The
    // effective path is looked up again because an empty choice means the host's file.
    if (disc == model->disc_selected) {
        char effective[TELVAR_LAUNCHER_PATH_BYTES];
        safe_copy(effective, sizeof effective, launcher_model_disc_path(model, disc));
        launcher_model_set_rom(model, effective);
    }
}

// Uses the first readable disc as a pattern and returns how many of the others were found beside
// it. For instance, with "/g/Game (Disc 1).cue" located, disc 2 is looked for as "/g/Game (Disc
// 2).cue" and taken if that file is readable.
int32_t launcher_model_autofill_sibling_discs(LauncherModel *model)
{
    if (!model || model->disc_count < 2)
        return 0;
    int32_t located = -1;
    for (int32_t i = 0; i < model->disc_count && located < 0; i++)
        if (launcher_model_disc_ready(model, i))
            located = i;
    if (located < 0)
        return 0;
    char located_path[TELVAR_LAUNCHER_PATH_BYTES];
    safe_copy(located_path, sizeof located_path, launcher_model_disc_path(model, located));
    int32_t located_number = launcher_model_disc_number(model, located);

    int32_t filled = 0;
    for (int32_t disc = 0; disc < model->disc_count; disc++) {
        int32_t number = launcher_model_disc_number(model, disc);
        // Readable discs keep their path. A disc sharing the located one's number is skipped too,
        // as the rewrite would only yield the located file again.
        if (disc == located || number == located_number || launcher_model_disc_ready(model, disc))
            continue;
        bool found = false;
        for (const char *word : kWords)
            for (const char *separator : kSeparators) {
                char candidate[TELVAR_LAUNCHER_PATH_BYTES];
                // Once one spelling has hit, found makes the remaining ones pass by. A name that
                // lacks the pattern, or a rewritten file that cannot be read, moves on to the next
                // spelling.
                if (found || !rewrite_disc_number(located_path, word, separator, located_number, number, candidate) ||
                    !lm_file_readable(candidate))
                    continue;
                // Stored as if the player had chosen it, so filling the selected disc also sets
                // the current image.
                launcher_model_set_disc_path(model, disc, candidate);
                found = true;
            }
        filled += found ? 1 : 0;
    }
    return filled;
}
