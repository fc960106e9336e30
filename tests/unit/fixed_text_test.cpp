/* klvFixedText: printf's own "%f" text for every multiple of 1/64 below
 * 1e9 and, with glibc (KLV_FIXED_TEXT_ROUNDS), for every number below 1e9
 * but -0, rounded as printf rounds it; nothing for every other number, so
 * that printf writes those. */
#include "kalvern_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

std::string printfText(double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

/* Its text when it makes one, else "" (and then text is untouched). */
std::string fixedText(double value)
{
    char text[KLV_FIXED_TEXT_ROOM];
    std::memset(text, 'x', sizeof text);
    const int length = klvFixedText(value, text);
    if (length == 0)
    {
        for (char c : text)
            if (c != 'x')
                return "(written to although not made)";
        return "";
    }
    if (length < 0 || length >= KLV_FIXED_TEXT_ROOM ||
        std::strlen(text) != size_t(length))
        return "(wrong length)";
    return text;
}

/* Whether it must make the text: told apart here without its arithmetic. */
bool madeHere(double value)
{
    const double scaled = std::ldexp(value, 6);
    return std::isfinite(value) && std::fabs(value) < 1e9 &&
           (KLV_FIXED_TEXT_ROUNDS || scaled == std::trunc(scaled)) &&
           !(value == 0 && std::signbit(value));
}

/* Every value either gets printf's text, or none. */
void expectPrintfsOrNone(double value)
{
    const std::string made = fixedText(value);
    if (madeHere(value))
        ASSERT_EQ(made, printfText(value)) << std::hexfloat << value;
    else
        ASSERT_EQ(made, "") << std::hexfloat << value;
}

double doubleOf(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float floatOf(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct Case
{
    double value;
    const char *text; /* "" when printf must write it */
};

} // namespace

TEST(FixedText, EdgesGetPrintfsTextOrNone)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, "0.000000"},
        {-0.0, ""}, /* printf's "-0.000000" is its own */
        {1.0 / 64, "0.015625"},
        {-1.0 / 64, "-0.015625"},
        {63.0 / 64, "0.984375"},
        {0.5, "0.500000"},
        {1.0, "1.000000"},
        {-1.0, "-1.000000"},
        {12197.5, "12197.500000"},
        {-2000.25, "-2000.250000"},
        {16777216.0, "16777216.000000"},
        {123456789.0, "123456789.000000"},
        {1e9 - 1.0 / 64, "999999999.984375"},
        {-(1e9 - 1.0 / 64), "-999999999.984375"},
        {1e9, ""},
        {-1e9, ""},
        {2147483648.0, ""}, /* a saturated step */
        {1e9 - 1.0 / 128, ""},
        {1.0 / 128, ""}, /* 0.0078125: a tie at six decimals */
        {3.0 / 128, ""},
        {-1.0 / 128, ""},
        {0.1, ""},
        {double(0.1f), ""},
        {20.3f, ""},
        {1e-300, ""},
        {std::numeric_limits<double>::denorm_min(), ""},
        {-std::numeric_limits<double>::denorm_min(), ""},
        {std::numeric_limits<double>::min(), ""},
        {std::numeric_limits<double>::max(), ""},
        {double(std::numeric_limits<float>::max()), ""},
        {inf, ""},
        {-inf, ""},
        {nan, ""},
        {-nan, ""},
    };
    for (const Case &c : cases)
    {
        /* where it rounds, it makes every number below 1e9 but -0 */
        const bool rounded = KLV_FIXED_TEXT_ROUNDS && !*c.text &&
                             std::fabs(c.value) < 1e9 &&
                             !(c.value == 0 && std::signbit(c.value));
        EXPECT_EQ(fixedText(c.value), rounded ? printfText(c.value) : c.text)
            << std::hexfloat << c.value;
        if (*c.text)
        {
            EXPECT_EQ(c.text, printfText(c.value));
        }
    }
}

TEST(FixedText, EveryMultipleOfASixtyFourthBelow1e9IsPrintfs)
{
    std::mt19937_64 rng(20270104);
    /* the whole range, and values of every size within it */
    const int64_t largest = int64_t(1e9) * 64 - 1;
    std::uniform_int_distribution<int64_t> anywhere(-largest, largest);
    std::uniform_int_distribution<int> digits(0, 36);
    for (int k = 0; k < 200000; k++)
    {
        const int64_t n = anywhere(rng) >> digits(rng);
        const double value = double(n) / 64;
        ASSERT_NE(fixedText(value), "") << n;
        expectPrintfsOrNone(value);
    }
}

TEST(FixedText, RandomDoublesAndFloatsGetPrintfsTextOrNone)
{
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> exponent(-40, 10), shift(0, 52);
    for (int k = 0; k < 200000; k++)
    {
        const uint64_t bits = rng();
        /* every bit pattern: NaNs, infinities, subnormals, huge ones */
        expectPrintfsOrNone(doubleOf(bits));
        expectPrintfsOrNone(double(floatOf(uint32_t(bits >> 32))));
        /* about the fast range's edges: the mantissa's low bits decide */
        const int64_t mantissa =
            (int64_t(bits >> 11) - (int64_t(1) << 52)) >> shift(rng);
        const double near = std::ldexp(double(mantissa), exponent(rng));
        expectPrintfsOrNone(near);
        expectPrintfsOrNone(double(float(near)));
        /* ties and their neighbours */
        const double tie = double(int64_t(bits >> 30) | 1) / 128;
        expectPrintfsOrNone(tie);
        expectPrintfsOrNone(std::nextafter(tie, 0.0));
        expectPrintfsOrNone(std::nextafter(tie, 1e9));
    }
}

/* Where it rounds: every float a live value can be (the "Number A" line's)
 * in the range, decimals of every size, and halves of a millionth, ties
 * and not, above and below. */
TEST(FixedText, RoundedNumbersArePrintfsWhereItRounds)
{
    if (!KLV_FIXED_TEXT_ROUNDS)
        GTEST_SKIP() << "this C library rounds some numbers its own way: "
                        "printf writes every one that six decimals round";
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> power(-30, 29);
    for (int k = 0; k < 300000; k++)
    {
        const double decimal =
            (rng() & 1 ? -1 : 1) * unit(rng) * std::ldexp(1.0, power(rng));
        ASSERT_NE(fixedText(decimal), "") << std::hexfloat << decimal;
        expectPrintfsOrNone(decimal);
        expectPrintfsOrNone(double(float(decimal)));
        /* n + 1/2 millionths and its neighbours: ties where exact */
        const double halfway =
            (double(int64_t(rng() % 2000000000000ull)) + 0.5) / 1e6;
        expectPrintfsOrNone(halfway);
        expectPrintfsOrNone(std::nextafter(halfway, 0.0));
        expectPrintfsOrNone(std::nextafter(halfway, 1e9));
        expectPrintfsOrNone(double(float(halfway)));
    }
    /* every float of a few binades, bit after bit */
    for (uint32_t bits = 0x3F800000u; bits < 0x3F800000u + (1u << 20); bits++)
        expectPrintfsOrNone(double(floatOf(bits)));
    for (uint32_t bits = 0x4B000000u - (1u << 20); bits < 0x4B000000u; bits++)
        expectPrintfsOrNone(double(floatOf(bits)));
}
