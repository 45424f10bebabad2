/* launch_prompts.cpp: the titled messages and picker hints of launch
** resolution. The texts are the player's only guide on a first run, so they
** name the exact command-line option to use. */
#include "frontend/launch_prompts.h"

#include "frontend/host_video.h"

#include <cstdio>

static std::string s_picker_game_name = "Korvane";

const std::string &launch_game_name(void)
{
    return s_picker_game_name;
}

void launch_set_game_name(const std::string &name)
{
    s_picker_game_name = name.empty() ? std::string("Korvane") : name;
}

void launch_print_titled(const std::string &title, const std::string &body)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
}

void launch_print_picker_hint(const std::string &caption, const char *option)
{
    if (g_headless) {
        std::fprintf(stderr,
                     "korvane: headless — cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     caption.c_str(), option);
        return;
    }
    std::fprintf(stderr,
                 "korvane: no graphical file picker on this platform — '%s'\n"
                 "  must be supplied on the command line:  %s <path>\n"
                 "  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc /path/to/game.cue\n"
                 "  (or set the path in game.toml). See the game's README, \"Building From Source\".\n",
                 caption.c_str(), option);
}
