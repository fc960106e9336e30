/* The sliding window, for now by a whole rebuild per comparison. */
#include "sliding_grid.h"

#include <cstring>

struct KlvSlidingGrid
{
    float reference[KLV_SIGNAL_LENGTH];
    float window[KLV_SIGNAL_LENGTH]; /* newest value at index 0 */
    int held;                        /* values in the window, up to 200 */
    float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
};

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
    std::memset(grid->window, 0, sizeof grid->window);
    grid->held = 0;
}

extern "C" int klvSlidingGridPush(KlvSlidingGrid *grid, float value,
                                  double *total)
{
    if (grid->held < KLV_SIGNAL_LENGTH)
    {
        grid->window[KLV_SIGNAL_LENGTH - 1 - grid->held] = value;
        grid->held++;
        return 0;
    }
    std::memmove(&grid->window[1], &grid->window[0],
                 (KLV_SIGNAL_LENGTH - 1) * sizeof grid->window[0]);
    grid->window[0] = value;
    klvBuildGrid(grid->reference, grid->window, grid->diff, grid->grid);
    *total = klvWalkGrid(grid->grid, nullptr, nullptr);
    return 1;
}
