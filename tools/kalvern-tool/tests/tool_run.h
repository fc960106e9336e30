/* Runs kalvern-tool in this process and keeps what it printed. */
#ifndef KALVERN_TOOL_RUN_H
#define KALVERN_TOOL_RUN_H

#include "test_files.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tooltest
{

using fixture::ScratchDir;

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

// Takes the stream over: it rewinds, reads to the end and closes, so the caller must not use file
// afterwards. Appending by byte count keeps zero bytes and line ends as they were written.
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
    /* files of a scratch folder, not tmpfile(): that one ignores TMPDIR */
    const ScratchDir scratch;
    // Opened for update, because the tool writes through the same stream that contents() later
    // reads back.
    FILE *out = std::fopen(scratch.path("out").c_str(), "w+b");
    FILE *err = std::fopen(scratch.path("err").c_str(), "w+b");
    if (!out || !err)
        throw std::runtime_error("no file for the output in " + scratch.dir);
    // The program's name counts, so empty args give an argc of 1.
    const int status = tool::run(int(argv.size()), argv.data(), out, err);
    // Braces evaluate left to right, and both streams are closed before scratch goes out of scope.
    return Outcome{status, contents(out), contents(err)};
}

// A final line end adds no empty line: "a\n" gives one line, "a\n\nb" gives three, and empty text
// none.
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

/* count lines of one value */
inline std::string numbers(int count, const char *value)
{
    std::string text;
    for (int k = 0; k < count; k++)
        text += std::string(value) + "\n";
    return text;
}

inline std::string source(const std::string &relative)
{
    return std::string(KALVERN_SOURCE_DIR) + "/" + relative;
}

} // namespace tooltest

#endif
