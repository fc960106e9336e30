/* Classes of random samples, drawn one at a time: the grid paths are held
 * to the reference on pairs of them, and the sliding window to a rebuild
 * on streams of them. */
#ifndef KALVERN_SAMPLE_CLASSES_H
#define KALVERN_SAMPLE_CLASSES_H

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>

namespace samples
{

using Rng = std::mt19937;

inline float uniform(Rng &rng, float low, float high)
{
    return std::uniform_real_distribution<float>(low, high)(rng);
}

inline bool chance(Rng &rng, double p)
{
    return std::bernoulli_distribution(p)(rng);
}

inline const float inf = std::numeric_limits<float>::infinity();
inline const float nan = std::numeric_limits<float>::quiet_NaN();

/* A class of random signals: one sample at a time. */
struct SampleClass
{
    const char *name;
    float (*sample)(Rng &);
};

inline const SampleClass sampleClasses[] = {
    {"small integers",
     [](Rng &rng) {
         return float(std::uniform_int_distribution<int>(-20, 20)(rng));
     }},
    /* every squared difference below 1, or steps of a few units */
    {"narrow bands",
     [](Rng &rng) {
         static const float bands[] = {0.0f, 10.0f, -37.5f, 1000.0f};
         const float band = bands[rng() % 4];
         return band + uniform(rng, 0.0f, 1.5f);
     }},
    /* squared differences around 2^31, where a step leaves int32 */
    {"near the int32 overflow",
     [](Rng &rng) {
         if (chance(rng, 0.35))
         {
             const float sign = chance(rng, 0.5) ? 1.0f : -1.0f;
             return sign * (46340.95f + uniform(rng, -1.0f, 1.0f));
         }
         return uniform(rng, -3.0f, 3.0f);
     }},
    {"negative values", [](Rng &rng) { return uniform(rng, -5000.0f, 0.0f); }},
    {"zeros with spikes",
     [](Rng &rng) {
         if (chance(rng, 0.9))
             return chance(rng, 0.5) ? 0.0f : -0.0f;
         return uniform(rng, -60.0f, 60.0f);
     }},
    {"NaN and infinities",
     [](Rng &rng) {
         static const float odd[] = {nan, inf, -inf};
         if (chance(rng, 0.05))
             return odd[rng() % 3];
         return uniform(rng, -100.0f, 100.0f);
     }},
    /* squares that overflow to inf, denormals, and everything between */
    {"huge and tiny",
     [](Rng &rng) {
         const float magnitude = std::pow(10.0f, uniform(rng, -45.0f, 38.5f));
         return chance(rng, 0.5) ? magnitude : -magnitude;
     }},
    /* whole numbers among values far smaller: a difference too long for
     * double can round to a whole number that it falls short of, and the
     * truncation must follow double's rounding, not the exact value */
    {"whole beside tiny",
     [](Rng &rng) {
         if (chance(rng, 0.5))
             return float(std::uniform_int_distribution<int>(-6, 6)(rng));
         const float tiny = std::ldexp(1.0f, -int(4 + rng() % 20));
         return chance(rng, 0.5) ? tiny : -tiny;
     }},
    /* whole numbers nudged by a few ulps: the truncation of a difference
     * depends on its rounding to double */
    {"nudged whole numbers",
     [](Rng &rng) {
         const float whole =
             float(std::uniform_int_distribution<int>(-40, 40)(rng));
         return chance(rng, 0.5) ? whole
                                 : whole + std::ldexp(1.0f, -int(rng() % 24));
     }},
    /* The classes below aim at the AVX2 path's rows in float rounded
     * toward zero, which it takes where the samples prove them exact:
     * inputs on either side of each bound of that proof. */
    /* the shipped sample files' form: three decimals */
    {"sample-file decimals",
     [](Rng &rng) {
         return float(std::uniform_int_distribution<int>(19000, 115000)(rng)) /
                1000.0f;
     }},
    {"MIDI integers",
     [](Rng &rng) {
         return float(std::uniform_int_distribution<int>(0, 127)(rng));
     }},
    {"whole numbers to 1023",
     [](Rng &rng) {
         return float(std::uniform_int_distribution<int>(0, 1023)(rng));
     }},
    /* the largest squared differences just below and above 2^23, 2^24 */
    {"squares near 2^23",
     [](Rng &rng) { return uniform(rng, -1448.2f, 1448.2f); }},
    {"squares near 2^24",
     [](Rng &rng) { return uniform(rng, -2048.5f, 2048.5f); }},
    {"within 2000", [](Rng &rng) { return uniform(rng, -2000.0f, 2000.0f); }},
    /* the spacing of floats halves below a power of two */
    {"powers of two and neighbours",
     [](Rng &rng) {
         float v =
             std::ldexp(1.0f, std::uniform_int_distribution<int>(-3, 11)(rng));
         const int steps = std::uniform_int_distribution<int>(-2, 2)(rng);
         for (int k = 0; k < std::abs(steps); k++)
             v = std::nextafter(v, steps < 0 ? 0.0f : inf);
         return chance(rng, 0.2) ? -v : v;
     }},
    {"binade edges",
     [](Rng &rng) {
         const float edge =
             std::ldexp(1.0f, std::uniform_int_distribution<int>(2, 7)(rng));
         const float offset =
             chance(rng, 0.3)
                 ? float(std::uniform_int_distribution<int>(-2, 2)(rng))
                 : 0.0f;
         return std::nextafter(edge, chance(rng, 0.5) ? 0.0f : inf) + offset;
     }},
    /* a large whole number moves the bound: n - y rounds back to n in
     * double for y up to 2^(floor(log2 n) - 53) */
    {"large whole beside tiny",
     [](Rng &rng) {
         if (chance(rng, 0.5))
             return float(std::uniform_int_distribution<int>(100, 4000)(rng));
         const float tiny =
             std::ldexp(1.0f, -std::uniform_int_distribution<int>(10, 30)(rng));
         return chance(rng, 0.5) ? tiny : -tiny;
     }},
    {"whole numbers and near partners",
     [](Rng &rng) {
         const float whole =
             float(std::uniform_int_distribution<int>(1, 90)(rng));
         return chance(rng, 0.5)
                    ? whole
                    : whole +
                          std::ldexp(1.0f, -std::uniform_int_distribution<int>(
                                               18, 40)(rng));
     }},
    /* denormal samples and squares beside zeros and small whole numbers */
    {"denormals",
     [](Rng &rng) {
         if (chance(rng, 0.4))
             return 0.0f;
         if (chance(rng, 0.2))
             return float(std::uniform_int_distribution<int>(1, 4)(rng));
         /* drawn one after the other: the order of a call's arguments
          * differs between compilers for x86-64 and ARM */
         const int significand =
             std::uniform_int_distribution<int>(1, 1000)(rng);
         const int below = std::uniform_int_distribution<int>(130, 149)(rng);
         const float tiny = std::ldexp(float(significand), -below);
         return chance(rng, 0.5) ? tiny : -tiny;
     }},
};

/* gtest names a class by its name */
inline void PrintTo(const SampleClass &samples, std::ostream *out)
{
    *out << samples.name;
}

} // namespace samples

#endif
