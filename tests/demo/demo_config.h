// demo_config.h: the demo's game.toml with a test's changes, and the mods
// folder beside the program with the shipped enhancement packages and a
// selection that turns one of them on.
#ifndef KORVANE_TESTS_DEMO_DEMO_CONFIG_H
#define KORVANE_TESTS_DEMO_DEMO_CONFIG_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct DemoConfig {
    int supersampling = 0;  // [video] supersampling; 0 = as the demo's file has it
    std::string game_id;    // replaces the demo's [game] id when not empty
    std::string appended;   // TOML tables added at the end
};

// The demo's game.toml with the changes, written as dir/game.toml; its path,
// or "" when the supersampling has no [video] table to go in.
inline std::string write_demo_config(const std::filesystem::path &dir, const DemoConfig &c)
{
    std::ifstream in(std::string(KORVANE_DEMO_DIR) + "/game.toml");
    std::ostringstream text;
    std::string line;
    bool placed = c.supersampling <= 0;
    while (std::getline(in, line)) {
        if (!c.game_id.empty() && line.rfind("id = ", 0) == 0)
            line = "id = \"" + c.game_id + "\"";
        text << line << "\n";
        if (line == "[video]" && c.supersampling > 0) {
            text << "supersampling = " << c.supersampling << "\n";
            placed = true;
        }
    }
    if (!placed)
        return {};
    text << c.appended;
    const std::filesystem::path path = dir / "game.toml";
    std::ofstream(path) << text.str();
    return path.string();
}

// The game the two enhancement packages name.
inline constexpr const char *kEnhancedGameId = "SLUS-04417";

// The shipped enhancement packages in the program's mods folder (app/mods),
// and a selection with one package's feature on and its option set (a null
// package: no selection file).
inline void ship_enhancement_mods(const std::filesystem::path &app, const char *package, const char *feature,
                                  const char *option, const char *value)
{
    const std::filesystem::path mods = app / "mods";
    std::filesystem::create_directories(mods / "bundled");
    for (const char *id : {"brolt.enhancement.widescreen", "brolt.enhancement.frame-interpolation"})
        std::filesystem::copy(std::filesystem::path(KORVANE_BUNDLED_MODS) / id, mods / "bundled" / id,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    if (!package)
        return;
    std::ofstream(mods / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"" << package
                                       << "\"\nversion = \"1.0.0\"\n\n[[feature]]\npackage_id = \"" << package
                                       << "\"\nid = \"" << feature << "\"\nenabled = true\n\n[feature.values]\n"
                                       << option << " = \"" << value << "\"\n";
}

#endif
