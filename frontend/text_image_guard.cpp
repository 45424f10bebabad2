/* text_image_guard.cpp: arming the native text guard with the game
** executable's text, so translated game code runs only while the text in
** guest RAM still equals it.
** Owns: the reference image, alive for the rest of the run once registered.
** Leaves to others: the comparison itself (dispatch/dirty_ram).
** The boot file may come from a player's disc image, whose directory entry can
** claim any size: nothing over RAM plus the EXE header is read.
*/
#include "frontend/disc_resolve.h"

#include "core/safe_file.h"
#include "devices/iso_reader.h"
#include "dispatch/dirty_ram.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

namespace {

constexpr uint64_t kExeHeaderBytes = 2048;
/* 2 MiB of RAM is the most text there can be. */
constexpr uint64_t kBootFileMaxBytes = 2u * 1024 * 1024 + kExeHeaderBytes;
constexpr size_t kSystemCnfMaxBytes = 2047;
constexpr size_t kBootNameMaxChars = 64;

std::unique_ptr<uint8_t[]> s_text_image;

/* Registers text[0..length) at the load address; takes the buffer on success. */
bool register_text(std::unique_ptr<uint8_t[]> &text, uint32_t length_bytes, uint32_t load_address)
{
    if (!dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, text.get(), length_bytes))
        return false;
    s_text_image = std::move(text);
    return true;
}

bool arm_from_local_exe(const char *exe_path, uint32_t load_address)
{
    if (!exe_path || !*exe_path)
        return false;
    uint64_t size_bytes = 0;
    const int fd = safe_file_open_read(exe_path, kBootFileMaxBytes, 0, &size_bytes, nullptr, 0);
    if (fd < 0)
        return false;
    if (size_bytes <= kExeHeaderBytes) {
        ::close(fd);
        return false;
    }
    const uint32_t length_bytes = static_cast<uint32_t>(size_bytes - kExeHeaderBytes);
    std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[length_bytes]);
    const bool whole = text && safe_file_read_exact(fd, text.get(), length_bytes, kExeHeaderBytes) != 0;
    ::close(fd);
    if (!whole)
        return false;
    if (!register_text(text, length_bytes, load_address))
        return false;
    std::printf("korvane: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                load_address + length_bytes);
    return true;
}

std::string boot_name_from_system_cnf(PS1::ISOReader &reader)
{
    char cnf[kSystemCnfMaxBytes + 1] = {};
    const uint64_t n = reader.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t *>(cnf), kSystemCnfMaxBytes);
    cnf[n] = '\0';
    const char *at = nullptr;
    for (uint64_t i = 0; i + 6 <= n && !at; i++)
        if (strncasecmp(cnf + i, "cdrom:", 6) == 0)
            at = cnf + i + 6;
    if (!at)
        return {};
    while (*at == '\\' || *at == '/')
        at++;
    std::string name;
    for (; *at && !std::strchr("\t\n\r ;", *at) && name.size() <= kBootNameMaxChars; at++)
        name += *at;
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool arm_from_disc(const char *exe_path, uint32_t load_address, const char *disc_path)
{
    if (!disc_path || !*disc_path)
        return false;
    PS1::ISOReader reader;
    if (!reader.Open(disc_path))
        return false;
    std::string candidate;
    if (exe_path) {
        const char *slash = std::strrchr(exe_path, '/');
        const char *back = std::strrchr(exe_path, '\\');
        const char *last = slash > back ? slash : back;
        candidate = last ? last + 1 : exe_path;
    }
    PS1::ISOFileEntry entry;
    if (candidate.empty() || !reader.FindFile(candidate, entry)) {
        const std::string boot = boot_name_from_system_cnf(reader);
        candidate = (!boot.empty() && reader.FindFile(boot, entry)) ? boot : std::string();
    }
    if (candidate.empty() || entry.size <= kExeHeaderBytes || entry.size > kBootFileMaxBytes)
        return false;
    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[entry.size]);
    if (!file)
        return false;
    const uint64_t got = reader.ReadFile(candidate, file.get(), entry.size);
    if (got <= kExeHeaderBytes)
        return false;
    const uint32_t length_bytes = static_cast<uint32_t>(got - kExeHeaderBytes);
    std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[length_bytes]);
    if (!text)
        return false;
    std::memcpy(text.get(), file.get() + kExeHeaderBytes, length_bytes);
    if (!register_text(text, length_bytes, load_address))
        return false;
    std::printf("korvane: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                load_address + length_bytes, candidate.c_str());
    return true;
}

}  // namespace

void arm_text_image_guard(const char *exe_path, uint32_t load_address, const char *disc_path)
{
    if (arm_from_local_exe(exe_path, load_address) || arm_from_disc(exe_path, load_address, disc_path))
        return;
    std::printf("korvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
                "dispatch will be conservative\n");
}
