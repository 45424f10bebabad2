// netplay_settings_file.cpp: the network settings file, "saves/netplay/
// network settings" below the working folder: the lobby server's URL and
// the address and port a hosted lobby is advertised under, one key=value
// line each, in that order.
// Written whole through the atomic writer, so a failed save leaves the old
// file as it was (and says so on the status line); read once per launcher
// run. The file is optional: a missing or unreadable one changes nothing.
#include "launcher/netplay_internal.h"

#include "core/safe_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

const char *const kNetworkSettingsPath = "saves/netplay/network settings";

namespace {

const size_t kLineChars = 319;             // longer lines keep their first 319 characters
const uint64_t kFileCapBytes = 64 * 1024;  // far beyond three settings

// 0, or the errno of the folder that could not be made.
int make_folder(const char *path)
{
    if (mkdir(path, 0755) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// One setting per line: a value never carries a line break into the file.
void append_line(std::string &out, const char *key, const char *value)
{
    out += key;
    out += '=';
    out.append(value, std::strcspn(value, "\r\n"));
    out += '\n';
}

// At most limit bytes of line, ending on a whole character.
std::string first_characters(std::string line, size_t limit)
{
    if (line.size() <= limit)
        return line;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u)
        cut--;
    return line.substr(0, cut);
}

// The field takes what it can keep of the value (up to a NUL byte, whole
// characters that fit); when that is nothing, the value counts as empty and
// the field stays as it was.
template <size_t N>
bool set_field(char (&field)[N], const std::string &value)
{
    char kept[N];
    np_copy(kept, N, value.c_str());
    if (kept[0] == '\0')
        return false;
    np_copy(field, N, kept);
    return true;
}

void apply_line(LauncherModel *m, std::string line)
{
    line = line.substr(0, std::min(line.find('\n'), line.find('\r')));
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "lobby_url") {
        set_field(m->lobby_url, value);
    } else if (key == "preferred_ip") {
        if (set_field(m->host_ip_text, value))
            np_copy(m->preferred_ip, sizeof m->preferred_ip, m->host_ip_text);
    } else if (key == "preferred_port") {
        set_field(m->host_port, value);
    }
}

}  // namespace

bool np_save_network_settings(LauncherModel *m)
{
    if (m == nullptr)
        return false;
    std::string text;
    append_line(text, "lobby_url", m->lobby_url);
    append_line(text, "preferred_ip", m->preferred_ip[0] != '\0' ? m->preferred_ip : m->host_ip_text);
    append_line(text, "preferred_port", m->host_port);
    int err = make_folder("saves");
    if (err == 0)
        err = make_folder("saves/netplay");
    if (err == 0)
        err = safe_file_write_atomic(kNetworkSettingsPath, text.data(), text.size(), 0);
    if (err != 0) {
        np_format(m->netplay_status, sizeof m->netplay_status, "Could not save network settings: %s.",
                  safe_file_error_text(err));
        return false;
    }
    return true;
}

void np_load_network_settings(LauncherModel *m)
{
    if (m == nullptr || m->network_settings_loaded)
        return;
    m->network_settings_loaded = true;
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (safe_file_read_all(kNetworkSettingsPath, kFileCapBytes, 0, &bytes, &length, nullptr, 0) != 0)
        return;
    const std::string text(reinterpret_cast<const char *>(bytes), length);
    std::free(bytes);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        apply_line(m, first_characters(text.substr(at, end - at), kLineChars));
        at = end + 1;
    }
    if (m->lobby_url[0] != '\0')
        np_set_text(np_table(m), TELVAR_NP_SET_LOBBY_SERVER_URL, m->lobby_url);
}
