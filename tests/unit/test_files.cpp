#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace fixture
{

void writeFile(const std::string &path, const std::string &content)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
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

std::string temporaryPath(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/kalvern-test-" +
           std::to_string(getpid()) + "-" + name;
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
