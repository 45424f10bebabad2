// netplay_fixture.h: a PS1 launcher model with netplay on, wired to a
// scripted netplay client (netplay_fake.h), with a disc the netplay checks
// accept. The fixture forgets the netplay screens' module state after each
// test.
#ifndef KORVANE_TESTS_LAUNCHER_NETPLAY_FIXTURE_H
#define KORVANE_TESTS_LAUNCHER_NETPLAY_FIXTURE_H

#include "launcher/launcher_netplay.h"
#include "launcher_model_fixture.h"
#include "netplay_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace launcher_test {

class NetplayModelTest : public ::testing::Test {
protected:
    void SetUp() override { build("Ada"); }
    void TearDown() override { launcher_netplay_reset(); }

    // The model of a host that passes the fake's table; `name` is the
    // player name the settings record brings (null: none).
    void build(const char *name)
    {
        TelvarLauncherCGameInfo gi = psx_game_info();
        gi.netplay_enabled = 1;
        gi.netplay = net.table();
        TelvarLauncherCSettings s = zero_settings();
        if (name != nullptr)
            std::snprintf(s.nickname, sizeof s.nickname, "%s", name);
        model = built_model(&s, &gi);
        accept_disc();
    }
    // A verified disc with an accepted track-layout fingerprint.
    void accept_disc()
    {
        model->image_set = true;
        model->disc_verdict = 1;
        model->disc_fingerprint_ok = 1;
        std::snprintf(model->disc_fingerprint, sizeof model->disc_fingerprint, "%s", "5f1d0c");
    }

    FakeNetplay net;
    std::unique_ptr<LauncherModel> model;
};

// n bytes of U+4E00, three bytes each (n rounded down to whole characters).
inline std::string cjk(size_t bytes)
{
    std::string s;
    while (s.size() + 3 <= bytes)
        s += "\xE4\xB8\x80";
    return s;
}

} // namespace launcher_test

#endif
