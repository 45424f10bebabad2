/* boot_state_file.cpp: containers written to files, and the one-shot
** capture at game start.
** A save streams into a temporary file beside the target, which is fsynced
** and renamed over it only when every byte was written: a crash, a full disc
** or a file-size limit leaves the earlier file whole, and a failure removes
** only the temporary.
*/
#include "state/boot_state_internal.h"

#include <stdio.h>
#include <string.h>

/* Large (two 4 KiB paths): kept off the small stack of a guest fiber. */
static SafeFileWriter s_writer;

static struct {
    int armed;
    char path[BOOT_STATE_CAPTURE_PATH_MAX_CHARS + 1];
    uint32_t checksum, entry_pc;
} s_capture;

int boot_state_save(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc, const char *path)
{
    if (!cpu || !path || !path[0])
        return 0;
    int err = safe_file_begin(&s_writer, path, 0);
    if (err) {
        fprintf(stderr, "boot_state: cannot write %s: %s\n", path, safe_file_error_text(err));
        return 0;
    }
    bs_sink sink = {&s_writer, NULL, 0, 0, 0};
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        err = s_writer.error;
        safe_file_abort(&s_writer);
        if (err)
            fprintf(stderr, "boot_state: cannot write %s: %s\n", path, safe_file_error_text(err));
        return 0;
    }
    err = safe_file_commit(&s_writer);
    if (err) {
        fprintf(stderr, "boot_state: cannot write %s: %s\n", path, safe_file_error_text(err));
        return 0;
    }
    return 1;
}

int boot_state_set_capture(const char *path, uint32_t bios_checksum, uint32_t entry_pc)
{
    /* A path cut short would write somewhere the caller never named. */
    if (!path || !path[0] || strlen(path) > BOOT_STATE_CAPTURE_PATH_MAX_CHARS)
        return 0;
    memcpy(s_capture.path, path, strlen(path) + 1);
    s_capture.checksum = bios_checksum;
    s_capture.entry_pc = entry_pc;
    s_capture.armed = 1;
    return 1;
}

void boot_state_trigger_capture(CPUState *cpu)
{
    if (!s_capture.armed)
        return;
    s_capture.armed = 0;
    boot_state_save(cpu, s_capture.checksum, s_capture.entry_pc, s_capture.path);
}
