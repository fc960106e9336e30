/* The sliding window.  A new value shifts every column of the squared
 * differences and of the step costs one place to the right: the columns are
 * kept in a ring, so the shift is a move of the ring's start, and only the
 * new border column 0 and the new inner column 1 (the old border column,
 * now stepped against the new one) are made, by the rules, as each value
 * comes (while the window fills too).  Of the squares, the two columns
 * those need are kept. */
#include "sliding_grid.h"

#include "grid_walk.h"
#include "neon_lanes.h"
#include "sliding_column.h"
#include "sse2_lanes.h"

#include <cstring>

namespace
{
/* the rules on as many cells at once as the baseline of the machine has */
#if defined(__SSE2__)
using ColumnLanes = Sse2Lanes;
#elif defined(__aarch64__) && defined(__ARM_NEON)
using ColumnLanes = NeonLanes;
#else
using ColumnLanes = PortableLanes;
#endif
} // namespace

struct KlvSlidingGrid
{
    /* logical column c of the step costs is columns[(head + c) % side],
     * each stored from row 0 down */
    StepCost columns[KLV_GRID_SIDE][KLV_GRID_SIDE];
    /* slots[s] is columns[s % side]: the walk finds logical column c at
     * slots[head + c] with no wrap and no multiplication a step */
    const StepCost *slots[2 * KLV_GRID_SIDE];
    float reference[KLV_SIGNAL_LENGTH];
    /* the squared differences of logical columns 0 and 1, rows 0 .. 198 */
    float squares[2][KLV_GRID_SIDE];
    int newestSquares; /* which of them is column 0's */
    int head;          /* the slot of logical column 0 */
    int held;          /* values in the window, up to 200 */
    float newest;      /* the window's index 0: in no column yet */
};

namespace
{

struct RingCells
{
    const StepCost *const *logical; /* logical column c at logical[c] */
    explicit RingCells(const KlvSlidingGrid *grid)
        : logical(grid->slots + grid->head)
    {
    }
    const StepCost &at(ptrdiff_t r, ptrdiff_t c) const
    {
        return logical[c][r];
    }
};

/* the widest lanes that run here, on the path klvBuildGrid takes */
klv::SlidingColumnMaker columnMaker()
{
    klv::SlidingColumnMaker wider = nullptr;
    switch (klv::activeGridPath())
    {
    case klv::GridPath::avx512:
        wider = klv::avx512SlidingColumns();
        break;
    case klv::GridPath::avx2:
        wider = klv::avx2SlidingColumns();
        break;
    default:
        break;
    }
    return wider ? wider : makeSlidingColumns<ColumnLanes>;
}

/* Shifts the columns right by one and makes value's column 0, and column
 * 1 from the squares of the column before, when there was one. */
void addColumn(KlvSlidingGrid *grid, float value, bool hasColumnBefore)
{
    const int column1 = grid->head;
    grid->head = grid->head == 0 ? gridSide - 1 : grid->head - 1;
    grid->newestSquares ^= 1;
    columnMaker()(grid->reference, value, grid->squares[grid->newestSquares],
                  hasColumnBefore ? grid->squares[grid->newestSquares ^ 1]
                                  : nullptr,
                  grid->columns[grid->head], grid->columns[column1]);
}

} // namespace

extern "C" size_t klvSlidingGridSize(void)
{
    return sizeof(KlvSlidingGrid);
}

extern "C" void klvSlidingGridStart(KlvSlidingGrid *grid,
                                    const float reference[KLV_SIGNAL_LENGTH])
{
    std::memcpy(grid->reference, reference, sizeof grid->reference);
    klvSlidingGridEmpty(grid);
}

extern "C" void klvSlidingGridEmpty(KlvSlidingGrid *grid)
{
    for (int s = 0; s < 2 * gridSide; s++)
        grid->slots[s] = grid->columns[s % gridSide];
    grid->held = 0;
    grid->head = 0;
    grid->newestSquares = 0;
    grid->newest = 0.0f;
}

extern "C" int klvSlidingGridPush(KlvSlidingGrid *grid, float value,
                                  double *total)
{
    const bool full = grid->held == KLV_SIGNAL_LENGTH;
    /* the value before this one leaves index 0 for column 0 */
    if (grid->held > 0)
        addColumn(grid, grid->newest, grid->held > 1);
    grid->newest = value;
    if (!full)
    {
        grid->held++;
        return 0;
    }
    *total = klv::walkGrid(RingCells{grid}, nullptr, nullptr);
    return 1;
}

extern "C" double
klvSlidingGridTotalOf(KlvSlidingGrid *grid,
                      const float reference[KLV_SIGNAL_LENGTH],
                      const float signal[KLV_SIGNAL_LENGTH])
{
    klvSlidingGridStart(grid, reference);
    /* the window is newest first: the comparison the 201st value makes
     * rests on the values 2 to 200 at indices 199 down to 1, so signal goes
     * in from its last sample to its first; sample 0 of either takes no
     * part, so the first and the last value pushed may be anything */
    double total = 0.0;
    klvSlidingGridPush(grid, signal[0], &total);
    for (int k = KLV_SIGNAL_LENGTH - 1; k >= 1; k--)
        klvSlidingGridPush(grid, signal[k], &total);
    klvSlidingGridPush(grid, signal[0], &total);
    klvSlidingGridEmpty(grid);
    return total;
}

extern "C" const StepCost *klvSlidingGridCell(const KlvSlidingGrid *grid,
                                              int row, int column)
{
    return &RingCells{grid}.at(row, column);
}
