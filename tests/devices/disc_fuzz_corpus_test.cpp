/* Replays the fuzzers' corpus through the same entry points, so every input
** the fuzzers kept (crashes included, once mended) runs in the normal suite. */
#include "fuzz/disc_fuzz_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus(const char* kind)
{
    const char* root = std::getenv("KORVANE_TEST_DATA");
    if (!root)
        root = KORVANE_DEVICES_TEST_DATA;
    std::vector<fs::path> out;
    if (!root)
        return out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(root) / "fuzz" / "corpus" / kind, ec))
        if (e.is_regular_file())
            out.push_back(e.path());
    return out;
}

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void replay(const char* kind, void (*entry)(const uint8_t*, std::size_t))
{
    std::vector<fs::path> files = corpus(kind);
    ASSERT_FALSE(files.empty());
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        std::vector<uint8_t> bytes = slurp(p);
        entry(bytes.data(), bytes.size());
    }
}

} // namespace

TEST(DiscFuzzCorpus, CueInputsRunClean)
{
    replay("cue", disc_fuzz_cue_input);
}

TEST(DiscFuzzCorpus, IsoInputsRunClean)
{
    replay("iso", disc_fuzz_iso_input);
}

TEST(DiscFuzzCorpus, ChdInputsRunClean)
{
    replay("chd", disc_fuzz_chd_input);
}
