/* The rules of a step-cost cell, and rows of them made by those rules
 * `width` cells at a time.  Lanes supplies the arithmetic; the rules are
 * those of the plain engine:
 *   diff = float((double(s1) - double(s2))^2)
 *   step = |trunc(double(here) - double(there))| as a float, 2^31 when the
 *          truncation leaves int32 or the difference is NaN
 *   diag = float(0.5 * step) in double, or 2^31 saturated.
 * Every path includes this file; the anonymous namespace keeps each copy,
 * compiled for its own instruction set, apart from the others. */
#ifndef KALVERN_STEP_RULES_H
#define KALVERN_STEP_RULES_H

#include "grid_paths.h"
#include "kalvern_core.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace
{

constexpr int gridSide = KLV_GRID_SIDE;

/* The inner rows of the grid built last, counted where each is made: by
 * the path's float row (rounded toward zero, or put right to it), in float
 * with nothing to round, or by the rules in double.  One count a row, not
 * a cell; relaxed loads and stores, so no locked instruction, and no data
 * race when two Pd instances build grids on two threads (their counts then
 * mix, as the counts recorded do). */
struct MadeRows
{
    static inline std::atomic<int> inFloat{0}, exactInFloat{0},
        byDoubleRules{0};

    static void count(std::atomic<int> &rows)
    {
        rows.store(rows.load(std::memory_order_relaxed) + 1,
                   std::memory_order_relaxed);
    }
    static void reset()
    {
        for (std::atomic<int> *rows : {&inFloat, &exactInFloat, &byDoubleRules})
            rows->store(0, std::memory_order_relaxed);
    }
};

/* The rules on one cell, in plain C++. */
struct ScalarSteps
{
    /* a truncated step; outOfRange stands for one that left int32 */
    using Wholes = int32_t;
    static constexpr int32_t outOfRange = INT32_MIN;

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
};

/* The rules on one cell at a time, in plain C++: the portable path's
 * lanes, and those of the paths that make some rows one cell at a time. */
struct PortableLanes : ScalarSteps
{
    static constexpr int width = 1;

    static double load(const double *p)
    {
        return *p;
    }
    static double widen(const float *p)
    {
        return double(*p);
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
    static void storeFloats(float *p, float v)
    {
        *p = v;
    }
    static float splat(float v)
    {
        return v;
    }
    static void storeCells(StepCost *cell, float left, float up, float diag)
    {
        *cell = StepCost{left, up, diag};
    }
};

/* Calls each(start) on runs of `width` cells that cover begin .. end-1.
 * The last run is moved back to end at `end`: it computes a few cells
 * again, with the same values, rather than write past the end. */
template <int width, class Each>
inline void forEachRun(int begin, int end, Each each)
{
    int start = begin;
    for (; start + width <= end; start += width)
        each(start);
    if (start < end)
        each(end - width);
}

/* diffRow[c] = (sample1 - samples2[c])^2, rounded to a float. */
template <class Lanes>
inline void squaredDifferenceRow(double sample1, const double *samples2,
                                 float *diffRow)
{
    const auto first = Lanes::broadcast(sample1);
    forEachRun<Lanes::width>(0, gridSide, [&](int c) {
        const auto d = Lanes::sub(first, Lanes::load(samples2 + c));
        Lanes::storeFloats(diffRow + c, Lanes::narrow(Lanes::mul(d, d)));
    });
}

template <class Lanes>
inline auto wholeStep(const float *here, const float *there)
{
    return Lanes::truncate(Lanes::sub(Lanes::widen(here), Lanes::widen(there)));
}

/* `width` cells of an inner row from c on, c >= 1, by the rules in
 * double; row and above are rows of squared differences. */
template <class Lanes>
inline void exactStepRun(const float *row, const float *above, StepCost *cells,
                         int c)
{
    Lanes::storeCells(cells + c,
                      Lanes::magnitude(wholeStep<Lanes>(row + c, row + c - 1)),
                      Lanes::magnitude(wholeStep<Lanes>(row + c, above + c)),
                      Lanes::halve(wholeStep<Lanes>(row + c, above + c - 1)));
}

/* The inner cells of one row by the rules in double, `width` at a time.
 * row and above are rows of squared differences from column 0 on. */
template <class Lanes>
inline void exactStepRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::byDoubleRules);
    forEachRun<Lanes::width>(
        1, gridSide, [&](int c) { exactStepRun<Lanes>(row, above, cells, c); });
}

} // namespace

#endif
