/* launcher_model_shared.cpp: small questions several model units ask. */
#include "launcher/launcher_model_internal.h"

#include <string.h>
#include <unistd.h>

#include "core/safe_file.h"
#include "launcher/model_files.h"

// Answers small questions about the profile, paths and files for other units; null or empty text
// is handled here except in lm_file_name, which needs a real string.
bool lm_profile_is_psx(const LauncherModel *model)
{
    return model && model->profile && model->profile->tag && strcmp(model->profile->tag, "psx") == 0;
}

const char *lm_file_name(const char *path)
{
    const char *name = path;
    // Accepts both separators: "a/b\c.bin" gives "c.bin", and a trailing separator gives an empty
    // name. The result points into path.
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

bool lm_file_readable(const char *path)
{
    if (lm_text_empty(path))
        return false;
    // Readability is tested by actually opening the file, then closing it again.
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool lm_refuse_line_break(LauncherModel *model, const char *path)
{
    if (!path || !strpbrk(path, "\r\n"))
        return false;
    safe_copy(model->status_message, sizeof model->status_message, "File names with line breaks are not supported.");
    return true;
}
