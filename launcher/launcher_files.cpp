/* launcher_files.cpp: native file pickers and the desktop's opener. The tool
** is found on the PATH and started with posix_spawnp and an argument vector:
** the title, patterns, paths and addresses never pass through a shell. Its standard error goes to /dev/null and
** its first output line is the answer. A terminal interrupt or SIGTERM
** posted while a tool runs ends the tool (a cancel), so a dialog never holds
** the launcher open against the signal. */
#include "launcher/launcher_files.h"

#include "core/fatal_halt.h"

#include <SDL3/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

enum class Dialog { open_file, save_file, folder };

/* How often a waiting dialog looks for a posted soft exit. */
const int kSoftExitPollMs = 50;

const char kRefusedMessage[] =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

bool tool_on_path(const char *name)
{
    const char *path = getenv("PATH");
    if (!path || !name || !name[0])
        return false;
    char copy[4096];
    snprintf(copy, sizeof copy, "%s", path);
    char *save = nullptr;
    for (char *dir = strtok_r(copy, ":", &save); dir; dir = strtok_r(nullptr, ":", &save)) {
        char full[512];
        int n = snprintf(full, sizeof full, "%s/%s", dir, name);
        if (n > 0 && (size_t)n < sizeof full && access(full, X_OK) == 0)
            return true;
    }
    return false;
}

bool desktop_prefers_kdialog()
{
    const char *desktop = getenv("XDG_SESSION_DESKTOP");
    if (!desktop || !desktop[0])
        desktop = getenv("XDG_CURRENT_DESKTOP");
    if (!desktop)
        return false;
    return strcasestr(desktop, "KDE") || strcasestr(desktop, "plasma") || strcasestr(desktop, "LXQt");
}

void join_patterns(const char *const *patterns, int count, char *out, size_t cap)
{
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; patterns && i < count; i++) {
        const char *p = patterns[i];
        if (!p || !p[0])
            continue;
        const size_t len = strlen(p) + (used ? 1 : 0);
        if (used + len >= cap)
            break;
        snprintf(out + used, cap - used, "%s%s", used ? " " : "", p);
        used += len;
    }
    if (!out[0])
        snprintf(out, cap, "*");
}

bool any_pattern(const char *const *patterns, int count)
{
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i] && patterns[i][0])
            return true;
    return false;
}

/* A terminal interrupt or SIGTERM posted while a dialog is up ends the
** dialog, so the launcher can close as the signal asks. */
bool soft_exit_ends(pid_t child)
{
    if (psx_soft_exit_pending() == 0)
        return false;
    kill(child, SIGTERM);
    return true;
}

/* One byte of the child's pipe, retrying on EINTR; false at its end, on an
** error, or once a posted soft exit has ended the child. */
bool read_byte(int fd, pid_t child, char &c)
{
    for (;;) {
        if (soft_exit_ends(child))
            return false;
        struct pollfd ready = {fd, POLLIN, 0};
        const int r = poll(&ready, 1, kSoftExitPollMs);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;
        const ssize_t n = read(fd, &c, 1);
        if (n == 1)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

/* Waits for the child, ending it once a soft exit is posted; false when it
** cannot be waited for. */
bool wait_child(pid_t child, int &status)
{
    for (;;) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (r == 0 && !soft_exit_ends(child))
            poll(nullptr, 0, kSoftExitPollMs);
    }
}

/* Reads the child's answer into out: one line, which may end in one line
** end ("\n", "\r\n" or "\r"). 1 when it counts (at least one character);
** 0 otherwise, and 0 with the rest drained when the answer does not fit or
** anything follows its line end: a cut path would name a different file
** (a name holding a line break comes back as two lines). */
int read_answer(int fd, pid_t child, char *out, size_t cap)
{
    size_t used = 0;
    out[0] = 0;
    char c = 0;
    bool line_end = false, too_long = false;
    while (read_byte(fd, child, c)) {
        if (c == '\n' || c == '\r') {
            line_end = true;
            break;
        }
        if (used + 1 >= cap) {
            too_long = true;
            break;
        }
        out[used++] = c;
        out[used] = 0;
    }
    bool whole = used > 0 && !too_long;
    if (whole && line_end) {
        char next = 0;
        if (read_byte(fd, child, next))
            whole = c == '\r' && next == '\n' && !read_byte(fd, child, next);
    }
    if (whole)
        return 1;
    while (read_byte(fd, child, c)) {
    }
    out[0] = 0;
    return 0;
}

/* Runs argv[0] from the PATH. -1 when it could not run or was killed by a
** signal; 1 with exit status 0 and, when an output buffer is given, an
** answer; 0 otherwise (output empty), also when a posted soft exit ended it.
** Without an output buffer the tool's output goes to /dev/null, so a tool
** that prints something is not killed by a closed pipe. */
int run_tool(const char *const *argv, char *out, size_t cap)
{
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out)
        close(fds[1]);
    if (rc != 0) {
        if (out)
            close(fds[0]);
        return -1;
    }
    const int answered = out ? read_answer(fds[0], pid, out, cap) : 0;
    if (out)
        close(fds[0]);
    int status = 0;
    if (!wait_child(pid, status)) {
        if (out)
            out[0] = 0;
        return -1;
    }
    if (psx_soft_exit_pending() != 0) {
        if (out)
            out[0] = 0;
        return 0; /* closed for the exit: no answer, and no other picker */
    }
    if (WIFSIGNALED(status)) {
        if (out)
            out[0] = 0;
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && (answered || !out))
        return 1;
    if (out)
        out[0] = 0;
    return 0;
}

int run_kdialog(Dialog kind, const char *title, const char *patterns, const char *description, char *out,
                size_t cap)
{
    char filter[768], title_arg[512];
    if (description && description[0])
        snprintf(filter, sizeof filter, "%s | %s", patterns, description);
    else
        snprintf(filter, sizeof filter, "%s", patterns);
    snprintf(title_arg, sizeof title_arg, "%s", title);
    if (kind == Dialog::folder) {
        const char *argv[] = {"kdialog", "--getexistingdirectory", ".", "--title", title_arg, nullptr};
        return run_tool(argv, out, cap);
    }
    const char *verb = kind == Dialog::save_file ? "--getsavefilename" : "--getopenfilename";
    const char *argv[] = {"kdialog", verb, ".", filter, "--title", title_arg, nullptr};
    return run_tool(argv, out, cap);
}

int run_zenity(Dialog kind, const char *title, const char *patterns, bool have_patterns, const char *description,
               char *out, size_t cap)
{
    char title_arg[640], filter_arg[768];
    snprintf(title_arg, sizeof title_arg, "--title=%s", title);
    if (description && description[0])
        snprintf(filter_arg, sizeof filter_arg, "--file-filter=%s | %s", description, patterns);
    else
        snprintf(filter_arg, sizeof filter_arg, "--file-filter=%s", patterns);
    const char *argv[10];
    int n = 0;
    argv[n++] = "zenity";
    argv[n++] = "--file-selection";
    if (kind == Dialog::folder) {
        argv[n++] = "--directory";
        argv[n++] = title_arg;
    } else {
        if (kind == Dialog::save_file) {
            argv[n++] = "--save";
            argv[n++] = "--confirm-overwrite";
        }
        argv[n++] = title_arg;
        argv[n++] = filter_arg;
        if (!have_patterns)
            argv[n++] = "--file-filter=All files | *";
    }
    argv[n] = nullptr;
    return run_tool(argv, out, cap);
}

int run_dialog(Dialog kind, const char *title, const char *const *patterns, int count, const char *description,
               char *out, size_t cap)
{
    char pattern_text[256];
    join_patterns(patterns, count, pattern_text, sizeof pattern_text);
    const bool have_patterns = any_pattern(patterns, count);
    const bool zenity = tool_on_path("zenity");
    const bool kdialog = tool_on_path("kdialog");
    if (kdialog && desktop_prefers_kdialog()) {
        int r = run_kdialog(kind, title, pattern_text, description, out, cap);
        if (r != -1 || !zenity)
            return r;
        return run_zenity(kind, title, pattern_text, have_patterns, description, out, cap);
    }
    if (zenity) {
        int r = run_zenity(kind, title, pattern_text, have_patterns, description, out, cap);
        if (r != -1)
            return r;
    }
    if (kdialog)
        return run_kdialog(kind, title, pattern_text, description, out, cap);
    return -1;
}

const char *or_default(const char *title, const char *fallback)
{
    return title && title[0] ? title : fallback;
}

int xdg_open(const char *target)
{
    const char *argv[] = {"xdg-open", target, nullptr};
    return run_tool(argv, nullptr, 0) == 1;
}

LauncherOpenInShellFn s_open_in_shell = xdg_open;

}  // namespace

extern "C" int launcher_file_matches_patterns(const char *path, const char *const *patterns, int count)
{
    if (!patterns || count <= 0)
        return 1;
    const char *slash = path ? strrchr(path, '/') : nullptr;
    const char *name = slash ? slash + 1 : path ? path : "";
    const size_t name_len = strlen(name);
    for (int i = 0; i < count; i++) {
        const char *p = patterns[i];
        if (!p)
            continue;
        if (!p[0] || strcmp(p, "*") == 0 || strcmp(p, "*.*") == 0)
            return 1;
        const char *tail = p[0] == '*' ? p + 1 : p;
        const size_t tail_len = strlen(tail);
        if (tail_len > name_len)
            continue;
        const bool whole = p[0] != '*';
        if ((!whole || tail_len == name_len) && strcasecmp(name + name_len - tail_len, tail) == 0)
            return 1;
    }
    return 0;
}

extern "C" int launcher_native_file_picker_available(void)
{
    return tool_on_path("zenity") || tool_on_path("kdialog");
}

extern "C" int launcher_try_pick_file(const char *title, const char *const *patterns, int count,
                                      const char *description, char *out, size_t capacity)
{
    if (!out || capacity == 0)
        return -1;
    out[0] = 0;
    const char *t = or_default(title, "Select file");
    int r = run_dialog(Dialog::open_file, t, patterns, count, description, out, capacity);
    if (r != 1 || !any_pattern(patterns, count))
        return r;
    if (launcher_file_matches_patterns(out, patterns, count))
        return 1;
    launcher_warning_box(t, kRefusedMessage);
    out[0] = 0;
    return 0;
}

extern "C" int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                                  char *out, size_t capacity)
{
    return launcher_try_pick_file(title, patterns, count, description, out, capacity) == 1;
}

extern "C" int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                           const char *description, char *out, size_t capacity)
{
    if (!out || capacity == 0)
        return -1;
    out[0] = 0;
    return run_dialog(Dialog::save_file, or_default(title, "Save file"), patterns, count, description, out, capacity);
}

extern "C" int launcher_pick_save_file(const char *title, const char *const *patterns, int count,
                                       const char *description, char *out, size_t capacity)
{
    return launcher_try_pick_save_file(title, patterns, count, description, out, capacity) == 1;
}

extern "C" int launcher_pick_folder(const char *title, char *out, size_t capacity)
{
    if (!out || capacity == 0)
        return 0;
    out[0] = 0;
    return run_dialog(Dialog::folder, or_default(title, "Select folder"), nullptr, 0, nullptr, out, capacity) == 1;
}

extern "C" int launcher_pick_rom(char *out, size_t capacity)
{
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, capacity);
}

extern "C" void launcher_warning_box(const char *title, const char *message)
{
    const char *t = title ? title : "";
    const char *m = message ? message : "";
    const bool zenity = tool_on_path("zenity");
    const bool kdialog = tool_on_path("kdialog");
    char title_arg[640], text_arg[2048];
    snprintf(title_arg, sizeof title_arg, "--title=%s", t);
    snprintf(text_arg, sizeof text_arg, "--text=%s", m);
    const char *zenity_argv[] = {"zenity", "--warning", "--no-markup", title_arg, text_arg, nullptr};
    const char *kdialog_argv[] = {"kdialog", "--title", t, "--sorry", m, nullptr};
    const bool kde_first = kdialog && desktop_prefers_kdialog();
    if (kde_first && run_tool(kdialog_argv, nullptr, 0) != -1)
        return;
    if (zenity && run_tool(zenity_argv, nullptr, 0) != -1)
        return;
    if (kdialog && !kde_first && run_tool(kdialog_argv, nullptr, 0) != -1)
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, t, m, nullptr);
}

extern "C" int launcher_open_in_shell(const char *target)
{
    if (!target || !target[0])
        return 0;
    return s_open_in_shell(target);
}

extern "C" void launcher_set_open_in_shell_fn(LauncherOpenInShellFn fn)
{
    s_open_in_shell = fn ? fn : xdg_open;
}
