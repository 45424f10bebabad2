/* enhance_fuzz_entry.cpp: translation tables from hostile bytes, used at
** once: dispatches with guest text, the fixed-address pass, a VRAM upload
** and the diagnostics. Guest RAM holds Shift-JIS records at fixed addresses
** (the seeds' tables name them) and the upload is the VRAM tests' block.
*/
#include "fuzz/enhance_fuzz_entry.h"

#include "fuzz_scratch.h"
#include "text_xlate_vram_script.h"

#include "core/memory.h"
#include "dispatch/fntrace.h"
#include "enhance/text_xlate.h"
#include "enhance/text_xlate_hooks.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

/* A named namespace: the suite compiles its sources in batches, where the
** fixtures' own names stand beside these. */
namespace enhance_fuzz {

namespace fs = std::filesystem;

/* Guest text the seeds' tables translate: a record per argument register,
** a glyph label, a message and a separator at fixed addresses. */
struct GuestText {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

const GuestText kGuestText[] = {
    {0x80030000u, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00}},             /* a0: three kana, NUL */
    {0x80030100u, {0x83, 0x41, 0x83, 0x43, 0xFF, 0xFF}},                   /* a1: two kana, FFFF */
    {0x80030200u, {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x00}},             /* a2: full-width spaces */
    {0x80030300u, {'S', 'T', 'A', 'R', 'T', 0x00}},                        /* a3: ASCII */
    {0x80031000u, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6}},       /* glyph label */
    {0x80031100u, {0x88, 0x9F, 0x88, 0xA0, 0x88, 0xA1, 0x88, 0xA2, 0x00}}, /* message */
    {0x80031200u, {0x40, 0x81}},                                           /* separator */
};

const uint32_t kSavedLow = 0x30000u, kSavedBytes = 0x2000u;

const char* const kLanguages[] = {"en", "fr", "jp", "off"};
const char* const kCommands[] = {"stats", "vpatch", "glyph", "todo", "reload", "list", nullptr};

void tables_input(const uint8_t* data, std::size_t size)
{
    const fuzz_scratch::Folder game("xlate");
    if (size < 1 || game.path().empty())
        return;
    std::error_code ec;
    fs::create_directories(game.path() / "translations", ec);
    fuzz_scratch::write("xlate/translations/table.toml", data + 1, size - 1);

    uint8_t* ram = memory_get_ram_ptr();
    std::vector<uint8_t> saved(ram + kSavedLow, ram + kSavedLow + kSavedBytes);
    for (const GuestText& t : kGuestText)
        std::memcpy(ram + (t.address & 0x1FFFFFu), t.bytes.data(), t.bytes.size());
    if (data[0] & 4)
        setenv("PSX_XLATE_CAPTURE", "1", 1);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    text_xlate_reset();
    fntrace_reset();

    text_xlate_init(game.path().c_str(), kLanguages[data[0] & 3]);
    CPUState cpu{};
    memory_install_accessors(&cpu);
    for (int i = 0; i < 4; i++)
        cpu.gpr[4 + i] = kGuestText[i].address;
    for (int round = 0; round < 3; round++)
        fntrace_record(&cpu, 0x80010000u + 4u * static_cast<uint32_t>(round));
    xlate_vram::upload_rows(0, 16);
    text_xlate_vram_upload(0, 0, 1024, 512);
    text_xlate_vram_upload(-1, -1, 2, 2);
    text_xlate_set_language(kLanguages[(data[0] + 1) & 3]);
    fntrace_record(&cpu, 0x80010000u);
    static char reply[1 << 20];
    for (const char* command : kCommands)
        text_xlate_debug_json(command, reply, sizeof reply);
    text_xlate_debug_json("stats", reply, 8);

    text_xlate_reset();
    fntrace_reset();
    gpu_init();
    unsetenv("PSX_XLATE_CAPTURE");
    std::memcpy(ram + kSavedLow, saved.data(), saved.size());
}

} // namespace enhance_fuzz

void enhance_fuzz_xlate_tables_input(const uint8_t* data, std::size_t size)
{
    enhance_fuzz::tables_input(data, size);
}
