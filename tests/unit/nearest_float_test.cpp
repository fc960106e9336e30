/* How a number that arrives as a double becomes the float the record
 * keeps: the nearest float, ties to even, infinite from half a step past
 * the largest float on, as single-precision Pd makes its atoms. */
#include "kalvern_core.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

uint32_t bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct Arrival
{
    double arriving;
    float kept;
};

} // namespace

TEST(NearestFloat, EachNumberBecomesTheNearestFloat)
{
    const double overflow = 0x1.ffffffp127; /* FLT_MAX and half its step */
    const float inf = std::numeric_limits<float>::infinity();
    const float tiniest = std::numeric_limits<float>::denorm_min();
    const Arrival cases[] = {
        {0.1, 0.1f},
        {-0.0, -0.0f},
        {16777217.0, 16777216.0f}, /* a tie: to the even one below */
        {16777219.0, 16777220.0f}, /* a tie: to the even one above */
        {16777217.000001, 16777218.0f},
        {double(FLT_MAX), FLT_MAX},
        {3.4028235e38, FLT_MAX},
        {std::nextafter(overflow, 0.0), FLT_MAX},
        {-std::nextafter(overflow, 0.0), -FLT_MAX},
        {overflow, inf},
        {-overflow, -inf},
        {1e39, inf},
        {-1e39, -inf},
        {DBL_MAX, inf},
        {double(inf), inf},
        {-double(inf), -inf},
        {double(tiniest) / 2, 0.0f}, /* a tie: to zero, the even one */
        {std::nextafter(double(tiniest) / 2, 1.0), tiniest},
        {1e-300, 0.0f},
    };
    for (const Arrival &c : cases)
        EXPECT_EQ(bits(klvNearestFloat(c.arriving)), bits(c.kept))
            << "arriving " << c.arriving;
}

TEST(NearestFloat, FloatsStayAsTheyAre)
{
    const float floats[] = {0.0f,
                            1.0f,
                            -1.5f,
                            0.1f,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity()};
    for (float v : floats)
        EXPECT_EQ(bits(klvNearestFloat(double(v))), bits(v)) << v;
}

TEST(NearestFloat, NanStaysNanWithItsSign)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {nan, -nan})
    {
        const float kept = klvNearestFloat(v);
        EXPECT_TRUE(std::isnan(kept));
        EXPECT_EQ(std::signbit(kept), std::signbit(v));
    }
}
