/* The greedy walk from the last cell of the step-cost grid back to the
 * origin, over any layout of the cells: cells.at(row, column) gives one.
 * klvWalkGrid walks the grid stored row after row, the sliding window its
 * ring of columns; both take this one walk. */
#ifndef KALVERN_GRID_WALK_H
#define KALVERN_GRID_WALK_H

#include "kalvern_core.h"

#include <cstddef>

namespace klv
{

template <class Cells>
double walkGrid(const Cells &cells, KlvWalkCell *path, int *cellsVisited)
{
    /* wide indices: no sign extension a step */
    ptrdiff_t r = KLV_GRID_SIDE - 1, c = KLV_GRID_SIDE - 1;
    int visited = 0;
    double total = 0.0;
    /* the cell's least step, added to the total; the diagonal wins ties,
     * then left */
    const auto visit = [&](const StepCost &cell) {
        if (path)
            path[visited] = KlvWalkCell{int16_t(r), int16_t(c)};
        visited++;
        const float least = klvLeastStep(&cell);
        total += least;
        return least;
    };
    /* off the first row and column every step moves as it says; by
     * branches, which the processor guesses and runs ahead of, where moves
     * computed from the cell would wait for each cell's load */
    while (r > 0 && c > 0)
    {
        const StepCost &cell = cells.at(r, c);
        const float least = visit(cell);
        if (least == cell.diag)
        {
            r--;
            c--;
        }
        else if (least == cell.left)
            c--;
        else
            r--;
    }
    /* on them a diagonal step goes along the border, and a step off the
     * grid ends the walk */
    for (;;)
    {
        const StepCost &cell = cells.at(r, c);
        const float least = visit(cell);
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
