// The game id as one path component: nothing in it can name another folder.
#include "core/game_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GameIdPathComponent, KeepsOnlyLettersDigitsDashAndUnderscore)
{
    struct Case {
        const char *id;
        std::string out;
    } cases[] = {
        {"SLUS-01234_v2", "SLUS-01234_v2"},
        {"../x", "___x"},             // no climbing out
        {"../../escaped", "______escaped"},
        {"a/b\\c d", "a_b_c_d"},
        {".", "_"},                   // not the folder itself
        {"caf\xC3\xA9", "caf__"},     // every byte of a multi-byte character
        {"", "UNKNOWN"},
        {nullptr, "UNKNOWN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(null)");
        char out[PSX_GAME_ID_PATH_CHARS + 1];
        psx_game_id_path_component(c.id, out);
        EXPECT_EQ(std::string(out), c.out);
    }
    const std::string long_id(70, 'a');
    char out[PSX_GAME_ID_PATH_CHARS + 1];
    psx_game_id_path_component(long_id.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(63, 'a'));
}

} // namespace
