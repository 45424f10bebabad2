// The one safe open and the one atomic writer: what each refuses, and that a
// failed or killed replacement never costs the old file.
#include "core/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own. Tests compare names() with an exact list, so a temporary
// left behind in that folder shows up as an extra entry.
class SafeFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "korvane_safe_file_XXXXXX").string();
        // mkdtemp writes the generated name over the X characters in tmpl, so dir_ may be set only
        // after it. A failed assertion here makes GoogleTest skip the test body.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload reports a failed clean-up through ec instead of throwing out of
        // TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    static void put(const std::string &p, const std::string &text)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller goes on.
        std::ofstream(p, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so compare against text that is not
    // empty when the file has to exist.
    static std::string get(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs `body` in a child with an alarm: a blocking open shows as a failure
    // instead of a hung test.
    static bool in_child(void (*body)(const std::string &), const std::string &arg)
    {
        // The body is a plain function pointer, so its lambdas cannot capture and get the path
        // through arg. Returning means success; a failure is reported with a nonzero _exit, which
        // also keeps the child out of the parent's test reporting and exit handlers.
        pid_t child = ::fork();
        if (child == 0) {
            ::alarm(10);
            body(arg);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // SIGALRM is not handled, so a child that blocks for 10 seconds is killed by it. WIFEXITED
        // is then false and the helper returns false.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A Unix socket bound at p; its descriptor, or -1.
    static int bound_socket(const std::string &p)
    {
        // Binding is what creates the socket's entry in the folder. Closing the descriptor does
        // not remove that entry; TearDown does, together with the folder.
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", p.c_str());
        if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            ::close(sock);
            return -1;
        }
        return sock;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to allow comparison with
        // a literal list. Names with a leading dot are included and sort before those that start
        // with a letter.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_;
};

TEST_F(SafeFileTest, OpensRegularFilesAndRefusesEverythingElseWithoutBlocking)
{
    put(path("card.mcd"), "0123456789");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    fs::create_symlink("card.mcd", path("link"));
    // The link itself is allowed here, so the refusal has to come from the type of what it leads
    // to.
    fs::create_symlink("fifo", path("link_to_fifo"));
    const int sock = bound_socket(path("sock"));
    ASSERT_GE(sock, 0);

    struct Case {
        const char *what;
        std::string path;
        uint64_t cap;
        unsigned flags;
        int want;  // >= 0: opens
        // A null reason means the text is not compared, only the error code.
        const char *reason;
    };
    // card.mcd holds 10 bytes, so a cap of 10 passes and a cap of 9 is refused: the cap is the
    // largest size still allowed.
    const Case cases[] = {
        {"regular file", path("card.mcd"), SAFE_FILE_NO_CAP, 0, 0, ""},
        {"exactly at the cap", path("card.mcd"), 10, 0, 0, ""},
        {"one byte over the cap", path("card.mcd"), 9, 0, SAFE_FILE_ERR_TOO_LARGE, "larger than 9 bytes (10)"},
        {"missing", path("nothing"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_MISSING, "No such file or directory"},
        {"missing folder on the way", path("nothing/x"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_MISSING, nullptr},
        {"FIFO", path("fifo"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file"},
        {"link to a FIFO", path("link_to_fifo"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file"},
        {"folder", path("folder"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_NOT_REGULAR, "it is a folder"},
        {"socket", path("sock"), SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file"},
        {"character device", "/dev/zero", SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file"},
        {"link followed", path("link"), SAFE_FILE_NO_CAP, 0, 0, ""},
        {"link refused by NO_FOLLOW", path("link"), SAFE_FILE_NO_CAP, SAFE_FILE_NO_FOLLOW, SAFE_FILE_ERR_NOT_REGULAR,
         "a symbolic link"},
        {"empty name", "", SAFE_FILE_NO_CAP, 0, SAFE_FILE_ERR_ARG, "no file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char reason[96] = "";
        // 77 matches no file here, so finding it unchanged after a refusal shows that the size was
        // never written.
        uint64_t size = 77;
        int fd = safe_file_open_read(c.path.c_str(), c.cap, c.flags, &size, reason, sizeof reason);
        if (c.want == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(size, 10u);
            // Opening a FIFO without O_NONBLOCK would wait for a writer, but the caller must not
            // inherit that flag, since its reads expect a blocking descriptor.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor is handed back blocking";
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char buf[4];
            // The last two arguments are length and offset: 4 bytes from offset 6 end exactly at
            // byte 10. From offset 7 only 3 bytes remain, so the next call returns 0 rather than a
            // partial result.
            EXPECT_EQ(safe_file_read_exact(fd, buf, 4, 6), 1);
            EXPECT_EQ(std::string(buf, 4), "6789");
            EXPECT_EQ(safe_file_read_exact(fd, buf, 4, 7), 0) << "a short read is a failure";
            ::close(fd);
        } else {
            EXPECT_EQ(fd, c.want);
            EXPECT_EQ(size, 77u) << "no size on a refusal";
            if (c.reason) {
                EXPECT_STREQ(reason, c.reason);
            }
        }
    }
    ::close(sock);
}

TEST_F(SafeFileTest, AFifoNeverBlocksTheOpenEvenWithNoWriter)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // This runs in a child because an ordinary read-only open of a FIFO with no writer waits for
    // one, which would hang the whole test program.
    EXPECT_TRUE(in_child(
        [](const std::string &p) {
            uint8_t *bytes = nullptr;
            size_t n = 0;
            // A null reason buffer of length 0 is allowed for callers that need only the code.
            if (safe_file_read_all(p.c_str(), SAFE_FILE_NO_CAP, 0, &bytes, &n, nullptr, 0) !=
                SAFE_FILE_ERR_NOT_REGULAR)
                ::_exit(1);
        },
        path("fifo")));
}

// What an in-place write opens and what it refuses; every refusal leaves
// what is at the name, and what a link names, as it was.
TEST_F(SafeFileTest, InPlaceWritesOpenOnlyARegularFileOfOneName)
{
    put(path("report.json"), "older report");
    put(path("log.jsonl"), "line 1\n");
    put(path("theirs.txt"), "not ours");
    put(path("twice"), "two names");
    // A second hard link makes the two names share one content, so writing in place through either
    // would change the other as well.
    ASSERT_EQ(::link(path("twice").c_str(), path("twice_too").c_str()), 0);
    fs::create_symlink("theirs.txt", path("link"));
    fs::create_symlink("nowhere", path("dangling"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    const int sock = bound_socket(path("sock"));
    ASSERT_GE(sock, 0);

    struct Case {
        const char *what;
        std::string path;
        unsigned flags;
        // Only 0 stands for success in this table; the other values are the exact error codes
        // expected in place of a descriptor.
        int want;             // >= 0: opens
        const char *reason;
        const char *after;    // the file's text after writing "new" (when it opens)
    };
    // Each refused entry is something an ordinary open for writing could follow, create through,
    // block on or send data into, or else a name that cannot be opened at all.
    const Case cases[] = {
        {"regular file, emptied", path("report.json"), 0, 0, "", "new"},
        {"regular file, appended", path("log.jsonl"), SAFE_FILE_APPEND, 0, "", "line 1\nnew"},
        {"created", path("fresh.txt"), 0, 0, "", "new"},
        {"link to a file", path("link"), 0, SAFE_FILE_ERR_NOT_REGULAR, "a symbolic link", nullptr},
        {"link to a file, appending", path("link"), SAFE_FILE_APPEND, SAFE_FILE_ERR_NOT_REGULAR, "a symbolic link",
         nullptr},
        {"dangling link (would create its target)", path("dangling"), 0, SAFE_FILE_ERR_NOT_REGULAR,
         "a symbolic link", nullptr},
        {"file with a second name", path("twice"), 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file", nullptr},
        {"FIFO", path("fifo"), 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file", nullptr},
        {"folder", path("folder"), 0, SAFE_FILE_ERR_NOT_REGULAR, "it is a folder", nullptr},
        {"socket", path("sock"), 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file", nullptr},
        {"character device", "/dev/null", 0, SAFE_FILE_ERR_NOT_REGULAR, "not a regular file", nullptr},
        {"missing folder on the way", path("nothing/x"), 0, SAFE_FILE_ERR_MISSING, nullptr, nullptr},
        {"empty name", "", 0, SAFE_FILE_ERR_ARG, "no file name", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char reason[96] = "";
        const int fd = safe_file_open_write(c.path.c_str(), c.flags, reason, sizeof reason);
        if (c.want == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor is handed back blocking";
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            // Both modes are checked by the whole text. If "older report" were not emptied first,
            // writing three bytes would leave "newer report"; with SAFE_FILE_APPEND the old line
            // has to stay in front.
            EXPECT_EQ(get(c.path), c.after);
        } else {
            EXPECT_EQ(fd, c.want);
            if (c.reason) {
                EXPECT_STREQ(reason, c.reason);
            }
        }
    }
    // These checks run after all the cases, so they cover both the plain and the appending attempt
    // on the link.
    EXPECT_EQ(get(path("theirs.txt")), "not ours");
    EXPECT_EQ(get(path("twice_too")), "two names");
    EXPECT_TRUE(fs::is_symlink(path("link")));
    // fs::exists follows links, so the target's own name is tested: opening the dangling link must
    // not have created it.
    EXPECT_FALSE(fs::exists(path("nowhere")));
    EXPECT_EQ(fs::status(path("fifo")).type(), fs::file_type::fifo);
    ::close(sock);
}

// A FIFO at the name, with no reader and with one: the open neither waits
// for a reader nor writes into the pipe.
TEST_F(SafeFileTest, AnInPlaceWriteNeverBlocksOnAFifo)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(in_child(
        [](const std::string &p) {
            // With no reader, a blocking open for writing would wait here until the alarm kills
            // the child.
            if (safe_file_open_write(p.c_str(), 0, nullptr, 0) != SAFE_FILE_ERR_NOT_REGULAR)
                ::_exit(1);
            // O_NONBLOCK lets the reader open at once although there is no writer. With a reader
            // present, an open for writing would succeed, so the second refusal cannot rest on the
            // open itself failing.
            const int reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader < 0 || safe_file_open_write(p.c_str(), SAFE_FILE_APPEND, nullptr, 0) !=
                                  SAFE_FILE_ERR_NOT_REGULAR)
                ::_exit(2);
            char byte;
            // An empty pipe gives 0 or -1 on this non-blocking descriptor, so only a positive
            // count proves that data was written. The exit codes 1 to 3 tell the steps apart when
            // debugging; in_child reports any of them as failure.
            if (::read(reader, &byte, 1) > 0)
                ::_exit(3); // something was written into the pipe
        },
        path("fifo")));
}

TEST_F(SafeFileTest, ReadAllHandsBackTheBytesTerminatedAndHonoursItsCap)
{
    std::string big(70000, 'k');
    // The different last byte shows that the read reached the end of the file, not just that a
    // buffer of the right size came back.
    big[69999] = 'z';
    put(path("big"), big);
    put(path("empty"), "");
    uint8_t *bytes = nullptr;
    size_t n = 0;
    ASSERT_EQ(safe_file_read_all(path("big").c_str(), 70000, 0, &bytes, &n, nullptr, 0), 0);
    EXPECT_EQ(n, 70000u);
    EXPECT_EQ(bytes[69999], 'z');
    EXPECT_EQ(bytes[70000], 0) << "one NUL past the end";
    // The buffer belongs to the caller after a successful read and is released with std::free.
    std::free(bytes);

    char reason[96];
    // The pointer still holds the freed address, so it is cleared first. The null check below then
    // shows that a refused read hands out no buffer.
    bytes = nullptr;
    EXPECT_EQ(safe_file_read_all(path("big").c_str(), 69999, 0, &bytes, &n, reason, sizeof reason),
              SAFE_FILE_ERR_TOO_LARGE);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_STREQ(reason, "larger than 69999 bytes (70000)");

    // An empty file fits a cap of 0. The call still returns a buffer, because the terminating NUL
    // needs one byte, and so it has to be freed too.
    ASSERT_EQ(safe_file_read_all(path("empty").c_str(), 0, 0, &bytes, &n, nullptr, 0), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(bytes[0], 0);
    std::free(bytes);
}

TEST_F(SafeFileTest, ReplacementKeepsLinksModeAndLeavesNoTemporary)
{
    fs::create_directory(path("real"));
    put(path("real/settings.toml"), "old");
    // The mode is set explicitly so that the later check does not depend on the umask of the test
    // run.
    ASSERT_EQ(::chmod(path("real/settings.toml").c_str(), 0640), 0);
    fs::create_symlink("real/settings.toml", path("middle"));
    // The name leads through two links, settings.toml to middle to real/settings.toml. The write
    // has to follow the chain to its end, because renaming a new file over either link would
    // replace the link and leave the real file old.
    fs::create_symlink("middle", path("settings.toml"));

    ASSERT_EQ(safe_file_write_atomic(path("settings.toml").c_str(), "new!", 4, 0), 0);
    EXPECT_TRUE(fs::is_symlink(path("settings.toml")));
    EXPECT_TRUE(fs::is_symlink(path("middle")));
    EXPECT_EQ(get(path("real/settings.toml")), "new!");
    struct stat st;
    ASSERT_EQ(::stat(path("real/settings.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"middle", "real", "settings.toml"}));

    fs::create_symlink("loop_b", path("loop_a"));
    fs::create_symlink("loop_a", path("loop_b"));
    // The two links name each other, so no final target exists. The result is a plain errno value,
    // unlike the SAFE_FILE_ERR codes of the open functions.
    EXPECT_EQ(safe_file_write_atomic(path("loop_a").c_str(), "x", 1, 0), ELOOP);
}

TEST_F(SafeFileTest, ReplaceLinkReplacesALinkItselfAndLeavesWhatItNamed)
{
    put(path("elsewhere.png"), "theirs");
    fs::create_symlink("elsewhere.png", path("shot.png"));

    // With this flag the name itself is replaced and the link is not followed, the opposite of the
    // default shown by the previous test.
    ASSERT_EQ(safe_file_write_atomic(path("shot.png").c_str(), "png!", 4, SAFE_FILE_REPLACE_LINK), 0);
    EXPECT_FALSE(fs::is_symlink(path("shot.png")));
    EXPECT_EQ(get(path("shot.png")), "png!");
    EXPECT_EQ(get(path("elsewhere.png")), "theirs");
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere.png", "shot.png"}));
}

TEST_F(SafeFileTest, NewFilesTakeTheUmaskAndCreateOnlyNeverReplaces)
{
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could leave the test early. A new file gets 0666 with the bits of 027 removed, which is
    // 0640.
    mode_t old = ::umask(027);
    int rc = safe_file_write_atomic(path("card1.mcd").c_str(), "abc", 3, SAFE_FILE_CREATE_ONLY);
    ::umask(old);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(::stat(path("card1.mcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The refusal must leave both the old text and the folder as they were: the name list below
    // would show a temporary that was not removed.
    EXPECT_EQ(safe_file_write_atomic(path("card1.mcd").c_str(), "zzz", 3, SAFE_FILE_CREATE_ONLY), EEXIST);
    EXPECT_EQ(get(path("card1.mcd")), "abc");
    EXPECT_EQ(names(), (std::vector<std::string>{"card1.mcd"}));
}

TEST_F(SafeFileTest, StreamingWriterCommitsWholeOrAbortsWithoutTrace)
{
    put(path("state.pst"), "previous");
    SafeFileWriter w;
    ASSERT_EQ(safe_file_begin(&w, path("state.pst").c_str(), 0), 0);
    // The results of single writes are not looked at here; the commit returns the outcome of the
    // whole replacement.
    safe_file_write(&w, "part one,", 9);
    EXPECT_EQ(get(path("state.pst")), "previous") << "nothing shows before the commit";
    safe_file_abort(&w);
    EXPECT_EQ(get(path("state.pst")), "previous");
    EXPECT_EQ(names(), (std::vector<std::string>{"state.pst"}));

    // The same writer object is used again, so begin has to set it up afresh after an abort.
    ASSERT_EQ(safe_file_begin(&w, path("state.pst").c_str(), 0), 0);
    safe_file_write(&w, "part one,", 9);
    safe_file_write(&w, " part two", 9);
    ASSERT_EQ(safe_file_commit(&w), 0);
    EXPECT_EQ(get(path("state.pst")), "part one, part two");
    EXPECT_EQ(names(), (std::vector<std::string>{"state.pst"}));
}

TEST_F(SafeFileTest, AWriteThatFailsKeepsTheOldFileAndRemovesItsTemporary)
{
    put(path("card1.mcd"), "the player's saves");
    // A file size limit makes the write fail part-way, as a full disk would.
    std::string p = path("card1.mcd");
    // The limit is set in a child because it applies to the whole process, and a lowered hard
    // limit cannot be raised again without privilege.
    EXPECT_TRUE(in_child(
        [](const std::string &target) {
            ::signal(SIGXFSZ, SIG_IGN);
            // At most 4 of the 18 bytes fit. SIGXFSZ would normally kill the process at that
            // point; with the signal ignored, the write fails with EFBIG and the clean-up code
            // gets to run.
            struct rlimit lim = {4, 4};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            if (safe_file_write_atomic(target.c_str(), "a much longer text", 18, 0) != EFBIG)
                ::_exit(1);
        },
        p));
    EXPECT_EQ(get(p), "the player's saves");
    EXPECT_EQ(names(), (std::vector<std::string>{"card1.mcd"}));
}

TEST_F(SafeFileTest, StaleTemporariesOfAKilledWriteGoButLookalikesStay)
{
    put(path("card1.mcd"), "saves");
    // A temporary is named by a dot, the file's name, ".tmp." and exactly six characters. The
    // entries below each break one condition: the length, the file's name or the type.
    put(path(".card1.mcd.tmp.AbC123"), "torn");      // exactly a temporary's name
    put(path(".card1.mcd.tmp.AbC1234"), "keep");     // one character too many
    put(path(".card2.mcd.tmp.AbC123"), "keep");      // another file's
    fs::create_directory(path(".card1.mcd.tmp.DDDDDD"));  // not a regular file
    safe_file_remove_stale_temps(path("card1.mcd").c_str());
    // Just one entry is gone, the torn regular file. The directory stays although its name fits
    // the pattern exactly, and card1.mcd itself is untouched.
    EXPECT_EQ(names(), (std::vector<std::string>{".card1.mcd.tmp.AbC1234", ".card1.mcd.tmp.DDDDDD",
                                                 ".card2.mcd.tmp.AbC123", "card1.mcd"}));
}

TEST_F(SafeFileTest, FolderSyncReportsWhyItCouldNotSync)
{
    put(path("plain"), "x");
    // The result is 0 or an errno value. ENOTDIR for an existing plain file shows that the path
    // must be a folder, and an empty or null name gives EINVAL.
    EXPECT_EQ(safe_file_sync_dir(dir_.c_str()), 0);
    EXPECT_EQ(safe_file_sync_dir(path("absent").c_str()), ENOENT);
    EXPECT_EQ(safe_file_sync_dir(path("plain").c_str()), ENOTDIR);
    EXPECT_EQ(safe_file_sync_dir(""), EINVAL);
    EXPECT_EQ(safe_file_sync_dir(nullptr), EINVAL);
}

}  // namespace
