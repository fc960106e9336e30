/* The sliding window.  A new value shifts every column of the squared
 * differences and of the step costs one place to the right, and only the
 * new border column 0 and the new inner column 1 (the old border column,
 * now stepped against the new one) are made, by the rules, as each value
 * comes (while the window fills too).  Of the squares, the two columns
 * those need are kept, and the cells of those two columns.
 *
 * The walk needs of a cell only its least step and its move, so those are
 * what the grid keeps, diagonal by diagonal: cell [r][c] lies on diagonal
 * c - r, and a diagonal is stored from row 0 down.  The walk goes mostly
 * along a diagonal, so its cells come one after the other in memory, as a
 * prefetcher follows.  A shift moves every cell to the next diagonal: the
 * diagonals are kept in a ring, so the shift is a move of the ring's
 * start, and the two new columns' cells are stored one per diagonal. */
#include "sliding_grid.h"

#include "grid_rows.h"
#include "grid_walk.h"
#include "neon_lanes.h"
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
using Rules = PortableLanes; /* one cell */

/* diagonals -198 .. 198, each of a row stride */
constexpr int diagonals = 2 * gridSide - 1;
constexpr int stride = gridSide + 1;
constexpr int ringCells = diagonals * stride;
} // namespace

struct KlvSlidingGrid
{
    /* cell [r][c] is at slot (head + c - r) % diagonals, row r */
    float least[ringCells];
    uint8_t move[ringCells]; /* klv::WalkMove */
    float reference[KLV_SIGNAL_LENGTH];
    /* the squared differences and the cells of logical columns 0 and 1 */
    float squares[2][KLV_GRID_SIDE];
    StepCost cells[2][KLV_GRID_SIDE];
    int newest;  /* which of them are column 0's */
    int head;    /* the slot of diagonal 0 */
    int held;    /* values in the window, up to 200 */
    float value; /* the window's index 0: in no column yet */
};

namespace
{

int placeOf(const KlvSlidingGrid *grid, int r, int c)
{
    int slot = grid->head + c - r;
    if (slot < 0)
        slot += diagonals;
    else if (slot >= diagonals)
        slot -= diagonals;
    return slot * stride + r;
}

/* Keeps the least step and move of every cell of logical column c. */
void keepColumn(KlvSlidingGrid *grid, const StepCost *cells, int c)
{
    int place = placeOf(grid, 0, c);
    for (int r = 0; r < gridSide; r++)
    {
        const float least = klvLeastStep(&cells[r]);
        grid->least[place] = least;
        grid->move[place] = klv::walkMove(cells[r], least, r, c);
        place -= stride - 1;
        if (place < 0)
            place += ringCells;
    }
}

/* Shifts the columns right by one and makes value's column 0, and column
 * 1 from the squares of the column before, when there was one. */
template <class Lanes>
void addColumn(KlvSlidingGrid *grid, float value, bool hasColumnBefore)
{
    const float border = KLV_BORDER_COST;
    grid->head = grid->head == 0 ? diagonals - 1 : grid->head - 1;
    grid->newest ^= 1;
    float *here = grid->squares[grid->newest];
    const float *before = grid->squares[grid->newest ^ 1];

    /* row i of the grid's diff, i = r + 1, against this column */
    const auto sample = Lanes::broadcast(double(value));
    forEachRun<Lanes::width>(0, gridSide, [&](int r) {
        const auto d =
            Lanes::sub(Lanes::widen(&grid->reference[r + 1]), sample);
        Lanes::storeFloats(here + r, Lanes::narrow(Lanes::mul(d, d)));
    });

    StepCost *cells0 = grid->cells[grid->newest];
    cells0[0] = StepCost{0.0f, 0.0f, 0.0f};
    const auto fixed = Lanes::splat(border);
    forEachRun<Lanes::width>(1, gridSide, [&](int r) {
        Lanes::storeCells(
            cells0 + r, fixed,
            Lanes::magnitude(wholeStep<Lanes>(here + r, here + r - 1)), fixed);
    });
    keepColumn(grid, cells0, 0);
    if (!hasColumnBefore)
        return;

    StepCost *cells1 = grid->cells[grid->newest ^ 1];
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
    keepColumn(grid, cells1, 1);
}

/* The walk of klv::walkGrid over the kept least steps and moves, from the
 * last cell, diagonal 0, to the origin. */
double walk(const KlvSlidingGrid *grid)
{
    int place = placeOf(grid, gridSide - 1, gridSide - 1);
    double total = 0.0;
    for (;;)
    {
        total += grid->least[place];
        switch (grid->move[place])
        {
        case klv::walkDiag:
            place--;
            break;
        case klv::walkLeft:
            place -= stride;
            if (place < 0)
                place += ringCells;
            break;
        case klv::walkUp:
            place += stride - 1;
            if (place >= ringCells)
                place -= ringCells;
            break;
        default:
            return total;
        }
    }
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
    grid->held = 0;
    grid->head = 0;
    grid->newest = 0;
    grid->value = 0.0f;
}

extern "C" int klvSlidingGridPush(KlvSlidingGrid *grid, float value,
                                  double *total)
{
    const bool full = grid->held == KLV_SIGNAL_LENGTH;
    /* the value before this one leaves index 0 for column 0 */
    if (grid->held > 0)
        addColumn<ColumnLanes>(grid, grid->value, grid->held > 1);
    grid->value = value;
    if (!full)
    {
        grid->held++;
        return 0;
    }
    *total = walk(grid);
    return 1;
}

extern "C" float klvSlidingGridLeast(const KlvSlidingGrid *grid, int row,
                                     int column)
{
    return grid->least[placeOf(grid, row, column)];
}

extern "C" int klvSlidingGridMove(const KlvSlidingGrid *grid, int row,
                                  int column)
{
    return grid->move[placeOf(grid, row, column)];
}
