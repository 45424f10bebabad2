// text_xlate_fixture.h: a game data folder of its own with a "translations"
// folder, the text translation module reset before and after each test, the
// translation switches unset, guest RAM cleared, and helpers to write table
// files and guest bytes.
#ifndef KORVANE_TESTS_ENHANCE_TEXT_XLATE_FIXTURE_H
#define KORVANE_TESTS_ENHANCE_TEXT_XLATE_FIXTURE_H

#include "core/memory.h"
#include "dispatch/fntrace.h"
#include "enhance/text_xlate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

class TextXlateTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        clear_switches();
        text_xlate_reset();
        fntrace_reset();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_xlate_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        data_dir = tmpl;
        std::filesystem::create_directory(tables());
        cpu = CPUState{};
        memory_install_accessors(&cpu);
    }
    void TearDown() override
    {
        clear_switches();
        text_xlate_reset();
        fntrace_reset();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        std::error_code ec;
        std::filesystem::remove_all(data_dir, ec);
    }

    static void clear_switches()
    {
        for (const char *name : {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"})
            unsetenv(name);
    }

    std::filesystem::path tables() const { return data_dir / "translations"; }

    void write_file(const std::filesystem::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    void write_table(const std::string &name, const std::string &text) { write_file(tables() / name, text); }

    // text_xlate_init on the data folder; what it printed on stderr.
    std::string init(const char *language = "en")
    {
        ::testing::internal::CaptureStderr();
        text_xlate_init(data_dir.c_str(), language);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string set_language(const char *language)
    {
        ::testing::internal::CaptureStderr();
        text_xlate_set_language(language);
        return ::testing::internal::GetCapturedStderr();
    }
    // The summary line a load of the data folder prints.
    std::string summary(size_t entries, size_t glyphs, size_t vram, size_t msgs, size_t files, const char *lang,
                        bool apply) const
    {
        char line[1024];
        std::snprintf(line, sizeof line,
                      "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                      "file(s) in %s (lang=%s apply=%s)\n",
                      entries, glyphs, vram, msgs, files, tables().c_str(), lang, apply ? "on" : "off");
        return line;
    }

  public:
    // Guest RAM bytes at a guest address (KSEG0 or its mirrors).
    static void poke(uint32_t address, const std::vector<uint8_t> &bytes)
    {
        uint8_t *ram = memory_get_ram_ptr();
        for (size_t i = 0; i < bytes.size(); i++)
            ram[(address + i) & 0x1FFFFFu] = bytes[i];
    }
    static std::vector<uint8_t> peek(uint32_t address, size_t length)
    {
        const uint8_t *ram = memory_get_ram_ptr();
        std::vector<uint8_t> out(length);
        for (size_t i = 0; i < length; i++)
            out[i] = ram[(address + i) & 0x1FFFFFu];
        return out;
    }

  protected:
    // One guest function dispatch through the real per-dispatch hook.
    void dispatch(uint32_t pc = 0x80010000u) { fntrace_record(&cpu, pc); }

    // The diagnostics reply to a command (1 MiB buffer).
    static std::string debug(const char *command, int capacity = 1 << 20)
    {
        std::vector<char> buffer(static_cast<size_t>(capacity));
        const int n = text_xlate_debug_json(command, buffer.data(), capacity);
        return std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
    }

    std::filesystem::path data_dir;
    CPUState cpu{};
};

using Bytes = std::vector<uint8_t>;

#endif
