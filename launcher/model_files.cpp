/* model_files.cpp: text comparison, bounded copies, whole-file reads, file
** stems and file copies for the launcher model.
** Leaves to others: how a file is opened and replaced safely (core/safe_file).
** Callers delete a player's save on the strength of lm_copy_file's answer,
** so it is true only once the copy is whole on disk. */
#include "launcher/model_files.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "core/safe_file.h"

namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool is_continuation_byte(char c)
{
    return ((unsigned char)c & 0xC0u) == 0x80u;
}

/* The longest prefix of text[0..length) of at most limit bytes that ends on
** a character boundary of the whole text. */
size_t utf8_cut(const char *text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t cut = limit;
    while (cut > 0 && is_continuation_byte(text[cut]))
        cut--;
    return cut;
}

void copy_cut(char *destination, size_t capacity, const char *text, size_t length)
{
    size_t n = utf8_cut(text, length, capacity - 1);
    memcpy(destination, text, n);
    destination[n] = '\0';
}

} // namespace

bool lps_streq_ci(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; a++, b++)
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    return *a == *b;
}

void safe_copy(char *destination, size_t capacity, const char *source)
{
    if (!destination || capacity == 0)
        return;
    if (!source)
        source = "";
    copy_cut(destination, capacity, source, strlen(source));
}

bool lm_read_whole_file(const char *path, uint8_t **bytes, size_t *length_bytes)
{
    if (!bytes || !length_bytes)
        return false;
    uint8_t *buffer = nullptr;
    size_t length = 0;
    if (safe_file_read_all(path, SAFE_FILE_NO_CAP, 0, &buffer, &length, nullptr, 0) != 0)
        return false;
    *bytes = buffer; /* one NUL past the end, so an empty file still has a buffer */
    *length_bytes = length;
    return true;
}

void lm_path_stem(const char *path, char *destination)
{
    if (!destination)
        return;
    destination[0] = '\0';
    if (!path)
        return;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char *dot = strrchr(name, '.');
    size_t length = (dot && dot != name) ? (size_t)(dot - name) : strlen(name);
    copy_cut(destination, LM_PATH_STEM_BYTES, name, length);
    for (char *p = destination; *p; p++)
        *p = ascii_lower(*p);
}

bool lm_copy_file(const char *source_path, const char *destination_path)
{
    if (!destination_path || !destination_path[0])
        return false;
    int fd = safe_file_open_read(source_path, SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return false;
    SafeFileWriter writer;
    if (safe_file_begin(&writer, destination_path, 0) != 0) {
        close(fd);
        return false;
    }
    char chunk[8192];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            safe_file_abort(&writer);
            return false;
        }
        if (got == 0 || writer.error)
            break; /* a failed write stays in the writer for the commit */
        safe_file_write(&writer, chunk, (size_t)got);
    }
    close(fd);
    return safe_file_commit(&writer) == 0;
}
