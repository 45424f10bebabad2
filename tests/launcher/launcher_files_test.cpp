// Native file pickers, run against stub zenity and kdialog scripts that
// record their arguments and give a prepared answer.
#include "launcher/launcher_files.h"
#include "platform_fixture.h"
#include "temp_cwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using launcher_test::ScopedEnv;

namespace {

// Checks the launcher's pickers, warning box and opener by what they hand to a child process and
// what they make of its output and exit status. A test installs tools with stub(), calls
// use_stub_path(), prepares answer() and status(), runs a launcher function and compares calls()
// with the arguments it expects. Test and stub talk through files in the fixture's temporary
// directory, so a new answer takes effect without rewriting the script, and records pile up until
// clear_calls().
const char *const kPs1Patterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.chd", "*.car"};

// Holds exactly one line break, so its single argument is recorded as two lines. warning_call()
// spells out the same two halves, and the texts must change together.
const char kRefused[] = "That file type is not allowed for this picker.\n"
                        "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

class LauncherFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = cwd_.dir() / "bin";
        fs::create_directories(bin_);
        fs::create_directories(cwd_.dir() / "calls");
        // A picker run reads both files, so they must exist even for tests that set neither. The
        // replaced-opener test relies on this 0 for its success.
        answer("");
        status(0);
    }

    // Puts a stub dialog tool on the (otherwise empty) PATH. Each run
    // writes its name and arguments, one a line, to calls/<n>; the warning
    // box prints a line and exits at once (a tool may print on its way out,
    // and must not be killed for it); a picker prints the answer file and exits with the
    // status file's number, or kills itself when the kill file exists.
    void stub(const char *tool)
    {
        const fs::path script = bin_ / tool;
        std::ofstream out(script);
        const std::string d = cwd_.dir().string();
        // The directory is pasted between single quotes, so its path must not contain one. Helpers
        // are named by absolute path because PATH will hold just the stub folder. The run number
        // is the count of files already in calls: the first run writes calls/0, the second
        // calls/1. That works only while runs do not overlap.
        out << "#!/bin/sh\n"
            << "d='" << d << "'\n"
            << "n=$(/bin/ls \"$d/calls\" | /usr/bin/wc -l)\n"
            << "printf '%s\\n' " << tool << " > \"$d/calls/$n\"\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/calls/$n\"; done\n"
            << "[ \"$1\" = --warning ] && echo dismissed && exit 0\n"
            << "[ \"$2\" = --sorry ] && echo dismissed && exit 0\n"
            << "[ -f \"$d/kill.$(/usr/bin/basename \"$0\")\" ] && kill -9 $$\n"
            << "/bin/cat \"$d/answer\"\n"
            << "exit $(/bin/cat \"$d/status\")\n";
        // Closing flushes the script and releases it for execution, since Linux refuses to run a
        // file that is still open for writing. The owner bits then make it executable.
        out.close();
        fs::permissions(script, fs::perms::owner_all);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next launcher call. It replaces the earlier answer and adds no line end of its own.
    void answer(const std::string &text) { std::ofstream(cwd_.dir() / "answer", std::ios::binary) << text; }
    void status(int code) { std::ofstream(cwd_.dir() / "status") << code; }
    // Only the file's presence counts. The tool's name is part of it, so one stub can die while
    // the other works, and it stays in force until a test removes it.
    void kill_on_run(const char *tool) { std::ofstream(cwd_.dir() / (std::string("kill.") + tool)) << ""; }

    // Every recorded run: the tool's name, then its arguments.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> all;
        // Stops at the first missing number, which depends on the stubs numbering their runs from
        // 0 without gaps.
        for (int n = 0;; n++) {
            std::ifstream in(cwd_.dir() / "calls" / std::to_string(n));
            if (!in)
                break;
            std::vector<std::string> args;
            // An argument that contains a line break comes back as several entries, so expected
            // lists must be split the same way.
            for (std::string line; std::getline(in, line);)
                args.push_back(line);
            all.push_back(args);
        }
        return all;
    }
    void clear_calls()
    {
        fs::remove_all(cwd_.dir() / "calls");
        // The folder has to exist again because the stub's redirection does not create it. Being
        // empty, it also restarts the numbering at 0.
        fs::create_directories(cwd_.dir() / "calls");
    }

    // Declared first and so destroyed last: the environment members go before the directory that
    // PATH points into.
    TempCwd cwd_;
    fs::path bin_;
    ScopedEnv session_{"XDG_SESSION_DESKTOP", nullptr};
    ScopedEnv current_{"XDG_CURRENT_DESKTOP", nullptr};
    // Null until use_stub_path() runs, so a test decides when PATH changes.
    std::unique_ptr<ScopedEnv> path_;

    // PATH names the folder, not its contents, so a stub added after this call is found as well.
    void use_stub_path() { path_ = std::make_unique<ScopedEnv>("PATH", bin_.c_str()); }
};

// The warning's message, split at its line break as the stub records it.
std::vector<std::string> warning_call(const std::string &title)
{
    return {"zenity", "--warning", "--no-markup", "--title=" + title,
            "--text=That file type is not allowed for this picker.",
            "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet)."};
}

}  // namespace

// Covers the check made after the dialog has closed: a tool may return a file outside its own
// filter, and the launcher then refuses it and shows the warning.
TEST_F(LauncherFilesTest, AChosenFileIsKeptOnlyWhenItsExtensionMatchesAPattern)
{
    stub("zenity");
    use_stub_path();
    // Matching ignores case, so GAME.CUE passes "*.cue". It looks at the file name alone:
    // "/d.cue/noext" fails "*.cue" although its folder ends that way, and passes once "*" is
    // listed. "*.*" accepts a name without a dot.
    struct Case {
        const char *answer;
        std::vector<const char *> patterns;
        int want;
        const char *want_path;
    } cases[] = {
        {"/tmp/x/GAME.CUE\n", {std::begin(kPs1Patterns), std::end(kPs1Patterns)}, 1, "/tmp/x/GAME.CUE"},
        {"game.iso\n", {std::begin(kPs1Patterns), std::end(kPs1Patterns)}, 1, "game.iso"},
        {"/d/game.Chd", {std::begin(kPs1Patterns), std::end(kPs1Patterns)}, 1, "/d/game.Chd"},
        {"/d/game.txt\n", {std::begin(kPs1Patterns), std::end(kPs1Patterns)}, 0, ""},
        {"/d/game.cue.txt\n", {"*.cue"}, 0, ""},
        {"/d.cue/noext\n", {"*.cue"}, 0, ""},
        {"/d.cue/noext\n", {"*.cue", "*"}, 1, "/d.cue/noext"},
        {"/d/noext\n", {"*.*"}, 1, "/d/noext"},
        // The built-in browser's rule: a pattern without "*" is a whole name.
        {"/d/x.cue\n", {"x.cue", ".cue", "*."}, 1, "/d/x.cue"},
        {"/d/y.cue\n", {"x.cue", ".cue", "*."}, 0, ""},
        {"/d/y.tar.gz\n", {"*.tar.gz"}, 1, "/d/y.tar.gz"}, // a pattern's whole tail, not the last extension
        {"/d/y.gz\n", {"*.tar.gz"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        clear_calls();
        answer(c.answer);
        // Prefilled so that a refusal has to empty the buffer; leaving it untouched would fail the
        // comparison with "".
        char out[64] = "stale";
        EXPECT_EQ(launcher_try_pick_file("Select disc", c.patterns.data(), static_cast<int>(c.patterns.size()),
                                         "PlayStation disc image", out, sizeof out),
                  c.want);
        EXPECT_STREQ(out, c.want_path);
        auto runs = calls();
        // A kept file takes one run, the picker. A refused one takes two, the picker and then the
        // warning under the same title. The assertion stops the test before runs[1] could be read
        // out of range.
        ASSERT_EQ(runs.size(), c.want ? 1u : 2u);
        if (!c.want) {
            EXPECT_EQ(runs[1], warning_call("Select disc"));
        }
    }
    clear_calls();
    answer("/d/x.cue\n");
    char out[64];
    // The 6 is the length of kPs1Patterns and must follow it. This call checks the picker's own
    // arguments, which the loop above does not look at.
    EXPECT_EQ(launcher_try_pick_file("Select disc", kPs1Patterns, 6, "PlayStation disc image", out, sizeof out), 1);
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                           {"zenity", "--file-selection", "--title=Select disc",
                            "--file-filter=PlayStation disc image | *.cue *.bin *.img *.iso *.chd *.car"}}));
}

TEST_F(LauncherFilesTest, EachDialogGetsItsArgumentsAsTheToolExpectsThem)
{
    // Both tools are present, so the desktop's name alone decides which one runs.
    stub("zenity");
    stub("kdialog");
    use_stub_path();
    answer("/a/b.cue\n");
    // The null and the empty entry are counted in the 4 passed below, yet must vanish from the
    // filter, leaving "*.cue *.bin".
    const char *const patterns[] = {"*.cue", nullptr, "", "*.bin"};
    char out[64];
    struct Case {
        const char *desktop;
        // Lambdas without captures convert to this pointer type, which gives pickers with
        // different parameters one shape. Those that take no patterns ignore the last argument.
        int (*pick)(char *, size_t, const char *const *);
        // A null or empty title becomes a default such as "Select file" or "Save file", and a null
        // description drops the label before the patterns. The order differs by tool: zenity wants
        // "Discs | *.cue *.bin", kdialog wants "*.cue *.bin | Discs".
        std::vector<std::string> want;
    } cases[] = {
        {"GNOME",
         [](char *o, size_t n, const char *const *p) { return launcher_pick_file("Pick", p, 4, "Discs", o, n); },
         {"zenity", "--file-selection", "--title=Pick", "--file-filter=Discs | *.cue *.bin"}},
        {"GNOME", [](char *o, size_t n, const char *const *) { return launcher_pick_file(nullptr, nullptr, 0, nullptr, o, n); },
         {"zenity", "--file-selection", "--title=Select file", "--file-filter=*", "--file-filter=All files | *"}},
        {"GNOME",
         [](char *o, size_t n, const char *const *p) { return launcher_pick_save_file("", p, 4, nullptr, o, n); },
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save file", "--file-filter=*.cue *.bin"}},
        {"GNOME", [](char *o, size_t n, const char *const *) { return launcher_pick_folder(nullptr, o, n); },
         {"zenity", "--file-selection", "--directory", "--title=Select folder"}},
        {"GNOME", [](char *o, size_t n, const char *const *) { return launcher_pick_rom(o, n); },
         {"zenity", "--file-selection", "--title=Select game file", "--file-filter=*", "--file-filter=All files | *"}},
        {"KDE",
         [](char *o, size_t n, const char *const *p) { return launcher_pick_file("Pick", p, 4, "Discs", o, n); },
         {"kdialog", "--getopenfilename", ".", "*.cue *.bin | Discs", "--title", "Pick"}},
        {"plasmawayland",
         [](char *o, size_t n, const char *const *p) { return launcher_pick_save_file("Keep", p, 4, nullptr, o, n); },
         {"kdialog", "--getsavefilename", ".", "*.cue *.bin", "--title", "Keep"}},
        {"lxqt", [](char *o, size_t n, const char *const *) { return launcher_pick_folder("Where", o, n); },
         {"kdialog", "--getexistingdirectory", ".", "--title", "Where"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want[0] + " " + c.want[1] + " " + c.desktop);
        // Lives for one pass of the loop, so no case inherits the desktop of the one before.
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
        clear_calls();
        EXPECT_EQ(c.pick(out, sizeof out, patterns), 1);
        EXPECT_STREQ(out, "/a/b.cue");
        auto runs = calls();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], c.want);
    }
}

TEST_F(LauncherFilesTest, TheAnswerIsOneLineThatFitsTheOutput)
{
    stub("zenity");
    use_stub_path();
    // One line end is removed, be it "\n", "\r\n" or a lone "\r". If a break remains after that,
    // as in "/home/p/a\n\n", the whole answer is refused. A non-zero status gives 0 even when a
    // path was printed.
    struct Case {
        const char *answer;
        int status;
        int want;
        const char *want_path;
    } cases[] = {
        {"/home/p/games/\n", 0, 1, "/home/p/games/"},
        {"/home/p/a\r\n", 0, 1, "/home/p/a"},
        {"/home/p/a\r", 0, 1, "/home/p/a"},
        // A name holding a line break comes back as two lines: refused, never cut.
        {"/home/p/a\r\nsecond line\n", 0, 0, ""},
        {"/home/p/Game\nOther\n", 0, 0, ""},
        {"/home/p/a\n\n", 0, 0, ""},   // a name ending in a line break
        {"/home/p/a\n\r\n", 0, 0, ""},
        {"/12345678901234\n", 0, 1, "/12345678901234"}, // exactly capacity - 1
        {"/12345678901234", 0, 1, "/12345678901234"},   // no line end
        {"/123456789012345\n", 0, 0, ""},               // one more: refused, not cut
        {"/1234567890123456789012345", 0, 0, ""},
        {"\n/late\n", 0, 0, ""},               // an empty first line
        {"/home/p\n", 1, 0, ""},               // cancelled
        {"", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        answer(c.answer);
        status(c.status);
        // Room for 15 characters and the terminator: "/12345678901234" just fits, while one more
        // digit is refused.
        char out[16] = "stale";
        // The folder picker has no patterns to match, so a 0 here comes from the answer or the
        // status and not from an extension.
        EXPECT_EQ(launcher_pick_folder("Folder", out, sizeof out), c.want);
        EXPECT_STREQ(out, c.want_path);
    }
}

TEST_F(LauncherFilesTest, AToolThatCannotRunLetsTheOtherTryAndOtherwiseReportsMinusOne)
{
    char out[64] = "stale";
    use_stub_path();
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    // -1 means that no dialog could run, which a caller can tell from the 0 of a cancel.
    // launcher_pick_file() reports 0 for the same situation.
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), 0);
    // Without a buffer, or with no room in it, there is nowhere to put a path, so this also counts
    // as -1.
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, nullptr, 8), -1);
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, 0), -1);

    stub("zenity");
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    answer("/d/game.cue\n");
    kill_on_run("zenity");
    // The tool is found and starts but dies by a signal, which counts as unable to run, not as a
    // cancel.
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");

    // On a KDE desktop without kdialog, zenity serves; with kdialog, a kdialog
    // that cannot run hands over to zenity, but a cancelled one does not.
    ScopedEnv desktop("XDG_SESSION_DESKTOP", "KDE");
    std::filesystem::remove(cwd_.dir() / "kill.zenity");
    clear_calls();
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), 1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0][0], "zenity");

    stub("kdialog");
    kill_on_run("kdialog");
    clear_calls();
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), 1);
    // The stub records its call before killing itself, so the failed kdialog run still appears,
    // ahead of zenity.
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0][0], "kdialog");
    EXPECT_EQ(calls()[1][0], "zenity");

    std::filesystem::remove(cwd_.dir() / "kill.kdialog");
    // Both stubs share this status, so the single call below is what shows that zenity was not
    // asked after a cancel.
    status(1);
    clear_calls();
    EXPECT_EQ(launcher_try_pick_file("T", kPs1Patterns, 6, nullptr, out, sizeof out), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0][0], "kdialog");
}

TEST_F(LauncherFilesTest, TheWarningBoxUsesTheDesktopsTool)
{
    stub("zenity");
    stub("kdialog");
    use_stub_path();
    // No desktop is named at this point, and zenity is the choice. The inner block then names KDE
    // for one call.
    launcher_warning_box("Title", kRefused);
    {
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
        launcher_warning_box("Title", "Short");
    }
    auto runs = calls();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], warning_call("Title"));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"kdialog", "--title", "Title", "--sorry", "Short"}));
}

TEST_F(LauncherFilesTest, TheOpenerGetsTheAddressAsItsOneArgumentAndReportsItsExitStatus)
{
    stub("xdg-open");
    use_stub_path();
    // Shell syntax in the address stays inside the one argument: no shell
    // ever sees it, so nothing runs and no file appears.
    const std::string address = "https://example.org/a b;touch pwned'$(touch pwned2)";
    EXPECT_EQ(launcher_open_in_shell(address.c_str()), 1);
    status(3);
    EXPECT_EQ(launcher_open_in_shell("https://example.org/"), 0);
    // An empty or null target gives 0 without starting the tool: only the two calls above are
    // recorded.
    EXPECT_EQ(launcher_open_in_shell(""), 0);
    EXPECT_EQ(launcher_open_in_shell(nullptr), 0);
    auto runs = calls();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"xdg-open", address}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"xdg-open", "https://example.org/"}));
    EXPECT_FALSE(fs::exists(cwd_.dir() / "pwned"));
    EXPECT_FALSE(fs::exists(cwd_.dir() / "pwned2"));
}

TEST_F(LauncherFilesTest, AReplacedOpenerIsCalledUntilItIsReset)
{
    stub("xdg-open");
    use_stub_path();
    // Static because the replacement is a plain function pointer, whose lambda cannot capture a
    // local. It outlives the test, hence the clear() for repeated runs in one process.
    static std::vector<std::string> seen;
    seen.clear();
    launcher_set_open_in_shell_fn([](const char *target) {
        seen.push_back(target);
        return 1;
    });
    EXPECT_EQ(launcher_open_in_shell("https://example.org/x"), 1);
    // Null brings back the real opener. Left in place, the replacement would also serve later
    // tests in this process.
    launcher_set_open_in_shell_fn(nullptr);
    EXPECT_EQ(launcher_open_in_shell("https://example.org/y"), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"https://example.org/x"}));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0][1], "https://example.org/y");
}
