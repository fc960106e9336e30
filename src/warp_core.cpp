/* The warp cost engine's arithmetic: squared differences, step costs and the
 * greedy walk.  No host calls here, so tests, benchmarks and tools can link
 * this file alone. */
#include "kalvern.h"

#include <cstdint>

namespace
{

/* |trunc d| as a whole number, times weight, rounded once to a float.  A
 * truncation that leaves int32 (or a NaN) would be undefined; such a step
 * saturates at 2^31 so the walk stays finite. */
inline float stepCost(double difference, double weight)
{
    if (!(difference > -KLV_SATURATED_STEP && difference < KLV_SATURATED_STEP))
        return static_cast<float>(KLV_SATURATED_STEP);
    const int32_t whole = static_cast<int32_t>(difference);
    const double magnitude = whole < 0 ? -double(whole) : double(whole);
    return static_cast<float>(weight * magnitude);
}

inline float squaredDifference(float a, float b)
{
    const double d = double(a) - double(b);
    return static_cast<float>(d * d);
}

} // namespace

extern "C" void klvBuildGrid(const float *signal1, const float *signal2,
                             float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                             StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    for (int i = 1; i < KLV_SIGNAL_LENGTH; i++)
        for (int j = 1; j < KLV_SIGNAL_LENGTH; j++)
            diff[i][j] = squaredDifference(signal1[i], signal2[j]);

    const double diagWeight = KLV_DIAGONAL_WEIGHT;
    for (int r = 0; r < KLV_GRID_SIDE; r++)
    {
        const float *row = &diff[r + 1][1];
        const float *above = &diff[r][1]; /* only read when r > 0 */
        for (int c = 0; c < KLV_GRID_SIDE; c++)
        {
            StepCost &cell = grid[r][c];
            if (r == 0 && c == 0)
                cell = StepCost{0.0f, 0.0f, 0.0f};
            else if (r == 0)
                cell = StepCost{stepCost(double(row[c]) - row[c - 1], 1.0),
                                KLV_BORDER_COST, KLV_BORDER_COST};
            else if (c == 0)
                cell = StepCost{KLV_BORDER_COST,
                                stepCost(double(row[0]) - above[0], 1.0),
                                KLV_BORDER_COST};
            else
                cell = StepCost{
                    stepCost(double(row[c]) - row[c - 1], 1.0),
                    stepCost(double(row[c]) - above[c], 1.0),
                    stepCost(double(row[c]) - above[c - 1], diagWeight)};
        }
    }
}

extern "C" double klvWalkGrid(const StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE],
                              KlvWalkCell *path, int *cellsVisited)
{
    int r = KLV_GRID_SIDE - 1, c = KLV_GRID_SIDE - 1, cells = 0;
    double total = 0.0;
    for (;;)
    {
        const StepCost &cell = grid[r][c];
        if (path)
            path[cells] = KlvWalkCell{int16_t(r), int16_t(c)};
        cells++;
        /* strict comparisons: on a tie (or a NaN) the earlier candidate
         * stays, so the diagonal wins ties, then left */
        float least = cell.up > cell.left ? cell.left : cell.up;
        if (least > cell.diag)
            least = cell.diag;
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
        *cellsVisited = cells;
    return total;
}
