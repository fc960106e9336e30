/* What the host-event targets share: the input read as bytes and floats,
 * and the take files they write before the first input. */
#ifndef KALVERN_FUZZ_INPUT_H
#define KALVERN_FUZZ_INPUT_H

#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fuzzinput
{

struct Bytes
{
    const uint8_t *at, *end;

    bool more() const
    {
        return at < end;
    }
    uint8_t next()
    {
        return at < end ? *at++ : 0;
    }
    float nextFloat()
    {
        uint32_t bits = 0;
        for (int byte = 0; byte < 4; byte++)
            bits |= uint32_t(next()) << (8 * byte);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

inline void writeFile(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f, "can't write %s", path.c_str());
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

/* count lines of 0, but `spike` on line spikeAt (from 0; -1 for none) */
inline std::string lines(int count, int spikeAt, const char *spike)
{
    std::string text;
    for (int k = 0; k < count; k++)
        text += k == spikeAt ? std::string(spike) + "\n" : "0\n";
    return text;
}

} // namespace fuzzinput

#endif
