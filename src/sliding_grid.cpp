/* The sliding window.  A new value shifts every column of the squared
 * differences and of the step costs one place to the right: the columns are
 * kept in a ring, so the shift is a move of the ring's start, and only the
 * new border column 0 and the new inner column 1 (the old border column,
 * now stepped against the new one) are made, by the rules, as each value
 * comes (while the window fills too).  Of the squares, the two columns
 * those need are kept, and the cells of those two columns.
 *
 * The walk needs of a cell only its least step and its move, so those are
 * what the ring keeps, in tiles of a few columns by a few rows, a tile to a
 * cache line: the walk goes mostly along a diagonal, which crosses a tile in
 * as many steps as the tile is wide, and a new column fills a tile in as
 * many cells as it is high. */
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

/* A cell of the ring.  The ring has a slot (a column) and a row to spare
 * so that they fill whole tiles of 2 columns by 4 rows, a tile to a cache
 * line. */
struct Kept
{
    float least;
    uint8_t move; /* klv::WalkMove */
};
constexpr int slots = gridSide + 1;
constexpr int rows = gridSide + 1;
constexpr int tileColumns = 2, tileRows = 64 / sizeof(Kept) / tileColumns;
static_assert(rows % tileRows == 0 && slots % tileColumns == 0, "whole tiles");

/* place of the cell in row r of the ring's slot */
int placeOf(int r, int slot)
{
    return ((slot / tileColumns) * (rows / tileRows) + r / tileRows) *
               (tileColumns * tileRows) +
           (slot % tileColumns) * tileRows + r % tileRows;
}
} // namespace

struct KlvSlidingGrid
{
    /* logical column c is in slot (head + c) % slots */
    alignas(64) Kept ring[slots * rows];
    float reference[KLV_SIGNAL_LENGTH];
    /* the squared differences of logical columns 0 and 1, rows 0 .. 198 */
    float squares[2][KLV_GRID_SIDE];
    /* the lines of the ring the last walk went through, in its order */
    uint16_t walked[2 * KLV_GRID_SIDE];
    int lines;
    unsigned fetched;
    int newest;  /* which of them are column 0's */
    int head;    /* the slot of logical column 0 */
    int held;    /* values in the window, up to 200 */
    float value; /* the window's index 0: in no column yet */
};

namespace
{

int slotOf(const KlvSlidingGrid *grid, int c)
{
    const int slot = grid->head + c;
    return slot >= slots ? slot - slots : slot;
}

/* Keeps the least step and move of every cell of logical column c. */
void keepColumn(KlvSlidingGrid *grid, const StepCost *cells, int c)
{
    const int slot = slotOf(grid, c);
    for (int r = 0; r < gridSide; r++)
    {
        const float least = klvLeastStep(&cells[r]);
        Kept &kept = grid->ring[placeOf(r, slot)];
        kept.least = least;
        kept.move = klv::walkMove(cells[r], least, r, c);
    }
}

/* Shifts the columns right by one and makes value's column 0, and column
 * 1 from the squares of the column before, when there was one. */
template <class Lanes>
void addColumn(KlvSlidingGrid *grid, float value, bool hasColumnBefore)
{
    const float border = KLV_BORDER_COST;
    grid->head = grid->head == 0 ? slots - 1 : grid->head - 1;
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

    StepCost cells[gridSide];
    cells[0] = StepCost{0.0f, 0.0f, 0.0f};
    const auto fixed = Lanes::splat(border);
    forEachRun<Lanes::width>(1, gridSide, [&](int r) {
        Lanes::storeCells(
            cells + r, fixed,
            Lanes::magnitude(wholeStep<Lanes>(here + r, here + r - 1)), fixed);
    });
    keepColumn(grid, cells, 0);
    if (!hasColumnBefore)
        return;

    cells[0] = StepCost{Rules::magnitude(wholeStep<Rules>(before, here)),
                        border, border};
    forEachRun<Lanes::width>(1, gridSide, [&](int r) {
        Lanes::storeCells(
            cells + r, Lanes::magnitude(wholeStep<Lanes>(before + r, here + r)),
            Lanes::magnitude(wholeStep<Lanes>(before + r, before + r - 1)),
            Lanes::halve(wholeStep<Lanes>(before + r, here + r - 1)));
    });
    keepColumn(grid, cells, 1);
}

/* Loads the lines the last walk went through, all at once: the next walk
 * goes mostly the same way, and its loads wait each on the one before. */
void fetchLastWalk(KlvSlidingGrid *grid)
{
    unsigned moves = 0;
    for (int k = 0; k < grid->lines; k++)
    {
        moves += grid->ring[grid->walked[k]].move;
    }
    grid->fetched = moves;
}

/* The walk of klv::walkGrid over the kept least steps and moves; keeps a
 * cell of each tile it goes through. */
double walk(KlvSlidingGrid *grid)
{
    int r = gridSide - 1, slot = slotOf(grid, gridSide - 1), lines = 0;
    int tile = -1;
    double total = 0.0;
    for (;;)
    {
        const int place = placeOf(r, slot);
        grid->walked[lines] = uint16_t(place);
        lines += place >> 3 != tile;
        tile = place >> 3;
        total += grid->ring[place].least;
        switch (grid->ring[place].move)
        {
        case klv::walkDiag:
            r--;
            slot = slot == 0 ? slots - 1 : slot - 1;
            break;
        case klv::walkLeft:
            slot = slot == 0 ? slots - 1 : slot - 1;
            break;
        case klv::walkUp:
            r--;
            break;
        default:
            grid->lines = lines;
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
    grid->lines = 0;
    grid->head = 0;
    grid->newest = 0;
    grid->value = 0.0f;
}

extern "C" int klvSlidingGridPush(KlvSlidingGrid *grid, float value,
                                  double *total)
{
    const bool full = grid->held == KLV_SIGNAL_LENGTH;
    /* the value before this one leaves index 0 for column 0 */
    if (full)
        fetchLastWalk(grid);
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
    return grid->ring[placeOf(row, slotOf(grid, column))].least;
}

extern "C" int klvSlidingGridMove(const KlvSlidingGrid *grid, int row,
                                  int column)
{
    return grid->ring[placeOf(row, slotOf(grid, column))].move;
}
