/* debug_request.cpp: what the I/O thread makes of the bytes a client sent:
** the request line, and whether it is the liveness probe the I/O thread
** answers without the emulation thread.
** Owns nothing: plain functions over the caller's bytes.
*/
#include "debug/debug_server_internal.h"

#include <string.h>

#include "debug/debug_json.h"

void debug_request_extract(const char *received, size_t length_bytes, char out[DEBUG_REQUEST_BYTES])
{
    const size_t max_line = DEBUG_REQUEST_BYTES - 1;
    if (length_bytes > max_line)
        length_bytes = max_line;
    const char *lf = (const char *)memchr(received, '\n', length_bytes);
    size_t n = lf ? (size_t)(lf - received) : length_bytes;
    /* A CR before the line feed goes; so does a CR that ends a full buffer. */
    if (n > 0 && received[n - 1] == '\r' && (lf || length_bytes == max_line))
        n--;
    memcpy(out, received, n);
    out[n] = '\0';
}

int debug_request_is_io_ping(const char *line)
{
    const char *p = json_find_key(line, "cmd");
    if (!p)
        return 0;
    while (*p == ' ' || *p == '\t' || *p == ':')
        p++;
    return strncmp(p, "\"ping\"", 6) == 0;
}
