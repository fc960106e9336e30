/* Runs kalvern-tool in this process and keeps what it printed. */
#ifndef KALVERN_TOOL_RUN_H
#define KALVERN_TOOL_RUN_H

#include "tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tooltest
{

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

inline std::string contents(FILE *file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

inline Outcome runTool(const std::vector<std::string> &args)
{
    std::vector<const char *> argv{"kalvern-tool"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("no temporary file");
    const int status = tool::run(int(argv.size()), argv.data(), out, err);
    return Outcome{status, contents(out), contents(err)};
}

inline std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline std::string source(const std::string &relative)
{
    return std::string(KALVERN_SOURCE_DIR) + "/" + relative;
}

/* A folder of its own for one test, removed with everything in it. */
class ScratchDir
{
  public:
    ScratchDir()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvern-tool-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            throw std::runtime_error("no scratch folder");
        dir = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string path(const std::string &name) const
    {
        return dir + "/" + name;
    }

    std::string write(const std::string &name, const std::string &content) const
    {
        const std::string file = path(name);
        std::filesystem::create_directories(
            std::filesystem::path(file).parent_path());
        FILE *f = std::fopen(file.c_str(), "wb");
        if (!f)
            throw std::runtime_error("can't write " + file);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return file;
    }

    std::string dir;
};

} // namespace tooltest

#endif
