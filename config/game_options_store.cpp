/* game_options_store.cpp: persistence of the armed game options' values.
** Owns: the armed option table (at most 32), the values file "<id>.options"
** and its reading rules, the exit save and the state report.
** Lifecycle: not armed -> armed (configure, values of the last run read and
** range-tested) -> saved at process exit. Nothing here writes guest RAM; the
** exit save reads it through the bus and runs only after the guest started
** and never after a fatal halt or crash signal.
** Values file: a comment line, "format_version=1", then "name=value" lines
** with values in unsigned decimal. */
#include "config/game_options.h"

#include "config/atomic_file.h"
#include "config/json_text.h"
#include "core/fatal_halt.h"
#include "core/memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int kFormatVersion = 1;
constexpr size_t kNameMax = 32;
constexpr size_t kLineMax = 255;  // longer lines are read in pieces

struct GameOptionsState {
    int count;  // armed options, 0..32
    std::string path;  // whole, however long: a cut path names another file
    uint32_t addr[GAME_OPTIONS_MAX];
    uint8_t size[GAME_OPTIONS_MAX];  // 1 or 2
    char name[GAME_OPTIONS_MAX][kNameMax];
    int32_t vmin[GAME_OPTIONS_MAX];
    int32_t vmax[GAME_OPTIONS_MAX];
    uint32_t loaded[GAME_OPTIONS_MAX];
    uint8_t loaded_valid[GAME_OPTIONS_MAX];
    int have_file;  // the file was read and at least one value accepted
    int dbg_fopen;
    int dbg_matched;
    int dbg_rejected;
    int dbg_ver_bad;
    bool guest_started;
    bool unreadable;  // the values file exists but could not be read: never replaced
};

GameOptionsState g_opts;

void copy_text(char *dst, size_t cap, const char *src)
{
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Little-endian value of option i as the guest sees it now.
uint32_t current_value(int i)
{
    uint32_t v = 0;
    for (int b = 0; b < g_opts.size[i]; b++)
        v |= (psx_read_byte(g_opts.addr[i] + static_cast<uint32_t>(b)) & 0xFFu) << (8 * b);
    return v;
}

// The next line of `text` from `pos` as a 256-byte fgets buffer holds it
// (at most 255 bytes, the line feed included), NUL-terminated in `buf`.
bool next_line(const std::string &text, size_t &pos, char (&buf)[kLineMax + 1])
{
    if (pos >= text.size())
        return false;
    size_t n = 0;
    while (pos < text.size() && n < kLineMax) {
        buf[n++] = text[pos++];
        if (buf[n - 1] == '\n')
            break;
    }
    buf[n] = '\0';
    return true;
}

void read_values_file(const std::string &text)
{
    char buf[kLineMax + 1];
    size_t pos = 0;
    int matched = 0;
    while (next_line(text, pos, buf)) {
        if (buf[0] == '\n' || buf[0] == '\r' || buf[0] == '#')
            continue;
        char *eq = std::strchr(buf, '=');
        if (!eq)
            continue;
        *eq = '\0';
        const long long value = std::strtoll(eq + 1, nullptr, 0);
        if (std::strcmp(buf, "format_version") == 0) {
            if (value > kFormatVersion) {
                g_opts.dbg_ver_bad = 1;
                return;  // have_file and matched stay 0
            }
            continue;
        }
        int i = 0;
        while (i < g_opts.count && std::strcmp(g_opts.name[i], buf) != 0)
            i++;
        if (i == g_opts.count)
            continue;
        if (value < g_opts.vmin[i] || value > g_opts.vmax[i]) {
            g_opts.dbg_rejected++;
            continue;
        }
        g_opts.loaded[i] = static_cast<uint32_t>(static_cast<unsigned long long>(value));
        g_opts.loaded_valid[i] = 1;
        matched++;
    }
    g_opts.dbg_matched = matched;
    g_opts.have_file = matched > 0;
}

}  // namespace

void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *vmin, const int32_t *vmax, int count)
{
    g_opts.count = 0;
    if (!values_path || count <= 0 || !addrs || !sizes)
        return;
    const int n = count > GAME_OPTIONS_MAX ? GAME_OPTIONS_MAX : count;
    g_opts.path = values_path;
    for (int i = 0; i < n; i++) {
        g_opts.addr[i] = addrs[i];
        g_opts.size[i] = sizes[i] == 2 ? 2 : 1;
        copy_text(g_opts.name[i], kNameMax, (names && names[i]) ? names[i] : "f");
        g_opts.vmin[i] = vmin ? vmin[i] : INT32_MIN;
        g_opts.vmax[i] = vmax ? vmax[i] : INT32_MAX;
        g_opts.loaded_valid[i] = 0;
    }
    g_opts.have_file = 0;
    g_opts.dbg_fopen = 0;
    g_opts.dbg_matched = 0;
    g_opts.dbg_rejected = 0;
    g_opts.dbg_ver_bad = 0;
    g_opts.unreadable = false;
    g_opts.count = n;

    bool unreadable = false;
    std::string error;
    std::optional<std::string> text =
        KorvaneV4::read_whole_file(g_opts.path, unreadable, error, KorvaneV4::kGameOptionValuesMaxBytes);
    if (unreadable) {
        g_opts.unreadable = true;
        std::fprintf(stderr, "korvane: game options: %s; the saved values are not used or replaced\n",
                     error.c_str());
        return;
    }
    if (!text)
        return;  // first run
    g_opts.dbg_fopen = 1;
    read_values_file(*text);
}

void game_options_reset(void)
{
    g_opts = GameOptionsState{};
}

void game_options_note_guest_started(void)
{
    g_opts.guest_started = true;
}

void game_options_save_now(void)
{
    // A fatal halt ends the process through exit(), so this handler still
    // runs then; the recorded fatal reason tells it apart from a normal end.
    if (g_opts.count == 0 || !g_opts.guest_started || g_psx_fatal_reason || g_opts.unreadable)
        return;
    uint32_t values[GAME_OPTIONS_MAX];
    bool any = false;
    for (int i = 0; i < g_opts.count; i++) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    if (!any && !g_opts.have_file)
        return;  // a run that never set an option creates no file
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(kFormatVersion) + "\n";
    for (int i = 0; i < g_opts.count; i++)
        text += std::string(g_opts.name[i]) + "=" + std::to_string(values[i]) + "\n";
    std::string error;
    if (!KorvaneV4::atomic_write_file(g_opts.path, text, error))
        std::fprintf(stderr, "korvane: game options not saved: %s\n", error.c_str());
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value)
{
    if (g_opts.have_file != 1)
        return value;
    for (int i = 0; i < g_opts.count; i++)
        if ((g_opts.addr[i] & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu))
            return g_opts.loaded_valid[i] ? g_opts.loaded[i] : value;
    return value;
}

int game_options_debug_json(char *buf, int capacity)
{
    if (!buf || capacity <= 0)
        return 0;
    const size_t cap = static_cast<size_t>(capacity);
    size_t need = 0;  // what every formatted chunk needed, cut or not
    buf[0] = '\0';
    auto emit = [&](const std::string &s) {
        if (need < cap)
            std::snprintf(buf + need, cap - need, "%s", s.c_str());
        need += s.size();
    };

    std::string path = g_opts.path;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                  "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                  g_opts.count, g_opts.have_file, g_opts.dbg_fopen, g_opts.dbg_matched, g_opts.dbg_rejected,
                  g_opts.dbg_ver_bad, kFormatVersion);
    emit(head + KorvaneV4::json_escape(path) + "\",\"fields\":[");
    for (int i = 0; i < g_opts.count && need < cap; i++) {
        char tail[256];
        std::snprintf(tail, sizeof tail,
                      "\",\"addr\":\"0x%08" PRIX32 "\",\"size\":%d,\"min\":%" PRId32 ",\"max\":%" PRId32
                      ",\"loaded\":%" PRIu32 ",\"valid\":%d,\"cur\":%" PRIu32 "}",
                      g_opts.addr[i], g_opts.size[i], g_opts.vmin[i], g_opts.vmax[i], g_opts.loaded[i],
                      g_opts.loaded_valid[i], current_value(i));
        emit(std::string(i ? "," : "") + "{\"name\":\"" + KorvaneV4::json_escape(g_opts.name[i]) + tail);
    }
    if (need + 2 < cap)
        std::snprintf(buf + need, cap - need, "]}");
    return static_cast<int>(need + 2);
}
