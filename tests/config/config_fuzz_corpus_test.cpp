// Replays the configuration fuzzers' corpora through the same entry points.
#include "fuzz/config_fuzz_entry.h"

#include "fuzz_replay.h"

TEST(ConfigFuzzCorpus, GameTomlInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "game_toml", config_fuzz_game_toml_input);
}

TEST(ConfigFuzzCorpus, SettingsTomlInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "settings_toml", config_fuzz_settings_toml_input);
}

TEST(ConfigFuzzCorpus, KeybindsIniInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "keybinds_ini", config_fuzz_keybinds_ini_input);
}
