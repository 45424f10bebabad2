// fake_opener.h: the desktop's opener replaced for one test, recording the
// targets the screens hand it; the real opener is back when it goes.
#ifndef KORVANE_TESTS_LAUNCHER_FAKE_OPENER_H
#define KORVANE_TESTS_LAUNCHER_FAKE_OPENER_H

#include "launcher/launcher_files.h"

#include <string>
#include <vector>

namespace launcher_test {

class FakeOpener {
public:
    FakeOpener()
    {
        opened().clear();
        launcher_set_open_in_shell_fn([](const char *target) {
            opened().push_back(target);
            return 1;
        });
    }
    ~FakeOpener() { launcher_set_open_in_shell_fn(nullptr); }
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    // What the opener was given, in order.
    static std::vector<std::string> &opened()
    {
        static std::vector<std::string> seen;
        return seen;
    }
};

} // namespace launcher_test

#endif
