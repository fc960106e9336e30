#include "input_kinds.h"

#include "kalvern.h"
#include "value_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace kinds
{

namespace
{

/* A sensor gesture: a rise, a bump and a dip, as the shipped examples. */
float gesture(double t)
{
    const double rise = 1.0 / (1.0 + std::exp(-14.0 * (t - 0.25)));
    const double bump = 0.6 * std::exp(-std::pow((t - 0.55) / 0.09, 2));
    const double dip = -0.25 * std::exp(-std::pow((t - 0.8) / 0.06, 2));
    return float(20.0 + 60.0 * (rise + bump + dip));
}

/* The reference gesture, and a second, later take with a tremor. */
InputKind gestureData()
{
    InputKind kind{"gesture data", {}, {}};
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
    {
        const double t = k / double(KLV_SIGNAL_LENGTH - 1);
        kind.signal1.push_back(gesture(t));
        kind.stream.push_back(
            gesture(std::min(1.0, std::max(0.0, t - 0.1)) * 1.1) +
            float(0.3 * std::sin(k * 1.7)));
    }
    return kind;
}

std::vector<float> readValues(const std::string &path)
{
    std::vector<float> values;
    std::string error;
    if (!host::readValueStream(path, values, error))
        throw std::runtime_error(error);
    return values;
}

InputKind sampleFiles()
{
    const std::string source = KALVERN_SOURCE_DIR;
    InputKind kind{"sample files", readValues(source + "/TB/input1.txt"),
                   readValues(source + "/examples/stream.txt")};
    kind.signal1.resize(KLV_SIGNAL_LENGTH);
    return kind;
}

template <class Sample>
InputKind randomKind(const char *name, unsigned seed, Sample sample)
{
    std::mt19937 rng(seed);
    InputKind kind{name, {}, {}};
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        kind.signal1.push_back(sample(rng));
    for (int k = 0; k < 2 * KLV_SIGNAL_LENGTH; k++)
        kind.stream.push_back(sample(rng));
    return kind;
}

auto wholeNumbers(int low, int high)
{
    return [low, high](std::mt19937 &rng) {
        return float(std::uniform_int_distribution<int>(low, high)(rng));
    };
}

} // namespace

std::vector<InputKind> inputKinds(unsigned seed)
{
    std::vector<InputKind> all = {gestureData(), sampleFiles()};
    all.push_back(
        randomKind("whole numbers -20..20", seed, wholeNumbers(-20, 20)));
    all.push_back(
        randomKind("whole numbers 0..127", seed + 1, wholeNumbers(0, 127)));
    all.push_back(
        randomKind("whole numbers 0..1023", seed + 2, wholeNumbers(0, 1023)));
    all.push_back(
        randomKind("decimals within +-2000", seed + 3, [](std::mt19937 &rng) {
            return std::uniform_real_distribution<float>(-2000.0f,
                                                         2000.0f)(rng);
        }));
    /* whole numbers as far apart as a row with nothing to round allows:
     * differences to 4000, squares to 16,000,000 < 2^24 */
    all.push_back(randomKind("whole numbers -2000..2000", seed + 2000,
                             wholeNumbers(-2000, 2000)));
    /* a few narrow bands far apart: most squared differences are tiny
     * beside the largest one of their row */
    all.push_back(randomKind("narrow bands", seed + 4, [](std::mt19937 &rng) {
        static const float bands[] = {0.0f, 10.0f, -37.5f, 1000.0f};
        return bands[rng() % 4] +
               std::uniform_real_distribution<float>(0.0f, 1.5f)(rng);
    }));
    /* the shipped take against live whole numbers: MIDI controller
     * values, a 10-bit sensor */
    for (auto [name, high] : {std::pair{"sample file, live 0..127", 127},
                              std::pair{"sample file, live 0..1023", 1023}})
    {
        InputKind mixed =
            randomKind(name, seed + unsigned(high), wholeNumbers(0, high));
        mixed.signal1 = all[1].signal1;
        all.push_back(mixed);
    }
    /* the gesture as a MIDI controller or a 10-bit sensor gives it: the
     * take the help's recorder writes, and the live values, whole numbers */
    for (auto [name, high] :
         {std::pair{"recorded take and live 0..127", 127},
          std::pair{"recorded take and live 0..1023", 1023}})
    {
        InputKind recorded = gestureData();
        recorded.name = name;
        for (std::vector<float> *values : {&recorded.signal1, &recorded.stream})
            for (float &v : *values)
                v = float(std::lround(std::min(1.0, std::max(0.0, v / 127.0)) *
                                      high));
        all.push_back(recorded);
    }
    InputKind odd = gestureData();
    odd.name = "NaN/inf in the window";
    for (size_t k = 0; k < odd.stream.size(); k += 100)
    {
        odd.stream[k] = std::numeric_limits<float>::quiet_NaN();
        odd.stream[k + 50] = std::numeric_limits<float>::infinity();
    }
    all.push_back(odd);
    return all;
}

std::vector<float> windowAfter(const InputKind &kind, size_t played)
{
    std::vector<float> window(KLV_SIGNAL_LENGTH);
    for (size_t k = 0; k < window.size(); k++)
        window[k] = kind.stream[(played + kind.stream.size() - 1 - k) %
                                kind.stream.size()];
    return window;
}

} // namespace kinds
