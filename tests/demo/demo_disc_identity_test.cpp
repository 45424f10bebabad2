// The demo's disc is a disc of its own game: the launcher's disc check, told
// the game's id from the demo's game.toml as start-up tells it, accepts the
// disc the build wrote, so Play in the launcher boots the demo.
#include "config/game_config.h"
#include "frontend/disc_resolve.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DemoDisc, TheLaunchersDiscCheckAcceptsItForTheDemosGame)
{
    KorvaneV4::GameConfig game;
    std::string error;
    ASSERT_TRUE(KorvaneV4::load_game_config(std::string(KORVANE_DEMO_DIR) + "/game.toml", game, error)) << error;
    g_lnch_expected_serial = game.id;
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
    TelvarLauncherCDiscVerify verify{};
    const int answered = ae_disc_verify((std::string(KORVANE_DEMO_DIR) + "/demo.cue").c_str(), &verify);
    g_lnch_expected_serial.clear();
    ASSERT_EQ(answered, 1);
    EXPECT_STREQ(verify.serial, "KRVN-00001");
    EXPECT_EQ(verify.header_ok, 1);
    EXPECT_EQ(verify.verdict, 1) << "the launcher would not let Play boot the demo";
}

} // namespace
