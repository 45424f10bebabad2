// stub_dialog.h: a stub zenity, alone on PATH, for the screens that ask the
// desktop's dialogs for a file. Each run counts itself in "<bin>/runs",
// prints the prepared answer and exits with the prepared status; with
// kill_itself it dies by a signal instead, as a dialog that cannot run.
// The warning box's runs (--warning) answer nothing and exit 0.
#ifndef KORVANE_TESTS_LAUNCHER_STUB_DIALOG_H
#define KORVANE_TESTS_LAUNCHER_STUB_DIALOG_H

#include "scoped_env.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace launcher_test {

class StubZenity {
public:
    // `bin` is created; PATH holds only it while the stub lives.
    explicit StubZenity(const std::filesystem::path &bin) : bin_(bin)
    {
        std::filesystem::create_directories(bin_);
        const std::string d = bin_.string();
        std::ofstream out(bin_ / "zenity");
        out << "#!/bin/sh\n"
            << "d='" << d << "'\n"
            << "echo run >> \"$d/runs\"\n"
            << "[ \"$1\" = --warning ] && exit 0\n"
            << "[ -f \"$d/kill\" ] && kill -9 $$\n"
            << "/bin/cat \"$d/answer\"\n"
            << "exit $(/bin/cat \"$d/status\")\n";
        out.close();
        std::filesystem::permissions(bin_ / "zenity", std::filesystem::perms::owner_all);
        answer("", 1);
        path_ = std::make_unique<ScopedEnv>("PATH", bin_.c_str());
    }
    // The next runs print `text` (a line feed is added) and exit with status.
    void answer(const std::string &text, int status)
    {
        std::ofstream(bin_ / "answer") << text << (text.empty() ? "" : "\n");
        std::ofstream(bin_ / "status") << status;
    }
    void kill_itself() { std::ofstream(bin_ / "kill") << ""; }
    int runs() const
    {
        std::ifstream in(bin_ / "runs");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n++;
        return n;
    }

private:
    std::filesystem::path bin_;
    ScopedEnv session_{"XDG_SESSION_DESKTOP", nullptr};
    ScopedEnv current_{"XDG_CURRENT_DESKTOP", nullptr};
    std::unique_ptr<ScopedEnv> path_;
};

}  // namespace launcher_test

#endif
