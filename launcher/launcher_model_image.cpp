/* launcher_model_image.cpp: the current game image: its name and size, the
** checksums a cartridge must match, and the host's verdict on a disc.
** Owns: what setting an image does, in order: name, size, checksums, the
** disc set's selection, the disc verdict, the MSU-1 offer.
** Leaves to others: the disc set itself (launcher_model_discs.cpp), how the
** host identifies a disc (its disc_verify callback).
** A disc verdict of 0 means "not accepted": a verifier that fails never
** yields a verified disc. Only a host with no verifier at all gets the
** placeholder, marked "verified with warnings" so that the netplay check,
** which needs exactly "verified", never passes on it. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "core/safe_file.h"
#include "launcher/checksums.h"
#include "launcher/model_files.h"

#define DISC_VERDICT_WARNINGS 2
#define PLACEHOLDER_SERIAL "UNVERIFIED" /* ten characters, never a real serial */

namespace {

/* Copier headers and the iNES header are not part of the game's bytes. */
size_t header_bytes(const uint8_t *bytes, size_t length)
{
    bool ines = length >= 4 && memcmp(bytes, "NES\x1A", 4) == 0;
    if ((length % 1024 == 512 || length > 16) && ines)
        return 16;
    if (length % 1024 == 512)
        return 512;
    return 0;
}

void check_cartridge(LauncherModel *model)
{
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (!lm_read_whole_file(model->image_path, &bytes, &length))
        return;
    size_t skip = header_bytes(bytes, length);
    const uint8_t *body = bytes + skip;
    size_t body_length = length - skip;

    model->crc_ok = model->has_expected_crc32 && telvarui_crc32_compute(body, body_length) == model->expected_crc32;
    if (model->expected_sha256 && model->expected_sha256_count > 0) {
        uint8_t digest[TELVARUI_SHA256_BYTES];
        telvarui_sha256_compute(body, body_length, digest);
        for (uint64_t i = 0; i < model->expected_sha256_count && !model->sha256_ok; i++)
            model->sha256_ok = memcmp(model->expected_sha256 + i * TELVARUI_SHA256_BYTES, digest, sizeof digest) == 0;
    }
    if (model->expected_sha1 && model->expected_sha1_count > 0) {
        uint8_t digest[TELVARUI_SHA1_BYTES];
        telvarui_sha1_compute(body, body_length, digest);
        telvarui_sha1_hex(digest, model->image_sha1);
        for (uint64_t i = 0; i < model->expected_sha1_count && !model->sha1_ok; i++) {
            const char *expected = model->expected_sha1[i];
            model->sha1_ok = expected && strlen(expected) == 40 && strcasecmp(expected, model->image_sha1) == 0;
        }
    }
    free(bytes);
}

void measure_image(LauncherModel *model)
{
    uint64_t size = 0;
    int fd = safe_file_open_read(model->image_path, SAFE_FILE_NO_CAP, 0, &size, nullptr, 0);
    if (fd < 0)
        return;
    close(fd);
    if (size == 0)
        return;
    snprintf(model->image_size_label, sizeof model->image_size_label, "%.2f MB (%ld Mbit)",
             (double)size / 1048576.0, (long)(size / 131072));
    if (!model->profile || !model->profile->verifies_discs)
        check_cartridge(model);
}

/* Step 4: the set follows the image: the disc whose path, else whose file
** stem, is the image's; an image outside the set becomes the selected
** disc's chosen path. */
void follow_disc_set(LauncherModel *model)
{
    if (model->disc_count <= 0) {
        model->disc_selected = -1;
        return;
    }
    if (model->disc_selected < 0 || model->disc_selected >= model->disc_count)
        model->disc_selected = 0;
    if (model->image_path[0]) {
        int32_t found = -1;
        for (int32_t i = 0; i < model->disc_count && found < 0; i++)
            if (strcmp(launcher_model_disc_path(model, i), model->image_path) == 0)
                found = i;
        if (found < 0) {
            char image_stem[LM_PATH_STEM_BYTES], disc_stem[LM_PATH_STEM_BYTES];
            lm_path_stem(model->image_path, image_stem);
            for (int32_t i = 0; i < model->disc_count && found < 0; i++) {
                lm_path_stem(launcher_model_disc_path(model, i), disc_stem);
                if (strcmp(disc_stem, image_stem) == 0)
                    found = i;
            }
        }
        if (found >= 0)
            model->disc_selected = found;
        else
            safe_copy(model->disc_path[model->disc_selected], sizeof model->disc_path[0], model->image_path);
    }
    model->settings.disc_number = launcher_model_disc_number(model, model->disc_selected);
}

void clear_verdict(LauncherModel *model)
{
    model->disc_serial[0] = '\0';
    model->disc_region[0] = '\0';
    model->disc_identified = 0;
    model->disc_verdict = 0;
    model->disc_tracks = 0;
    model->disc_fingerprint_ok = 0;
    model->disc_fingerprint[0] = '\0';
    model->disc_message[0] = '\0';
}

void copy_verdict(LauncherModel *model, const TelvarLauncherCDiscVerify &verdict)
{
    safe_copy(model->disc_serial, sizeof model->disc_serial, verdict.serial);
    safe_copy(model->disc_region, sizeof model->disc_region, verdict.region);
    model->disc_identified = verdict.header_ok;
    model->disc_verdict = verdict.verdict;
    model->disc_tracks = verdict.tracks;
    model->disc_fingerprint_ok = verdict.fingerprint_ok;
    safe_copy(model->disc_fingerprint, sizeof model->disc_fingerprint, verdict.fingerprint);
    safe_copy(model->disc_message, sizeof model->disc_message, verdict.netplay_message);
}

void verify_disc(LauncherModel *model)
{
    clear_verdict(model);
    if (!model->image_set)
        return;
    TelvarLauncherCDiscVerify verdict;
    if (model->disc_verify) {
        memset(&verdict, 0, sizeof verdict);
        if (model->disc_verify(model->image_path, &verdict))
            copy_verdict(model, verdict);
        return; /* a failed check leaves the verdict "none": not accepted */
    }
    if (model->profile->disc_verifier) {
        memset(&verdict, 0, sizeof verdict);
        if (model->profile->disc_verifier(model, &verdict, model->profile))
            copy_verdict(model, verdict);
        return;
    }
    safe_copy(model->disc_serial, sizeof model->disc_serial, PLACEHOLDER_SERIAL);
    safe_copy(model->disc_region, sizeof model->disc_region,
              lm_text_empty(model->region_label) ? "NTSC-U" : model->region_label);
    model->disc_identified = 1;
    model->disc_verdict = DISC_VERDICT_WARNINGS;
}

} // namespace

void launcher_model_set_rom(LauncherModel *model, const char *path)
{
    if (!model || lm_refuse_line_break(model, path))
        return;
    model->status_message[0] = '\0';
    model->image_set = !lm_text_empty(path);
    safe_copy(model->image_path, sizeof model->image_path, model->image_set ? path : "");
    model->image_sha1[0] = '\0';
    model->patched_image_path[0] = '\0';
    model->patched_image_sha1[0] = '\0';

    safe_copy(model->image_name, sizeof model->image_name,
              model->image_set ? lm_file_name(model->image_path) : "(none)");
    model->image_size_label[0] = '\0';
    model->crc_ok = model->sha256_ok = model->sha1_ok = false;
    if (model->image_set)
        measure_image(model);
    if (!model->image_size_label[0])
        safe_copy(model->image_size_label, sizeof model->image_size_label, "--");

    follow_disc_set(model);
    if (model->profile && model->profile->verifies_discs)
        verify_disc(model);
    model->msu1_patch_offered = model->msu1_offered && !lm_text_empty(model->msu1_patch_path) && model->image_set &&
                                model->crc_ok && !model->msu1_patch_done;
}

const char *launcher_model_rom_path(const LauncherModel *model)
{
    return model ? model->image_path : "";
}

const char *launcher_model_effective_rom_path(const LauncherModel *model)
{
    if (!model)
        return "";
    return model->patched_image_path[0] ? model->patched_image_path : model->image_path;
}

bool launcher_model_rom_verified(const LauncherModel *model)
{
    if (!model || !model->image_set)
        return false;
    bool wants_sha256 = model->expected_sha256 && model->expected_sha256_count > 0;
    bool wants_sha1 = model->expected_sha1 && model->expected_sha1_count > 0;
    if (!model->has_expected_crc32 && !wants_sha256 && !wants_sha1)
        return false;
    if (model->has_expected_crc32 && !model->crc_ok)
        return false;
    if (wants_sha256 && !model->sha256_ok)
        return false;
    if (wants_sha1)
        return model->sha1_ok;
    return true;
}
