/* bios_verify.cpp: the first-run search for a retail BIOS near the program
** and the launcher's BIOS status callback, which on a build without a BIOS
** choice answers for the BIOS request the launch will use.
** Leaves to others: the registry match itself (bios_resolve.cpp).
** Neither activates a backend: they only tell what would be used.
*/
#include "frontend/bios_resolve.h"

#include "core/checksum.h"
#include "core/safe_file.h"
#include "dispatch/bios_registry.h"
#include "frontend/runtime_paths.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/* Folders other installations of the framework use come last. */
const char *const kSubdirs[] = {"bios", "", "system", "firmware", "korvane/bios", "korvane-v4/bios"};
const char *const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                              "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

constexpr int64_t kRetailRomBytes = 524288;
/* The retail SCPH1001 dump, for builds whose registry does not list it. */
constexpr uint32_t kScph1001Crc32 = 0x37157331u;

uint32_t retail_crc32(void)
{
    if (const PsxBiosBackend *b = psx_bios_find("SCPH-1001"))
        return b->image->crc32;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled)
            return b->image->crc32;
    }
    return kScph1001Crc32;
}

void set_message(TelvarLauncherCBiosVerify *out, const char *text)
{
    std::snprintf(out->message, sizeof out->message, "%s", text);
}

/* The launch's request on a build without a BIOS choice. */
std::string s_launch_request;
bool s_launch_request_explicit;

const char *argv0_or_empty(void)
{
    return g_lnch_argv0 ? g_lnch_argv0 : "";
}

/* ok, or the refusal as the message: what the launch itself will decide. */
void judge_launch(const char *request, bool chosen_explicitly, TelvarLauncherCBiosVerify *out)
{
    const BiosLaunchPlan plan = bios_launch_plan(request, argv0_or_empty(), chosen_explicitly);
    out->ok = plan.refusal == BiosLaunchPlan::Refusal::None ? 1 : 0;
    set_message(out, bios_launch_refusal_text(plan, sizeof out->message - 1).c_str());
}

}  // namespace

void bios_launch_set_request(const std::string &request, bool chosen_explicitly)
{
    s_launch_request = request;
    s_launch_request_explicit = chosen_explicitly;
}

fs::path discover_retail_bios_near(const char *argv0)
{
    std::error_code ec;
    fs::path dir = fs::absolute(exe_dir_from_argv(argv0), ec);
    if (ec)
        return {};
    for (;;) {
        for (const char *sub : kSubdirs) {
            const fs::path folder = *sub ? dir / sub : dir;
            for (const char *name : kNames) {
                const fs::path file = folder / name;
                const PsxBiosBackend *b = bios_backend_for_file(file, nullptr, nullptr);  /* regular files only */
                if (!b || b->image->bundled)
                    continue;
                std::error_code sec;
                fs::path canonical = fs::weakly_canonical(file, sec);
                return sec ? fs::absolute(file, ec) : canonical;
            }
        }
        if (!dir.has_parent_path() || dir.parent_path() == dir)
            return {};
        dir = dir.parent_path();
    }
}

static void verify_into(const char *path, TelvarLauncherCBiosVerify *out)
{
    if (!psx_bios_has_selectable()) {
        judge_launch(s_launch_request.c_str(), s_launch_request_explicit, out);
        return;
    }
    if (!path || !*path) {
        if (!psx_bios_bundled() || !bios_launch_openbios_allowed()) {
            set_message(out, "PlayStation BIOS required (SCPH1001.BIN).");
            return;
        }
        /* Play with no BIOS boots the bundled image: it must be there. */
        judge_launch(bios_launch_bundled_rel().c_str(), true, out);
        if (out->ok)
            set_message(out, "Using bundled OpenBIOS.");
        return;
    }
    fs::path file = resolve_bios_path(path, argv0_or_empty());
    if (file.empty())
        file = path;
    uint64_t raw_size = 0;
    const int fd = safe_file_open_read(file.c_str(), SAFE_FILE_NO_CAP, 0, &raw_size, nullptr, 0);
    if (fd < 0) {
        set_message(out, "BIOS file not found.");
        return;
    }
    const long long size_bytes = static_cast<long long>(raw_size);
    if (size_bytes != kRetailRomBytes) {
        ::close(fd);
        std::snprintf(out->message, sizeof out->message,
                      "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.", size_bytes);
        return;
    }
    std::vector<uint8_t> rom(kRetailRomBytes);
    const bool whole = safe_file_read_exact(fd, rom.data(), rom.size(), 0) != 0;
    ::close(fd);
    if (!whole) {
        set_message(out, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(rom.data(), rom.size());
    const uint32_t retail = retail_crc32();
    if (crc == retail) {
        set_message(out, "SCPH1001.BIN (CRC OK).");
    } else {
        out->crc_mismatch = 1;
        std::snprintf(out->message, sizeof out->message, "CRC32 %08X (validated dump is SCPH1001 CRC32 %08X).",
                      crc, retail);
    }
    if (bios_backend_matching(rom.size(), crc)) {
        out->ok = 1;
    } else {
        out->ok = 0;
        out->needs_rebuild = 1;
        set_message(out, "This BIOS is not compiled into the current build. Generate & rebuild to switch "
                         "(or use OpenBIOS).");
    }
}

int ae_bios_verify(const char *path, TelvarLauncherCBiosVerify *out)
{
    if (!out)
        return 0;
    *out = TelvarLauncherCBiosVerify{};
    try {
        verify_into(path, out);
    } catch (const std::exception &e) {
        std::snprintf(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
    } catch (...) {
        set_message(out, "BIOS check failed.");
    }
    return 1;
}
