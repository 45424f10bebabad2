/* make_disc.cpp: korvane-make-disc, the build's disc generator.
**   korvane-make-disc OUT.cue NAME FILE [NAME FILE...]
** Writes OUT.cue and OUT.bin beside it: one Mode 2 track of raw 2,352-byte
** sectors holding an ISO9660 volume with SYSTEM.CNF, which boots the first
** NAME ("BOOT = cdrom:\NAME;1"), and every FILE under its NAME in the root.
** The ISO9660 tree and the sector framing (EDC/ECC) are the ones the disc
** tests use (tests/devices/disc_fixture), so both sides agree on the format. */
#include "disc_fixture.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/* ISO9660 level 1 d-characters, an 8.3 name. */
bool is_plain_name(const std::string &name)
{
    const size_t dot = name.find('.');
    if (name.empty() || dot == 0 || dot > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3) ||
        (dot == std::string::npos && name.size() > 8))
        return false;
    for (size_t i = 0; i < name.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!(std::isupper(c) || std::isdigit(c) || c == '_' || (c == '.' && i == dot)))
            return false;
    }
    return true;
}

bool read_file(const fs::path &path, disc_fixture::Bytes &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const fs::path &path, const void *data, size_t length_bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(length_bytes));
    out.close();
    return out.good();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUT.cue NAME FILE [NAME FILE...]\n", argv[0]);
        return 2;
    }
    const fs::path cue = argv[1];
    if (cue.extension() != ".cue") {
        std::fprintf(stderr, "korvane-make-disc: %s: the output must end in .cue\n", cue.c_str());
        return 2;
    }
    std::vector<disc_fixture::IsoFile> files;
    files.push_back({"SYSTEM.CNF", {}});
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (!is_plain_name(name) || name == "SYSTEM.CNF") {
            std::fprintf(stderr, "korvane-make-disc: %s: not an 8.3 name of capitals, digits and '_'\n",
                         name.c_str());
            return 2;
        }
        disc_fixture::IsoFile f{name, {}};
        if (!read_file(argv[i + 1], f.data)) {
            std::fprintf(stderr, "korvane-make-disc: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        files.push_back(std::move(f));
    }
    const std::string cnf = "BOOT = cdrom:\\" + files[1].path + ";1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n";
    files[0].data.assign(cnf.begin(), cnf.end());

    const disc_fixture::Bytes volume = disc_fixture::build_iso("KORVANE_DEMO", files, 64);
    const disc_fixture::Bytes image = disc_fixture::to_mode2_image(volume);
    fs::path bin = cue;
    bin.replace_extension(".bin");
    const std::string sheet = "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    if (!write_file(bin, image.data(), image.size()) || !write_file(cue, sheet.data(), sheet.size())) {
        std::fprintf(stderr, "korvane-make-disc: cannot write %s\n", cue.c_str());
        return 1;
    }
    return 0;
}
