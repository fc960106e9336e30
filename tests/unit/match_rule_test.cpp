/* The match rule of the core: within 1.25 % of the reference, bounds
 * included, each bound rounded to a float once; NaN never matches. */
#include "kalvern_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

struct VerdictCase
{
    float reference;
    float compare;
    int match;
};

float after(float v)
{
    return std::nextafter(v, INFINITY);
}

float before(float v)
{
    return std::nextafter(v, -INFINITY);
}

} // namespace

TEST(MatchRule, BoundsAreInclusiveFloats)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const VerdictCase cases[] = {
        {100, 98.75f, 1},
        {100, 101.25f, 1},
        {100, 100, 1},
        {100, after(101.25f), 0},
        {100, before(98.75f), 0},
        {80, 79, 1},
        {80, 81, 1},
        {80, after(81), 0},
        {80, before(79), 0},
        /* the nearest floats to 7.0875 and 6.9125 lie just outside them */
        {7, 7.087500095367432f, 1},
        {7, 6.912499904632568f, 1},
        {7, 7.08750057220459f, 0},
        {7, 6.91249942779541f, 0},
        {0, 0, 1},
        {0, after(0), 0},
        {0, -after(0), 0},
        {100, nan, 0},
        {nan, 100, 0},
        {nan, nan, 0},
    };
    for (const VerdictCase &c : cases)
        EXPECT_EQ(klvIsMatch(c.compare, c.reference), c.match)
            << c.compare << " against " << c.reference;
    EXPECT_EQ(7.087500095367432f, float(7.0875));
}

TEST(MatchRule, MarginIsHeldInDouble)
{
    /* with a float margin the upper bound of 541412.5 would differ */
    const float reference = 541412.5f;
    EXPECT_EQ(klvIsMatch(548180.125f, reference), 1);
    EXPECT_EQ(klvIsMatch(after(548180.125f), reference), 0);
}

/* The rule with a margin of any fraction, as [kalvern.match]'s tolerance
 * gives it: 1.25 % is klvIsMatch itself, and bounds past the float range
 * are infinite, not undefined. */
TEST(MatchRule, AnyFractionBoundsIncluded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct FractionCase
    {
        float reference;
        float compare;
        double fraction;
        int match;
    };
    const FractionCase cases[] = {
        {200, 242, 0.21, 1},         {200, after(242), 0.21, 0},
        {200, 158, 0.21, 1},         {200, before(158), 0.21, 0},
        {200, 200, 0.0, 1},          {200, after(200), 0.0, 0},
        {200, before(200), 0.0, 0},  {200, 200, -0.5, 0},
        {FLT_MAX, inf, 1.0, 1},      {FLT_MAX, -inf, 3.0, 1},
        {FLT_MAX, -FLT_MAX, 2.0, 1}, {FLT_MAX, -inf, 2.0, 0},
        {FLT_MAX, -inf, 1.0, 0},     {1e30f, inf, 1e28, 1},
        {1e30f, nan, 1e28, 0},       {nan, 0, 1e28, 0},
    };
    for (const FractionCase &c : cases)
        EXPECT_EQ(klvIsMatchWithin(c.compare, c.reference, c.fraction), c.match)
            << c.compare << " against " << c.reference << " by " << c.fraction;
    EXPECT_EQ(1.25 / 100.0, KLV_TOLERANCE);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> totals(0.0f, 1e7f);
    for (int i = 0; i < 100000; i++)
    {
        const float reference = totals(random);
        const float compare =
            reference * (0.98f + 0.04f * float(i % 1000) / 1000);
        ASSERT_EQ(klvIsMatchWithin(compare, reference, 1.25 / 100.0),
                  klvIsMatch(compare, reference))
            << compare << " against " << reference;
    }
}
