/* fuzz_replay.h: a fuzz target's corpus replayed in the test suite.
** Every file of tests/<folder>/fuzz/corpus/<kind> goes through the same entry
** the libFuzzer target calls, under the suite's sanitizers, so every input a
** fuzzer kept (crashes included, once mended) stays a test.
*/
#ifndef KORVANE_TESTS_COMMON_FUZZ_REPLAY_H
#define KORVANE_TESTS_COMMON_FUZZ_REPLAY_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fuzz_replay {

using Entry = void (*)(const uint8_t* data, std::size_t size);

/* Replays <test data>/fuzz/corpus/<kind>: the test data is
** $KORVANE_TEST_DATA when set (ctest and the whole-binary pass set it), else
** source_dir, the folder the build names. */
inline void corpus(const char* source_dir, const char* kind, Entry entry)
{
    const char* root = std::getenv("KORVANE_TEST_DATA");
    const std::filesystem::path folder =
        std::filesystem::path(root ? root : source_dir) / "fuzz" / "corpus" / kind;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
    for (const std::filesystem::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        entry(bytes.data(), bytes.size());
    }
}

} // namespace fuzz_replay

#endif
