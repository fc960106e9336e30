/* The two columns a slide of the window makes, by the rules, on as many
 * cells at once as a path's lanes hold: each wider path's file makes them
 * with its own lanes, compiled for its own instruction set, and the
 * sliding window calls that file's maker only where the path runs. */
#ifndef KALVERN_SLIDING_COLUMN_H
#define KALVERN_SLIDING_COLUMN_H

#include "step_rules.h"
#include "kalvern_core.h"

namespace klv
{

/* Of the value now at window index 1: its squared differences against
 * reference rows 1 .. 199 into here, and the step costs of logical column
 * 0 into cells0; when before (the squares of the column before) is not
 * null, those of column 1 into cells1. */
using SlidingColumnMaker = void (*)(const float *reference, float value,
                                    float *here, const float *before,
                                    StepCost *cells0, StepCost *cells1);

/* null when the path is not compiled into this build */
SlidingColumnMaker avx2SlidingColumns();
SlidingColumnMaker avx512SlidingColumns();

} // namespace klv

namespace
{

template <class Lanes>
void makeSlidingColumns(const float *reference, float value, float *here,
                        const float *before, StepCost *cells0, StepCost *cells1)
{
    using Rules = PortableLanes; /* one cell */
    const float border = KLV_BORDER_COST;

    /* row i of the grid's diff, i = r + 1, against this column */
    const auto sample = Lanes::broadcast(double(value));
    forEachRun<Lanes::width>(0, gridSide, [&](int r) {
        const auto d = Lanes::sub(Lanes::widen(&reference[r + 1]), sample);
        Lanes::storeFloats(here + r, Lanes::narrow(Lanes::mul(d, d)));
    });

    cells0[0] = StepCost{0.0f, 0.0f, 0.0f};
    const auto fixed = Lanes::splat(border);
    forEachRun<Lanes::width>(1, gridSide, [&](int r) {
        Lanes::storeCells(
            cells0 + r, fixed,
            Lanes::magnitude(wholeStep<Lanes>(here + r, here + r - 1)), fixed);
    });
    if (!before)
        return;

    cells1[0] = StepCost{Rules::magnitude(wholeStep<Rules>(before, here)),
                         border, border};
    forEachRun<Lanes::width>(1, gridSide, [&](int r) {
        const auto left =
            Lanes::magnitude(wholeStep<Lanes>(before + r, here + r));
        const auto diag =
            Lanes::halve(wholeStep<Lanes>(before + r, here + r - 1));
        /* a column keeps its up steps from column 0 to 1: one cell at a
         * time they stay, a run of cells is stored whole */
        if constexpr (Lanes::width == 1)
        {
            cells1[r].left = left;
            cells1[r].diag = diag;
        }
        else
            Lanes::storeCells(
                cells1 + r, left,
                Lanes::magnitude(wholeStep<Lanes>(before + r, before + r - 1)),
                diag);
    });
}

} // namespace

#endif
