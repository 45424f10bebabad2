/* launcher_model_rom_patch.cpp: a ROM patch the player chose, applied to a
** verified image when Play is pressed, into a cache of patched images named
** by the SHA-1s of the image and the patch.
** Owns: the patch settings and the cache file.
** Leaves to others: the patch formats (ips_patch.cpp), the image's checksums
** (launcher_model_image.cpp).
** The cache file is replaced through the atomic writer: a preparation that
** fails leaves the earlier cache file whole, and the model's fields as they
** were but for patch_status_text. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/safe_file.h"
#include "launcher/checksums.h"
#include "launcher/ips_patch.h"
#include "launcher/model_files.h"

// The test that uses this is ">=", so the longest extension kept is 12 characters with its dot;
// one of 13 already becomes ".rom".
#define EXTENSION_LIMIT 13 /* longer extensions (dot included) become ".rom" */

namespace {

void set_status(LauncherModel *model, const char *text)
{
    safe_copy(model->patch_status_text, sizeof model->patch_status_text, text);
}

// Forgets the result only in the model: the cache file stays on disk and the patched_* settings
// keep their values, so a caller that wants those emptied must do it itself.
void clear_prepared(LauncherModel *model)
{
    model->patched_image_path[0] = '\0';
    model->patched_image_sha1[0] = '\0';
}

/* The image name's last extension with its dot, else ".rom". */
const char *cache_extension(const char *image)
{
    const char *name = lm_file_name(image);
    const char *dot = strrchr(name, '.');
    // A name that merely starts with its only dot, such as ".z64", counts as having no extension;
    // "game.v1.z64" gives ".z64".
    if (!dot || dot == name || strlen(dot) >= EXTENSION_LIMIT)
        return ".rom";
    return dot;
}

// The 41 bytes of out are the 40 hex digits of a SHA-1 and the terminating NUL.
void sha1_hex(const uint8_t *bytes, size_t length, char out[41])
{
    uint8_t digest[TELVARUI_SHA1_BYTES];
    telvarui_sha1_compute(bytes, length, digest);
    telvarui_sha1_hex(digest, out);
}

/* Steps 4 to 10 once the image verified and the paths are known. */
int prepare(LauncherModel *model, const char *cache_folder)
{
    uint8_t *image = nullptr, *patch = nullptr, *patched = nullptr;
    size_t image_length = 0, patch_length = 0, patched_length = 0;
    if (!lm_read_whole_file(model->image_path, &image, &image_length) ||
        !lm_read_whole_file(model->settings.rom_patch_path, &patch, &patch_length)) {
        free(image);
        set_status(model, "Could not read the source ROM or patch file.");
        return 0;
    }
    // The patched image arrives in a buffer of its own, which this function must free on each
    // later path; the source image is not needed past this call.
    int applied = rom_patch_apply(image, image_length, patch, patch_length, &patched, &patched_length);
    free(image);
    if (!applied) {
        free(patch);
        set_status(model, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return 0;
    }
    char patch_sha1[41], result_sha1[41];
    sha1_hex(patch, patch_length, patch_sha1);
    free(patch);
    sha1_hex(patched, patched_length, result_sha1);
    // An empty expected hash accepts any result. Otherwise the hashes are compared without regard
    // to hex case, and before the cache is opened, so a mismatch writes nothing.
    const char *expected = model->rom_patch_slot_c;
    if (!lm_text_empty(expected) && strcasecmp(expected, result_sha1) != 0) {
        free(patched);
        set_status(model, "This executable was built for a different patch release.");
        return 0;
    }
    char crc[16];
    snprintf(crc, sizeof crc, "%08x", telvarui_crc32_compute(patched, patched_length));

    char cache[TELVAR_LAUNCHER_PATH_BYTES + 64];
    // Needs a non-empty folder, since the index would wrap on an empty one;
    // launcher_model_prepare_rom_patch checks that first.
    char last = cache_folder[strlen(cache_folder) - 1];
    // With the folder "/c" and a ".z64" image this gives "/c/<image SHA-1>-<patch SHA-1>.z64"; a
    // folder that already ends in a slash gets no second one.
    int length = snprintf(cache, sizeof cache, "%s%s%s-%s%s", cache_folder, last == '/' || last == '\\' ? "" : "/",
                          model->image_sha1, patch_sha1, cache_extension(model->image_path));
    // snprintf returns the length it wanted, so a cut-off path is caught here too. The limit is
    // the path size, not the larger buffer, and leaves room for the NUL.
    if (length < 0 || length >= TELVAR_LAUNCHER_PATH_BYTES) {
        free(patched);
        set_status(model, "The patched-ROM cache path is too long.");
        return 0;
    }
    SafeFileWriter writer;
    if (safe_file_begin(&writer, cache, 0) != 0) {
        free(patched);
        set_status(model, "Could not write the patched-ROM cache.");
        return 0;
    }
    // A failed write is remembered in writer.error, which is tested once the buffer has been
    // freed.
    safe_file_write(&writer, patched, patched_length);
    free(patched);
    if (writer.error) {
        safe_file_abort(&writer);
        set_status(model, "Could not write the patched-ROM cache.");
        return 0;
    }
    if (safe_file_commit(&writer) != 0) {
        set_status(model, "Could not publish the patched-ROM cache.");
        return 0;
    }

    // Reached only after the commit succeeded, so these fields never name a cache file that was
    // not published.
    TelvarLauncherCSettings *s = &model->settings;
    safe_copy(model->patched_image_path, sizeof model->patched_image_path, cache);
    safe_copy(model->patched_image_sha1, sizeof model->patched_image_sha1, result_sha1);
    safe_copy(s->patched_sha1, sizeof s->patched_sha1, result_sha1);
    safe_copy(s->patched_crc32, sizeof s->patched_crc32, crc);
    // patched_path records the source image, not the cache file; the cache path is kept only in
    // patched_image_path.
    safe_copy(s->patched_path, sizeof s->patched_path, model->image_path);
    set_status(model, "Patch prepared and checksum-verified.");
    return 1;
}

} // namespace

void launcher_model_set_rom_patch(LauncherModel *model, const char *path)
{
    if (!model || !model->rom_patch_offered)
        return;
    TelvarLauncherCSettings *s = &model->settings;
    safe_copy(s->rom_patch_path, sizeof s->rom_patch_path, path);
    // Judged by the stored copy, so an empty path switches the patch off.
    s->rom_patch_enabled = s->rom_patch_path[0] ? 1 : 0;
    clear_prepared(model);
    model->patch_status_text[0] = '\0';
}

// Works even when no patch is offered, unlike setting or toggling, so a leftover choice can still
// be removed.
void launcher_model_clear_rom_patch(LauncherModel *model)
{
    if (!model)
        return;
    TelvarLauncherCSettings *s = &model->settings;
    s->rom_patch_enabled = 0;
    s->rom_patch_path[0] = '\0';
    s->patched_path[0] = '\0';
    s->patched_sha1[0] = '\0';
    s->patched_crc32[0] = '\0';
    clear_prepared(model);
    model->patch_status_text[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel *model)
{
    if (!model || !model->rom_patch_offered)
        return;
    TelvarLauncherCSettings *s = &model->settings;
    // Without a file the switch is forced off rather than flipped, so it cannot be left on with
    // nothing to apply.
    if (!s->rom_patch_path[0]) {
        s->rom_patch_enabled = 0;
        set_status(model, "Select a patch file first.");
        return;
    }
    s->rom_patch_enabled = s->rom_patch_enabled ? 0 : 1;
    clear_prepared(model);
}

// Returns 1 when there is nothing to apply or the patched image is ready, and 0 with the reason in
// patch_status_text. The patch is applied anew on each call, even if a cache file of that name
// exists.
int launcher_model_prepare_rom_patch(LauncherModel *model)
{
    if (!model)
        return 1;
    TelvarLauncherCSettings *s = &model->settings;
    if (!model->rom_patch_offered || !s->rom_patch_enabled) {
        clear_prepared(model);
        // With no patch in use the settings still name the current image, and the empty checksums
        // show that no patched result belongs to it.
        safe_copy(s->patched_path, sizeof s->patched_path, model->image_path);
        s->patched_sha1[0] = '\0';
        s->patched_crc32[0] = '\0';
        return 1;
    }
    // The image's SHA-1 is required as well as the verification because it forms the first part of
    // the cache file's name.
    if (!launcher_model_rom_verified(model) || !model->image_sha1[0]) {
        set_status(model, "The source ROM must verify before applying a patch.");
        return 0;
    }
    if (!s->rom_patch_path[0] || lm_text_empty(model->rom_patch_slot_b)) {
        set_status(model, "Patch file or cache directory is unavailable.");
        return 0;
    }
    return prepare(model, model->rom_patch_slot_b);
}
