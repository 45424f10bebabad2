// Overlay backend resolution, the PATH probe for a C compiler, the
// autocompile backoff and status, and the code provider.
#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The backend choice and the autocompile state outlive a single test, so both ends of each test
// drop the environment override and reset them.
class OverlayBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An override inherited from the shell running the tests would outrank the requests under
        // test.
        unsetenv("PSX_OVERLAY_BACKEND");
        overlay_backend_reset();
    }
    void TearDown() override
    {
        unsetenv("PSX_OVERLAY_BACKEND");
        overlay_backend_reset();
    }
};

TEST_F(OverlayBackendTest, RequestsAndTheEnvironmentResolveToATier)
{
    // A known override beats the request, and an unknown one falls back to it. The auto choice
    // then depends on toolchain: 1 gives GCC and 0 gives TCC. An explicit gcc or tcc ignores
    // toolchain, and auto-no-gcc gives TCC even with it set to 1.
    struct Case {
        const char *request, *env;
        int toolchain, tier;
    } cases[] = {
        {"gcc", nullptr, 0, OVERLAY_TIER_GCC},        // even without a toolchain
        {"tcc", "auto", 1, OVERLAY_TIER_GCC},         // the environment wins
        {"auto-no-gcc", "clang", 1, OVERLAY_TIER_TCC}, // an unknown override is ignored
        {"auto", nullptr, 0, OVERLAY_TIER_TCC},
        {nullptr, nullptr, 1, OVERLAY_TIER_GCC},
        {"clang", nullptr, 0, OVERLAY_TIER_TCC},      // unknown request: auto
        {"gcc", "auto-no-gcc", 1, OVERLAY_TIER_TCC},
        {"tcc", "", 1, OVERLAY_TIER_TCC},             // empty override is not set
    };
    for (const Case &c : cases) {
        if (c.env)
            setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.request, c.toolchain), c.tier)
            << (c.request ? c.request : "(null)") << " / " << (c.env ? c.env : "(unset)");
        // Resolving also stores the result, so the active tier must follow each case in turn.
        EXPECT_EQ(overlay_backend_active(), c.tier);
    }
    // The codes are written as numbers so that renumbering them shows up here.
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

TEST_F(OverlayBackendTest, PathProbeSkipsEmptyAndOverlongEntries)
{
    // mkdtemp writes the real name over the X characters, so this must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/korvane_backend_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path tmp = tmpl, empty = tmp / "empty", tools = tmp / "tools";
    fs::create_directories(empty);
    fs::create_directories(tools);
    // The file is created without execute permission and still counts as a compiler: the probe
    // does not ask for that bit.
    std::ofstream(tools / "cc") << "";

    // The double colon puts an entry of no length between two folders; the probe must step over it
    // and still reach tools.
    EXPECT_EQ(autocompile_probe_path((empty.string() + "::" + tools.string()).c_str()), 1);
    EXPECT_EQ(autocompile_probe_path(empty.string().c_str()), 0);
    EXPECT_EQ(autocompile_probe_path(""), 0);
    EXPECT_EQ(autocompile_probe_path(nullptr), 0);
    // 480 characters with the slash, one more than the longest entry the probe takes.
    const std::string overlong = "/" + std::string(479, 'x');
    EXPECT_EQ(autocompile_probe_path((overlong + ":" + tools.string()).c_str()), 1) << "an overlong entry is skipped";
    EXPECT_EQ(autocompile_probe_path((empty.string() + ":" + overlong).c_str()), 0);
    // This folder really holds a gcc, so the 0 below comes from its length of over 500 characters.
    // It is nested because common file systems limit one name to 255 bytes.
    const fs::path deep = tmp / std::string(200, 'd') / std::string(200, 'e') / std::string(100, 'f');
    fs::create_directories(deep);
    std::ofstream(deep / "gcc") << "";
    EXPECT_EQ(autocompile_probe_path(deep.c_str()), 0) << "a folder name past the limit is never probed";
    // 479 characters, just within the limit. The folder does not exist, so the probe has to go on
    // to tools.
    const std::string longest = "/" + std::string(478, 'x');
    EXPECT_EQ(autocompile_probe_path((longest + ":" + tools.string()).c_str()), 1);

    // The error_code form keeps a failed clean-up from throwing out of the test.
    std::error_code ec;
    fs::remove_all(tmp, ec);
}

// A compiler is only found as a regular file: a FIFO named gcc on the path
// was opened for reading and waited on for ever.
TEST_F(OverlayBackendTest, PathProbeTakesAFifoForNoCompiler)
{
    char tmpl[] = "/tmp/korvane_backend_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path tmp = tmpl, pipes = tmp / "pipes", tools = tmp / "tools";
    fs::create_directories(pipes);
    fs::create_directories(tools);
    // Nothing ever opens the other end, so a blocking open for reading would never return and the
    // test would hang.
    ASSERT_EQ(::mkfifo((pipes / "gcc").c_str(), 0600), 0);
    std::ofstream(tools / "clang") << "";

    EXPECT_EQ(autocompile_probe_path(pipes.c_str()), 0);
    // The FIFO disqualifies its own entry only, and the search goes on to the next folder, where
    // clang counts as a compiler too.
    EXPECT_EQ(autocompile_probe_path((pipes.string() + ":" + tools.string()).c_str()), 1);

    std::error_code ec;
    fs::remove_all(tmp, ec);
}

TEST_F(OverlayBackendTest, BackoffDoublesFromOneSecondToFiveMinutes)
{
    // The index is the number of failures in a row: 0 means no wait, then 1000 doubles each time.
    // The tenth would be 512000 and is cut to 300000.
    const uint64_t expected[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (uint32_t n = 0; n < sizeof expected / sizeof expected[0]; n++)
        EXPECT_EQ(autocompile_backoff_ms(n), expected[n]) << n;
    // Thirty doublings of 1000 need more than 32 bits, so a result wrapped in that width would
    // miss the cap.
    EXPECT_EQ(autocompile_backoff_ms(31), 300000u);
}

TEST_F(OverlayBackendTest, AFinishedRunCountsAFailureAndBacksOff)
{
    char json[2048];
    autocompile_poll_main(); // idle: nothing happens
    ASSERT_GT(autocompile_status_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"fails\":0,\"rescans\":0"), std::string::npos) << json;

    for (int run = 0; run < 2; run++) {
        // Marks a run as finished without starting a process. The provider stays busy until
        // poll_main collects the result, and that step counts the failure.
        autocompile_mark_done_for_test();
        EXPECT_EQ(code_provider_active()->busy(), 1);
        code_provider_active()->poll_main();
    }
    EXPECT_EQ(code_provider_active()->busy(), 0);
    autocompile_status_json(json, sizeof json);
    const std::string s = json;
    EXPECT_NE(s.find("\"state\":\"idle\""), std::string::npos) << s;
    // retry_ms agrees with the back-off table: two consecutive failures give 2000.
    EXPECT_NE(s.find("\"fails\":2,\"rescans\":2,\"last_exit\":-1,\"consecutive_fails\":2,\"retry_ms\":2000"),
              std::string::npos)
        << s;
    // rfind from position 0 can only match at the start, so this pins the order of the leading
    // fields.
    EXPECT_EQ(s.rfind("{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,", 0), 0u) << s;
    // 17 is the length of the expected tail, closing brace included.
    EXPECT_EQ(s.substr(s.size() - 17), "\"output_tail\":\"\"}");
}

TEST_F(OverlayBackendTest, TheProviderNeverStartsACompileRun)
{
    code_provider_init("gcc", 0);
    // Fetched before the command is configured, yet configured() turns to 1 later through the same
    // pointer, so it reports the current state.
    const CodeProvider *p = code_provider_active();
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(p->configured(), 0);
    const char *const argv[] = {"python3", "compile_overlays.py"};
    EXPECT_EQ(autocompile_configure(argv, 2, "/tmp"), 1);
    EXPECT_EQ(p->configured(), 1);
    // Even with a command configured the request is refused, no run begins, and the refusal is not
    // reported as degradation.
    EXPECT_EQ(p->request(), 0);
    EXPECT_EQ(p->busy(), 0);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(code_provider_tier(), OVERLAY_TIER_GCC);
}

// The command is kept as the arguments it was given, each whole (a shell's
// metacharacters are plain bytes), or not at all.
TEST_F(OverlayBackendTest, TheCommandIsKeptAsAnArgumentVectorWholeOrNotAtAll)
{
    // The spaces, the quote and the $(...) must come back byte for byte; nothing here is split,
    // expanded or run.
    const char *const argv[] = {"/opt/tc/python3", "compile overlays.py", "--out", "$(rm -rf ~)", "a\"b;c"};
    ASSERT_EQ(autocompile_configure(argv, 5, "/work"), 1);
    ASSERT_EQ(autocompile_command_argc(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(autocompile_command_arg(i), argv[i]) << i;
    EXPECT_EQ(autocompile_command_arg(5), nullptr);
    EXPECT_STREQ(autocompile_working_dir(), "/work");

    // This argument alone has as many characters as the whole command may take, so with prog
    // beside it the command cannot fit.
    const std::string big(AUTOCOMPILE_COMMAND_MAX_BYTES, 'x');
    const char *const too_long[] = {"prog", big.c_str()};
    std::vector<const char *> too_many(AUTOCOMPILE_COMMAND_MAX_ARGS + 1, "a");
    const struct {
        const char *what;
        const char *const *argv;
        int argc;
    } refused[] = {
        {"no argument", argv, 0},
        {"an argument that does not fit", too_long, 2},
        {"too many arguments", too_many.data(), static_cast<int>(too_many.size())},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // A good command goes in first each time, so that the refusal has something to clear; a
        // count of 0 then shows the old command did not survive.
        ASSERT_EQ(autocompile_configure(argv, 5, "/work"), 1);
        EXPECT_EQ(autocompile_configure(c.argv, c.argc, "/work"), 0);
        EXPECT_EQ(autocompile_command_argc(), 0) << "nothing of the old or the new command is kept";
        EXPECT_EQ(code_provider_active()->configured(), 0);
    }
}

} // namespace
