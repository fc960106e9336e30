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

#include "kalvern.h"

#include <utility>

namespace
{

constexpr int gridSide = KLV_GRID_SIDE;

/* Calls each(start) on runs of `width` cells that cover 0 .. count-1.  The
 * last run is moved back to end at count: it computes a few cells again,
 * with the same values, rather than write past the end. */
template <int width, class Each> inline void forEachRun(int count, Each each)
{
    int start = 0;
    for (; start + width <= count; start += width)
        each(start);
    if (start < count)
        each(count - width);
}

/* diffRow[c] = (sample1 - samples2[c])^2 rounded to a float; heldRow[c]
 * keeps that float as a double for the step costs. */
template <class Lanes>
inline void squaredDifferenceRow(double sample1, const double *samples2,
                                 float *diffRow, double *heldRow)
{
    const auto first = Lanes::broadcast(sample1);
    forEachRun<Lanes::width>(gridSide, [&](int c) {
        const auto d = Lanes::sub(first, Lanes::load(samples2 + c));
        const auto stored = Lanes::narrow(Lanes::mul(d, d));
        Lanes::storeFloats(diffRow + c, stored);
        Lanes::store(heldRow + c, Lanes::widen(stored));
    });
}

/* One row of step costs from its squared differences and those of the row
 * above.  Column 0 is computed like the others from row[-1] and above[-1]
 * and then mended by the caller. */
template <class Lanes, bool firstRow>
inline void stepCostRow(const double *row, const double *above, StepCost *cells)
{
    const auto border = Lanes::splat(KLV_BORDER_COST);
    forEachRun<Lanes::width>(gridSide, [&](int c) {
        const auto here = Lanes::load(row + c);
        const auto left = Lanes::magnitude(
            Lanes::truncate(Lanes::sub(here, Lanes::load(row + c - 1))));
        if (firstRow)
        {
            Lanes::storeCells(cells + c, left, border, border);
            return;
        }
        const auto up = Lanes::magnitude(
            Lanes::truncate(Lanes::sub(here, Lanes::load(above + c))));
        const auto diag = Lanes::halve(
            Lanes::truncate(Lanes::sub(here, Lanes::load(above + c - 1))));
        Lanes::storeCells(cells + c, left, up, diag);
    });
}

template <class Lanes>
void buildGridRows(const float *signal1, const float *signal2,
                   float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                   StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    /* `lead` slots before column 0 keep row + c aligned; the one just
     * before column 0 is read for column 0 and its result mended */
    constexpr int lead = Lanes::width;
    alignas(32) double samples2[gridSide];
    alignas(32) double rowSlots[2][lead + gridSide];
    for (int c = 0; c < gridSide; c++)
        samples2[c] = double(signal2[c + 1]);
    double *row = rowSlots[0] + lead, *above = rowSlots[1] + lead;
    row[-1] = above[-1] = 0.0;

    const float border = KLV_BORDER_COST;
    for (int r = 0; r < gridSide; r++)
    {
        squaredDifferenceRow<Lanes>(double(signal1[r + 1]), samples2,
                                    &diff[r + 1][1], row);
        if (r == 0)
        {
            stepCostRow<Lanes, true>(row, above, grid[0]);
            grid[0][0] = StepCost{0.0f, 0.0f, 0.0f};
        }
        else
        {
            stepCostRow<Lanes, false>(row, above, grid[r]);
            grid[r][0].left = border;
            grid[r][0].diag = border;
        }
        std::swap(row, above);
    }
}

} // namespace

#endif
