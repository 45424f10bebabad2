/* event_ring_commands.cpp: the device event ring's commands: write it to a
** file in the debug folder, read its newest events, clear it.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"

#define EVENT_DUMP_PATH_CAPACITY 256
#define EVENT_TAIL_DEFAULT 64
#define EVENT_TAIL_MAX 4000
// Above the 235 characters an event with its comma can take, so the count alone sizes the buffer.
#define EVENT_TAIL_BYTES_PER_EVENT 256

void handle_event_ring_dump(int id, const char *line)
{
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!debug_output_path_from_request(id, line, "path", "event_ring.json", EVENT_DUMP_PATH_CAPACITY, path))
        return;
    // Both start at 0 because the dump sets only the one for the step that failed; a nonzero
    // open_error then selects the message.
    int open_error = 0, write_error = 0;
    const int entries = event_ring_dump_file_checked(path, &open_error, &write_error);
    if (entries < 0) {
        char message[256];
        if (open_error)
            snprintf(message, sizeof message, "event_ring file open failed: %s", strerror(open_error));
        else
            snprintf(message, sizeof message, "event_ring file write failed: %s", strerror(write_error));
        debug_reply_error(id, message);
        return;
    }
    char escaped[JSON_ESCAPE_BYTES];
    // Backslashes or quotes in a path would break the JSON string.
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, escaped, entries);
}

void handle_event_ring_tail(int id, const char *line)
{
    const int n = json_get_int_clamped(line, "n", EVENT_TAIL_DEFAULT, 1, EVENT_TAIL_MAX);
    // The two extra shares pay for the head and for the 600 bytes the dump keeps free. With n 64
    // the buffer is 16,896 bytes, events may start up to 16,296, and 64 events of the greatest
    // length need 15,040.
    const size_t size = (size_t)(n + 2) * EVENT_TAIL_BYTES_PER_EVENT;
    char *buf = (char *)malloc(size);
    if (!buf) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    // The length is not needed, as the text is terminated and goes out through %s.
    event_ring_dump_json(buf, size, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buf);
    free(buf);
}

void handle_event_ring_clear(int id, const char *line)
{
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
