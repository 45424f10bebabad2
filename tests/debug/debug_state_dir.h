// debug_state_dir.h: a writable-state directory of the test's own, set for
// the debug output folder while it lives and removed with everything in it.
#ifndef KORVANE_TESTS_DEBUG_DEBUG_STATE_DIR_H
#define KORVANE_TESTS_DEBUG_DEBUG_STATE_DIR_H

#include "debug/debug_output_path.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Makes a uniquely named temporary folder, points the debug output code at it, and on destruction
// clears that setting and deletes the tree. Tests reach the written files through debug_folder()
// and load them with read().
class DebugStateDir {
public:
    DebugStateDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_dbgstate_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        dir_ = tmpl;
        debug_output_set_state_dir(dir_.c_str());
    }
    ~DebugStateDir()
    {
        debug_output_set_state_dir(nullptr);
        // The setting is dropped before the folder goes, and the error_code keeps a file-system
        // error from being thrown out of the destructor. dir_ stays empty when mkdtemp failed, so
        // nothing is removed then.
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    DebugStateDir(const DebugStateDir &) = delete;
    DebugStateDir &operator=(const DebugStateDir &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    std::filesystem::path debug_folder() const { return dir_ / "debug"; }

    static std::string read(const std::filesystem::path &file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path dir_;
};

#endif
