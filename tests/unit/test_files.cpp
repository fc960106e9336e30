/*
 * Supplies the unit tests with files in scratch folders and with ready-made signals. Failing to
 * make a folder or write a file throws, so a test stops at the cause instead of reading a partial
 * file. Text from lines goes through writeFile and reads back as the same floats.
 */
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fixture
{

void writeFile(const std::string &path, const std::string &content)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("can't write " + path);
    // Only noted here, so that the file is closed below even after a short write.
    const bool whole =
        std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Buffered bytes may reach the disk no earlier than fclose, so a full disk can show up here
    // after a complete fwrite.
    if (std::fclose(f) != 0 || !whole)
        throw std::runtime_error("can't write " + path);
}

std::string lines(const Signal &values)
{
    std::string text;
    char number[64];
    for (float v : values)
    {
        std::snprintf(number, sizeof number, "%.9g\n", double(v));
        text += number;
    }
    return text;
}

ScratchDir::ScratchDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvern test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own writable characters.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("no scratch folder in " + pattern);
    dir = pattern;
}

ScratchDir::~ScratchDir()
{
    /* symbolic links inside are removed, never followed */
    std::error_code ignored;
    // The error code keeps remove_all from throwing out of a destructor.
    std::filesystem::remove_all(dir, ignored);
}

std::string ScratchDir::path(const std::string &name) const
{
    return dir + "/" + name;
}

std::string ScratchDir::write(const std::string &name,
                              const std::string &content) const
{
    const std::string file = path(name);
    // For a plain name the parent is the scratch folder itself, which exists already, and that is
    // no error.
    std::filesystem::create_directories(
        std::filesystem::path(file).parent_path());
    writeFile(file, content);
    return file;
}

std::string temporaryPath(const std::string &name)
{
    // Built at the first call and destroyed at normal exit, which removes the folder.
    static const ScratchDir scratch;
    return scratch.path(name);
}

Signal constant(float value)
{
    return Signal(KLV_SIGNAL_LENGTH, value);
}

Signal spike(int index, float height)
{
    Signal s = constant(0.0f);
    s[size_t(index)] = height;
    return s;
}

Signal ramp(float start, float step)
{
    Signal s(KLV_SIGNAL_LENGTH);
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        s[size_t(k)] = start + step * float(k);
    return s;
}

void copyInto(float *signal, const Signal &values)
{
    for (size_t k = 0; k < values.size(); k++)
        signal[k] = values[k];
}

} // namespace fixture
