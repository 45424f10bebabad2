// debug_output_path_test.cpp: client-chosen file names stay inside the debug
// folder of the writable-state directory.
#include "core/safe_file.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server_internal.h"
#include "full_tmpfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh temporary root with two sibling folders: state_, which is handed to
// the path code, and outside_, which must stay untouched, so anything new in it shows that a name
// escaped. The state directory outlives a single call, so it is set before each test and cleared
// after it.
class DebugOutputPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable string,
        // and root_ can be taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "korvane_dbgout_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        state_ = root_ / "state";
        outside_ = root_ / "outside";
        fs::create_directories(state_);
        fs::create_directories(outside_);
        debug_output_set_state_dir(state_.c_str());
    }
    void TearDown() override
    {
        debug_output_set_state_dir(nullptr);
        // The error_code overload keeps a failed cleanup from throwing out of TearDown. Links
        // inside the tree are removed as links, without touching what they point to.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The resolved path, or "refused: <reason>".
    static std::string resolve(const char *name)
    {
        // Both outcomes come back as one string, so a single comparison checks success or refusal
        // together with its exact path or reason.
        char out[DEBUG_OUTPUT_PATH_BYTES];
        char error[256];
        if (!debug_output_resolve(name, out, sizeof out, error, sizeof error))
            return std::string("refused: ") + error;
        return out;
    }

    // Counts files and folders at every depth, without descending through symbolic links.
    static size_t entries(const fs::path &dir)
    {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
            n++;
        return n;
    }

    fs::path root_, state_, outside_;
};

const std::string k_rule = std::string("refused: ") + DEBUG_OUTPUT_PATH_RULE;

TEST_F(DebugOutputPath, NamesThatBreakTheRuleAreRefusedBeforeAnythingIsMade)
{
    const std::string absolute = (outside_ / "x.json").string();
    // The array keeps a bare pointer into absolute, so that string must outlive the loop.
    const char *names[] = {
        absolute.c_str(), // absolute, even to a folder that exists
        "/tmp/x",
        "../x",           // leaves the debug folder
        "a/../../x",      // leaves it through a folder first
        "a/..",
        "..",
        "",
        ".",
        "./x",            // "." components are refused too
        "a//x",           // empty component
        "dir/",           // no file name
        "x\ny",           // control character
        "\xFF\xFE.json",  // not UTF-8: no reply could name it
        "a/\xC3.json",    // a lead byte without its continuation
        "\xC0\xAF.json",  // an overlong slash
        "\xED\xA0\x80",   // a surrogate
    };
    for (const char *name : names) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        EXPECT_EQ(resolve(name), k_rule);
    }
    EXPECT_EQ(resolve(nullptr), k_rule);
    // Checked once after all the names: the name has to be judged before any folder is created, or
    // a bad request would still leave a trace on disk.
    EXPECT_FALSE(fs::exists(state_ / "debug")) << "a refused name made the debug folder";
    EXPECT_EQ(entries(outside_), 0u);
}

TEST_F(DebugOutputPath, APlainNameLandsInTheDebugFolderMadeOnDemand)
{
    EXPECT_EQ(resolve("x.json"), (state_ / "debug" / "x.json").string());
    EXPECT_TRUE(fs::is_directory(state_ / "debug"));
    EXPECT_FALSE(fs::exists(state_ / "debug" / "x.json")) << "resolving creates no file";

    // Both missing levels, runs and day1, are made by one call; only the last component is left
    // for the caller to create.
    EXPECT_EQ(resolve("runs/day1/x.json"), (state_ / "debug" / "runs" / "day1" / "x.json").string());
    EXPECT_TRUE(fs::is_directory(state_ / "debug" / "runs" / "day1"));

    // A name that is a folder is no file to write.
    EXPECT_EQ(resolve("runs/day1"), "refused: path names a folder");

    // UTF-8 beyond ASCII is a name like any other.
    EXPECT_EQ(resolve("r\xC3\xA9sum\xC3\xA9/\xE2\x82\xAC.json"),
              (state_ / "debug" / "r\xC3\xA9sum\xC3\xA9" / "\xE2\x82\xAC.json").string());
}

TEST_F(DebugOutputPath, ASymbolicLinkOnTheWayIsRefused)
{
    // link is where the symbolic link is planted, and name is a request whose path runs through
    // that spot or ends on it.
    struct LinkCase {
        const char *what;
        fs::path link;       // made as a link to the outside folder (or a file there)
        bool to_file;
        const char *name;
    };
    const LinkCase cases[] = {
        {"the debug folder itself", state_ / "debug", false, "x.json"},
        {"a folder of the name", state_ / "debug" / "a", false, "a/x.json"},
        {"a deeper folder", state_ / "debug" / "a" / "b", false, "a/b/c/x.json"},
        {"the file", state_ / "debug" / "x.json", true, "x.json"},
    };
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first case runs.
    std::ofstream(outside_ / "target.json") << "kept";
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Drops the previous case's tree. After the first case debug is itself a link, and only
        // the link goes, so target.json survives.
        fs::remove_all(state_ / "debug", ec);
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.to_file ? outside_ / "target.json" : outside_, c.link);
        EXPECT_EQ(resolve(c.name), k_rule);
        // The one entry is target.json. Had a/b/c/x.json been followed through the link at b,
        // folder c would appear here and make it two.
        EXPECT_EQ(entries(outside_), 1u) << "something was made outside";
    }
    std::ifstream kept(outside_ / "target.json");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
}

TEST_F(DebugOutputPath, WithoutAStateDirectoryEveryNameIsRefused)
{
    // Undoes what SetUp set. The name is a good one, so the refusal carries its own reason instead
    // of the rule text.
    debug_output_set_state_dir(nullptr);
    EXPECT_EQ(resolve("x.json"), "refused: no writable-state directory for debug files");
    debug_output_set_state_dir(std::string(5000, 'a').c_str()); // too long to keep: forgotten
    EXPECT_EQ(resolve("x.json"), "refused: no writable-state directory for debug files");
}

// The request reading: default, capacity and the error envelope.
TEST_F(DebugOutputPath, RequestKeysBeyondTheirCapacityAreRefusedNotCut)
{
    ASSERT_EQ(debug_reply_init(), 1);
    struct RequestCase {
        std::string line;
        std::string want; // resolved path, or the reply text
    };
    // Sixteen characters need 17 bytes with the terminator; substr(1) leaves 15, which fit the
    // capacity of 16 passed below.
    const std::string long_name(16, 'n');
    const RequestCase cases[] = {
        {R"({"cmd":"t","id":3})", (state_ / "debug" / "fallback.json").string()},
        {R"({"cmd":"t","path":"mine.json","id":3})", (state_ / "debug" / "mine.json").string()},
        // 15 characters fill a 16-byte key exactly.
        {"{\"cmd\":\"t\",\"path\":\"" + long_name.substr(1) + "\",\"id\":3}",
         (state_ / "debug" / long_name.substr(1)).string()},
        // 16 would be cut to 15: another file, so refused.
        {"{\"cmd\":\"t\",\"path\":\"" + long_name + "\",\"id\":3}",
         "{\"id\":3,\"ok\":false,\"error\":\"path refused: a relative name inside the debug folder, without "
         "\\\"..\\\" and without symbolic links\"}\n"},
        {R"({"cmd":"t","path":"/etc/x","id":3})",
         "{\"id\":3,\"ok\":false,\"error\":\"path refused: a relative name inside the debug folder, without "
         "\\\"..\\\" and without symbolic links\"}\n"},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.line);
        char out[DEBUG_OUTPUT_PATH_BYTES];
        // A refusal is written as a reply, and replies are collected only between begin and end,
        // so the call has to sit inside the pair.
        debug_reply_begin();
        const int ok = debug_output_path_from_request(3, c.line.c_str(), "path", "fallback.json", 16, out);
        debug_reply_end(3);
        size_t n = 0;
        const char *text = debug_reply_text(&n);
        const std::string reply(text, n);
        EXPECT_EQ(ok ? std::string(out) : reply, c.want);
        // A resolved path must leave the reply empty, so that the command can still write its own
        // answer.
        if (ok) {
            EXPECT_EQ(reply, "");
        }
    }
}

TEST_F(DebugOutputPath, AWriteIntoAFullFolderFailsAndLeavesNoFile)
{
    // The folder has to exist first, because it serves as the mount point.
    fs::create_directories(state_ / "debug");
    // The lambda reports through its returned string, which holds the error number and whether a
    // file remains, and the checks are made afterwards on r.answer.
    const FullTmpfsResult r = run_on_full_tmpfs(state_ / "debug", [] {
        char out[DEBUG_OUTPUT_PATH_BYTES];
        if (!debug_output_resolve("x.json", out, sizeof out, nullptr, 0))
            return std::string("not resolved");
        const std::string text(8192, 'x');
        const int err = safe_file_write_atomic(out, text.data(), text.size(), 0);
        struct stat st;
        // lstat does not follow links, so even a dangling link left under that name would count as
        // a file.
        return std::to_string(err) + (lstat(out, &st) == 0 ? " file left" : " no file");
    });
    // Without the mount the folder is not full and the result would prove nothing, so the test is
    // skipped and shows the answer as the reason.
    if (!r.mounted)
        GTEST_SKIP() << "no private tmpfs mount here: " << r.answer;
    EXPECT_EQ(r.answer, std::to_string(ENOSPC) + " no file");
}

} // namespace
