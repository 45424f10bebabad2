// gpu_commands_fixture.h: the GPU, presentation and widescreen commands run
// in process over a reset GPU on the software renderer, with GP0 and GP1
// words stored through the guest memory bus, a writable-state directory of
// the test's own, and python3 to read back what the commands wrote.
#ifndef KORVANE_TESTS_DEBUG_GPU_COMMANDS_FIXTURE_H
#define KORVANE_TESTS_DEBUG_GPU_COMMANDS_FIXTURE_H

#include "debug_commands_fixture.h"
#include "debug_state_dir.h"
#include "full_tmpfs.h"
#include "json_check.h"
#include "python_json.h"
#include "recording_backend.h"

#include "core/memory.h"
#include "enhance/ws_setup.h"
#include "gpu/gpu.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class GpuDebugCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        reset_modules();
    }
    void TearDown() override
    {
        reset_modules();
        DebugCommands::TearDown();
    }
    static void reset_modules()
    {
        gpu_test_teardown(); // software renderer, GPU and its diagnostics at power-on
        gpu_ws_reset();
        gte_extras_test_reset();
        pgxp_test_reset();
    }

    static void gp0_bus(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            psx_write_word(0x1F801810u, w);
    }
    static void gp1_bus(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            psx_write_word(0x1F801814u, w);
    }
    // A w x h 15-bit display at VRAM (x, y): w a multiple of 4 (at most
    // 320), h at most 240 NTSC lines.
    static void display(int x, int y, int w, int h)
    {
        gp1_bus({0x05000000u | (uint32_t)x | (uint32_t)y << 10, 0x06000000u | 0x260u | (0x260u + (uint32_t)w * 8u) << 12,
                 0x07000000u | 16u | (16u + (uint32_t)h) << 10, 0x08000001u, 0x03000000u});
    }
    // The test picture's word at VRAM (x, y): every channel varies along
    // both axes, so a shifted, mirrored or swapped read shows.
    static uint16_t pattern(int x, int y)
    {
        return (uint16_t)(((x * 5 + y * 3) & 31) | ((x + 2 * y) & 31) << 5 | ((x ^ (y * 7)) & 31) << 10);
    }
    // Uploads pattern() over the rectangle through GP0 0xA0 on the bus.
    static void upload_pattern(int x, int y, int w, int h)
    {
        gp0_bus({0xA0000000u, (uint32_t)y << 16 | (uint32_t)x, (uint32_t)h << 16 | (uint32_t)w});
        std::vector<uint16_t> words;
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                words.push_back(pattern(x + c, y + r));
        if (words.size() & 1)
            words.push_back(0);
        for (size_t i = 0; i < words.size(); i += 2)
            psx_write_word(0x1F801810u, (uint32_t)words[i] | (uint32_t)words[i + 1] << 16);
    }
    // 8-bit RGB of a 15-bit word with plain 5-to-8-bit expansion.
    static void rgb_of(uint16_t p, std::vector<uint8_t> &out)
    {
        out.push_back((uint8_t)((p & 31) << 3));
        out.push_back((uint8_t)(((p >> 5) & 31) << 3));
        out.push_back((uint8_t)(((p >> 10) & 31) << 3));
    }
    // A file beside the debug folder holding the RGB bytes a picture must have.
    std::string expected_rgb(const std::vector<uint8_t> &rgb, const char *name = "expected.rgb")
    {
        const std::filesystem::path p = state_.dir() / name;
        std::ofstream(p, std::ios::binary).write((const char *)rgb.data(), (std::streamsize)rgb.size());
        return p.string();
    }
    // A python3 script run with `file` as sys.argv[1]; what it printed. The
    // script is written to a file, so it may quote as it likes.
    std::string python3_script(const std::filesystem::path &file, const std::string &script)
    {
        const std::filesystem::path p = state_.dir() / "check.py";
        std::ofstream(p, std::ios::binary) << "import sys\nsys.argv=['check',r'" << file.string() << "']\n" << script;
        return python3_over(p, "import sys\nexec(open(sys.argv[1]).read())");
    }
    // python3's reading of a PNG: chunk types, size, every CRC, the zlib
    // header, each stored block (length, F for the final flag, NLEN), the
    // Adler-32, the filter bytes and, when `expected` names a file of RGB
    // bytes, the pixels against it.
    std::string png_report(const std::filesystem::path &png, const std::string &expected = "")
    {
        return python3_script(png,
                              "import struct,zlib\n"
                              "d=open(sys.argv[1],'rb').read()\n"
                              "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
                              "at=8;ch=[];crc=True\n"
                              "while at<len(d):\n"
                              " n=struct.unpack('>I',d[at:at+4])[0];t=d[at+4:at+8];b=d[at+8:at+8+n]\n"
                              " crc=crc and (zlib.crc32(t+b)&0xffffffff)==struct.unpack('>I',d[at+8+n:at+12+n])[0]\n"
                              " ch.append((t.decode(),b));at+=12+n\n"
                              "w,h,bd,ct,cm,fm,im=struct.unpack('>IIBBBBB',ch[0][1])\n"
                              "z=b''.join(b for t,b in ch if t=='IDAT')\n"
                              "i=2;bl=[];raw=b'';nlen=True\n"
                              "while True:\n"
                              " f=z[i];l,nl=struct.unpack('<HH',z[i+1:i+5]);nlen=nlen and (l^nl)==0xffff\n"
                              " raw+=z[i+5:i+5+l];bl.append('%d%s'%(l,'F' if f==1 else ('' if f==0 else '?')));i+=5+l\n"
                              " if f&1: break\n"
                              "adler=struct.unpack('>I',z[i:i+4])[0]==zlib.adler32(raw) and i+4==len(z)\n"
                              "row=3*w+1\n"
                              "filt=len(raw)==h*row and all(raw[r*row]==0 for r in range(h))\n"
                              "px=b''.join(raw[r*row+1:(r+1)*row] for r in range(h))\n"
                              "e='" + expected + "'\n"
                              "pix='-' if not e else ('pixels ok' if open(e,'rb').read()==px else 'pixels differ')\n"
                              "print(' '.join(t for t,b in ch),'%dx%d'%(w,h),bd,ct,cm,fm,im,z[:2].hex(),'blocks',"
                              "','.join(bl),'crc ok' if crc else 'crc BAD','nlen ok' if nlen else 'nlen BAD',"
                              "'adler ok' if adler else 'adler BAD','filters ok' if filt else 'filters BAD',pix)\n");
    }
    // Runs `check` in a child that cannot grow files in the debug folder: a
    // full 64 KiB tmpfs mounted over it where a private mount can be had,
    // else a 32-byte file-size limit with SIGXFSZ ignored (every file the
    // commands write is longer, so each write past it fails).
    // `how` says which ran.
    std::string on_full_disk(const std::function<std::string()> &check, std::string *how)
    {
        std::filesystem::create_directories(state_.debug_folder());
        const FullTmpfsResult r = run_on_full_tmpfs(state_.debug_folder(), check);
        if (r.mounted) {
            *how = "tmpfs";
            return r.answer;
        }
        *how = "RLIMIT_FSIZE (" + r.answer + ")";
        return run_with_file_size_limit(32, check).answer;
    }
    // Names in the debug folder other than the full-disk filler.
    std::vector<std::string> debug_files() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &e : std::filesystem::recursive_directory_iterator(state_.debug_folder(), ec))
            if (e.path().filename() != "fill")
                names.push_back(std::filesystem::relative(e.path(), state_.debug_folder()).string());
        return names;
    }
    // `expression` over the reply as python3's JSON reader sees it (d).
    std::string json_of(const std::string &reply, const std::string &expression)
    {
        const std::filesystem::path p = state_.dir() / "reply.json";
        std::ofstream(p, std::ios::binary) << reply;
        return python3_script(p, "import json\nd=json.load(open(sys.argv[1]))\nprint(" + expression + ")\n");
    }
    static bool valid_json(const std::string &reply) { return JsonChecker::check(reply).valid; }

    DebugStateDir state_;
};

#endif
