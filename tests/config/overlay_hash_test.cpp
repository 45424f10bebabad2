// overlay_codegen_config_hash: reference values and what does or does not change it.
#include "config/game_config.h"

#include <gtest/gtest.h>

namespace {

using KorvaneV4::GameConfig;
using KorvaneV4::overlay_codegen_config_hash;

GameConfig empty_config()
{
    GameConfig c;
    c.cull_screen_w_imms.clear();
    c.cull_screen_h_imms.clear();
    return c;
}

TEST(OverlayHash, ReproducesTheReferenceValues)
{
    EXPECT_EQ(overlay_codegen_config_hash(empty_config()), 0xA11AB945u);

    GameConfig tags = empty_config();
    tags.ws_sprite_tag_funcs = {5, 3, 5, 1};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x744BA3F9u);
    tags.ws_sprite_tag_funcs = {1, 3, 5};
    EXPECT_EQ(overlay_codegen_config_hash(tags), 0x744BA3F9u);

    // The screen-size immediates default to 320, 321 and 224, 241.
    EXPECT_EQ(overlay_codegen_config_hash(GameConfig{}), 0x40D24C69u);
}

}  // namespace
