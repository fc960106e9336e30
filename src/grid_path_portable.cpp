/* The portable path: plain C++ on one cell at a time, for every machine. */
#include "grid_paths.h"
#include "grid_rows.h"

#include <cstdint>

namespace
{

struct PortableLanes
{
    static constexpr int width = 1;
    using Doubles = double;
    using Floats = float;
    /* a truncated step; outOfRange stands for one that left int32 */
    using Wholes = int32_t;
    static constexpr int32_t outOfRange = INT32_MIN;

    static double load(const double *p)
    {
        return *p;
    }
    static void store(double *p, double v)
    {
        *p = v;
    }
    static double broadcast(double v)
    {
        return v;
    }
    static double sub(double a, double b)
    {
        return a - b;
    }
    static double mul(double a, double b)
    {
        return a * b;
    }
    static float narrow(double v)
    {
        return static_cast<float>(v);
    }
    static double widen(float v)
    {
        return double(v);
    }
    static void storeFloats(float *p, float v)
    {
        *p = v;
    }
    static float splat(float v)
    {
        return v;
    }
    static int32_t truncate(double d)
    {
        /* the range check comes first: casting a NaN or a value outside
         * int32 would be undefined */
        if (!(d > -KLV_SATURATED_STEP && d < KLV_SATURATED_STEP))
            return outOfRange;
        return static_cast<int32_t>(d);
    }
    static float magnitude(int32_t whole)
    {
        if (whole == outOfRange)
            return static_cast<float>(KLV_SATURATED_STEP);
        return static_cast<float>(whole < 0 ? -whole : whole);
    }
    static float halve(int32_t whole)
    {
        /* halving the rounded float equals rounding the halved double:
         * scaling by a power of two commutes with rounding */
        const float m = magnitude(whole);
        return whole == outOfRange ? m : KLV_DIAGONAL_WEIGHT * m;
    }
    static void storeCells(StepCost *cell, float left, float up, float diag)
    {
        *cell = StepCost{left, up, diag};
    }
};

void buildPortable(const float *signal1, const float *signal2,
                   float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                   StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    buildGridRows<PortableLanes>(signal1, signal2, diff, grid);
}

} // namespace

klv::GridBuilder klv::portableGridBuilder()
{
    return buildPortable;
}
