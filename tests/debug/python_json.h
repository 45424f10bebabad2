// python_json.h: python3's own JSON reader over a file a test wrote, as an
// outside tool would read it.
#ifndef KORVANE_TESTS_DEBUG_PYTHON_JSON_H
#define KORVANE_TESTS_DEBUG_PYTHON_JSON_H

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

// Runs `python3 -c "<script>" <file>` and returns what it printed (its
// standard error too), or "python3 did not run".
inline std::string python3_over(const std::filesystem::path &file, const std::string &script)
{
    std::string command = "python3 -c '" + script + "' '" + file.string() + "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return "python3 did not run";
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return "python3 did not run";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// json.load over the file, then `expression` over its value d, printed.
inline std::string python3_json(const std::filesystem::path &file, const std::string &expression)
{
    return python3_over(file, "import json,sys\nd=json.load(open(sys.argv[1]))\nprint(" + expression + ")");
}

// `python3 -m json.tool` over the file: 0 when it accepts the text.
inline int python3_json_tool(const std::filesystem::path &file)
{
    const std::string command = "python3 -m json.tool '" + file.string() + "' >/dev/null 2>&1";
    return system(command.c_str());
}

#endif
