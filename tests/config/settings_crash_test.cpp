// A settings write killed at a random instant never leaves a truncated or missing file.
#include "config/settings_writer.h"

#include "temp_dir.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace KorvaneV4 {
namespace {

class SettingsCrash : public TempDirTest {};

UserSettings record(int variant)
{
    UserSettings s;
    s.has_renderer = true;
    s.renderer = variant;
    s.has_player_name = true;
    // A long value makes each write take many pages, so kills land inside writes.
    s.player_name = std::string(static_cast<size_t>(200000 + variant * 30000), static_cast<char>('a' + variant));
    s.has_frequency = true;
    s.frequency = 48000;
    return s;
}

TEST_F(SettingsCrash, SigkillDuringWritesLeavesTheOldOrTheNewFileWhole)
{
    const std::filesystem::path file = path("settings.toml");
    const std::string texts[2] = {format_user_settings(record(1)), format_user_settings(record(2))};
    ASSERT_TRUE(save_user_settings(file, record(1)));

    // A fixed number of kills, each at a random instant of the loop: how many
    // fit in a time is the host's business, not the writer's.
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> delay_us(0, 8000);
    constexpr int kTries = 60;
    for (int tries = 0; tries < kTries; tries++) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; i++)
                save_user_settings(file, record(1 + (i & 1)));
        }
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        ASSERT_TRUE(std::filesystem::exists(file)) << "try " << tries;
        const std::string now = read(file);
        ASSERT_TRUE(now == texts[0] || now == texts[1]) << "try " << tries << ": " << now.size() << " bytes";
    }
    UserSettings back = load_user_settings(file);
    EXPECT_FALSE(back.parse_failed);
}

}  // namespace
}  // namespace KorvaneV4
