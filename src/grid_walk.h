/* The greedy walk from the last cell of the step-cost grid back to the
 * origin, over any layout of the cells: cells.at(row, column) gives one.
 * klvWalkGrid walks the grid stored row after row; the sliding window keeps
 * each cell's least step and move (walkMove), made as its columns are. */
#ifndef KALVERN_GRID_WALK_H
#define KALVERN_GRID_WALK_H

#include "kalvern_core.h"

#include <stdint.h>

namespace klv
{

/* a move's bits: 1 a row up, 2 a column left */
enum WalkMove : uint8_t
{
    walkEnd = 0,
    walkUp = 1,
    walkLeft = 2,
    walkDiag = 3
};

/* Where the walk goes from cell [r][c] whose least step is least: the
 * diagonal wins ties, then left; a NaN least equals none and goes up.  On
 * the top row a diagonal move goes left, on the first column up.  Without
 * branches: the cells' ties are not foreseen. */
inline WalkMove walkMove(const StepCost &cell, float least, int r, int c)
{
    const int diag = least == cell.diag;
    const int left = (least == cell.left) & !diag;
    const int rowUp = !left & (r > 0);
    const int columnLeft = (diag | left) & (c > 0);
    return WalkMove(rowUp | columnLeft << 1);
}

template <class Cells>
double walkGrid(const Cells &cells, KlvWalkCell *path, int *cellsVisited)
{
    int r = KLV_GRID_SIDE - 1, c = KLV_GRID_SIDE - 1, visited = 0;
    double total = 0.0;
    for (bool going = true; going;)
    {
        const StepCost &cell = cells.at(r, c);
        if (path)
            path[visited] = KlvWalkCell{int16_t(r), int16_t(c)};
        visited++;
        const float least = klvLeastStep(&cell);
        total += least;
        switch (walkMove(cell, least, r, c))
        {
        case walkEnd:
            going = false;
            break;
        case walkDiag:
            r--;
            c--;
            break;
        case walkLeft:
            c--;
            break;
        case walkUp:
            r--;
            break;
        }
    }
    if (cellsVisited)
        *cellsVisited = visited;
    return total;
}

} // namespace klv

#endif /* KALVERN_GRID_WALK_H */
