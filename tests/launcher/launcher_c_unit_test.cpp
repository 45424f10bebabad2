// The launcher's records and functions as a C host builds and calls them.
#include <gtest/gtest.h>

#include <string>

#include "temp_cwd.h"

extern "C" void launcher_c_unit_run(const char *folder, char *wrong, size_t wrong_size);

TEST(LauncherCInterface, RecordsAndCallsWorkFromC)
{
    TempCwd cwd;
    char wrong[2048];
    launcher_c_unit_run(cwd.dir().c_str(), wrong, sizeof wrong);
    EXPECT_STREQ(wrong, "") << "calls from C that answered wrongly";
}
