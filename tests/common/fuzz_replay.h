/* fuzz_replay.h: a fuzz target's corpus replayed in the test suite.
** Every file of tests/<folder>/fuzz/corpus/<kind> goes through the same entry
** the libFuzzer target calls, under the suite's sanitizers, so every input a
** fuzzer kept (crashes included, once mended) stays a test.
*/
#ifndef KORVANE_TESTS_COMMON_FUZZ_REPLAY_H
#define KORVANE_TESTS_COMMON_FUZZ_REPLAY_H

#include "fuzz_scratch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fuzz_replay {

using Entry = void (*)(const uint8_t* data, std::size_t size);

/* The files of <test data>/fuzz/corpus/<kind>: the test data is
** $KORVANE_TEST_DATA when set (ctest and the whole-binary pass set it), else
** source_dir, the folder the build names. */
inline std::vector<std::filesystem::path> corpus_files(const char* source_dir, const char* kind)
{
    const char* root = std::getenv("KORVANE_TEST_DATA");
    const std::filesystem::path folder =
        std::filesystem::path(root ? root : source_dir) / "fuzz" / "corpus" / kind;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    return files;
}

inline std::vector<uint8_t> read_input(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/* Replays the corpus through the entry. */
inline void corpus(const char* source_dir, const char* kind, Entry entry)
{
    const std::vector<std::filesystem::path> files = corpus_files(source_dir, kind);
    ASSERT_FALSE(files.empty()) << "no corpus of " << kind;
    for (const std::filesystem::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        const std::vector<uint8_t> bytes = read_input(p);
        entry(bytes.data(), bytes.size());
    }
}

/* The same in a child process, for an entry whose inputs change state all
** over the runtime that no reset reaches: the tests after it never see it.
** The child ends with status 0 once every input ran; a crash or a
** sanitizer report (which aborts) fails the test. */
inline void corpus_in_child(const char* source_dir, const char* kind, Entry entry)
{
    const std::vector<std::filesystem::path> files = corpus_files(source_dir, kind);
    ASSERT_FALSE(files.empty()) << "no corpus of " << kind;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const std::filesystem::path& p : files) {
            std::fprintf(stderr, "fuzz input %s\n", p.filename().c_str());
            const std::vector<uint8_t> bytes = read_input(p);
            entry(bytes.data(), bytes.size());
        }
        std::fflush(nullptr);
        fuzz_scratch::remove_before_exit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replay ended with status " << status;
}

} // namespace fuzz_replay

#endif
