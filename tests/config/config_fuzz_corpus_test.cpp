// Replays the configuration fuzzers' corpora through the same entry points.
#include "fuzz/config_fuzz_entry.h"

#include "fuzz_replay.h"

// Stored inputs are fed back through the fuzz entry of their configuration format. The second
// argument names the folder under fuzz/corpus, so it has to match the entry beside it, and a
// folder without files fails its test. Inputs run one after another in the test process itself, so
// state an entry leaves behind reaches later ones.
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

TEST(ConfigFuzzCorpus, GameOptionsTomlInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "game_options_toml", config_fuzz_game_options_toml_input);
}

TEST(ConfigFuzzCorpus, GameOptionValuesInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "game_option_values", config_fuzz_game_option_values_input);
}

TEST(ConfigFuzzCorpus, BiosProfileInputsRunClean)
{
    fuzz_replay::corpus(KORVANE_TEST_SOURCE_DIR, "bios_profile", config_fuzz_bios_profile_input);
}
