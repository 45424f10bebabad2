/* program_run.h: runs a built program inside a fresh temporary folder with a
** clean environment and collects its exit code and output. The program is
** linked into the folder, so the folder is also its executable directory. */
#ifndef KORVANE_TESTS_FRONTEND_PROGRAM_RUN_H
#define KORVANE_TESTS_FRONTEND_PROGRAM_RUN_H

#include <filesystem>
#include <string>
#include <vector>

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

/* The synthetic BIOS image the test programs' backend accepts (the same
** pattern the backend builds for itself). */
std::string test_bios_rom_image();

class ProgramFolder {
public:
    explicit ProgramFolder(const std::string &program);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    /* The program's link inside the folder. */
    std::filesystem::path program() const { return dir_ / name_; }
    std::filesystem::path write(const std::string &relative, const std::string &text) const;
    static std::string read(const std::filesystem::path &path);
    /* env entries are "NAME=value", each replacing a default of that name
    ** (PATH /usr/bin:/bin, HOME the folder); arguments are passed without a
    ** shell. A run still going after limit_ms (0: no limit) is killed: exit
    ** code -1. */
    ProgramResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                      int limit_ms = 0) const;

private:
    std::filesystem::path dir_;
    std::string name_;
};

#endif
