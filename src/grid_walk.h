/* The greedy walk from the last cell of the step-cost grid back to the
 * origin, over any layout of the cells: cells.at(row, column) gives one.
 * klvWalkGrid walks the grid stored row after row, the sliding window its
 * ring of columns; both take this one walk. */
#ifndef KALVERN_GRID_WALK_H
#define KALVERN_GRID_WALK_H

#include "kalvern_core.h"

namespace klv
{

template <class Cells>
double walkGrid(const Cells &cells, KlvWalkCell *path, int *cellsVisited)
{
    int r = KLV_GRID_SIDE - 1, c = KLV_GRID_SIDE - 1, visited = 0;
    double total = 0.0;
    for (;;)
    {
        const StepCost &cell = cells.at(r, c);
        if (path)
            path[visited] = KlvWalkCell{int16_t(r), int16_t(c)};
        visited++;
        /* the diagonal wins ties, then left */
        const float least = klvLeastStep(&cell);
        total += least;
        if (least == cell.diag)
        {
            if (r == 0 && c == 0)
                break;
            if (r > 0)
                r--;
            if (c > 0)
                c--;
        }
        else if (least == cell.left)
        {
            if (c == 0)
                break;
            c--;
        }
        else
        {
            if (r == 0)
                break;
            r--;
        }
    }
    if (cellsVisited)
        *cellsVisited = visited;
    return total;
}

} // namespace klv

#endif /* KALVERN_GRID_WALK_H */
