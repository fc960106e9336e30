/* The step-cost grid built row by row: each row of squared differences is
 * made and at once turned into its row of step costs, while it and the row
 * above are still in the first-level cache.  Lanes supplies the arithmetic
 * on `width` cells at a time; the rules are those of the plain engine:
 *   diff = float((double(s1) - double(s2))^2)
 *   step = |trunc(double(here) - double(there))| as a float, 2^31 when the
 *          truncation leaves int32 or the difference is NaN
 *   diag = float(0.5 * step) in double, or 2^31 saturated.
 * Every path includes this file; the anonymous namespace keeps each copy,
 * compiled for its own instruction set, apart from the others. */
#ifndef KALVERN_GRID_ROWS_H
#define KALVERN_GRID_ROWS_H

#include "kalvern_core.h"

#include <cstdint>

namespace
{

constexpr int gridSide = KLV_GRID_SIDE;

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
    forEachRun<Lanes::width>(
        1, gridSide, [&](int c) { exactStepRun<Lanes>(row, above, cells, c); });
}

/* Inner rows as they come, top to bottom; this one by the rules in double.
 * Each is told the samples first, and which row of squared differences
 * (1 .. 199, the row above is the one before) each call is given. */
template <class Lanes> struct ExactRows
{
    ExactRows(const float *, const double *)
    {
    }
    void row(int, const float *row, const float *above, StepCost *cells)
    {
        exactStepRow<Lanes>(row, above, cells);
    }
};

template <class Lanes, class InnerRows = ExactRows<Lanes>>
void buildGridRows(const float *signal1, const float *signal2,
                   float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                   StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    alignas(32) double samples2[gridSide];
    for (int c = 0; c < gridSide; c++)
        samples2[c] = double(signal2[c + 1]);

    /* squared differences are made a row ahead of the step costs that read
     * them: loads that straddle stores still in flight would stall */
    const auto squaredRow = [&](int i) {
        squaredDifferenceRow<Lanes>(double(signal1[i]), samples2, &diff[i][1]);
    };
    squaredRow(1);
    InnerRows inner(signal1, samples2);
    const float border = KLV_BORDER_COST;
    for (int r = 0; r < gridSide; r++)
    {
        if (r + 2 < KLV_SIGNAL_LENGTH)
            squaredRow(r + 2);
        /* cell [r][c] belongs to diff[r + 1][c + 1] */
        const float *row = &diff[r + 1][1];
        const float *above = &diff[r][1];
        StepCost *cells = grid[r];
        if (r == 0)
        {
            cells[0] = StepCost{0.0f, 0.0f, 0.0f};
            const auto fixed = Lanes::splat(border);
            forEachRun<Lanes::width>(1, gridSide, [&](int c) {
                Lanes::storeCells(
                    cells + c,
                    Lanes::magnitude(wholeStep<Lanes>(row + c, row + c - 1)),
                    fixed, fixed);
            });
            continue;
        }
        cells[0] = StepCost{border,
                            ScalarSteps::magnitude(ScalarSteps::truncate(
                                double(row[0]) - double(above[0]))),
                            border};
        inner.row(r + 1, row, above, cells);
    }
}

} // namespace

#endif
