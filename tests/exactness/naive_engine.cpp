/*
 * Computes a warp cost between two signals in two passes and a walk. buildGrid squares the sample
 * differences, then prices three moves for each cell by how far its squared difference lies from
 * its neighbours'. walkGrid starts at the last cell and follows the cheapest move back to the
 * origin, so it needs a finished grid. genMatrix runs both on one record and files the total as
 * compareMode directs.
 */
#include "naive_engine.h"

#include <cmath>
#include <cstdint>

namespace naive
{
namespace
{

const double saturatedStep = 2147483648.0;

/* the cost of arriving at a cell whose squared difference is `here` from a
 * neighbour whose squared difference is `there` */
float stepCost(float here, float there, double weight)
{
    const double difference = double(here) - double(there);
    // The range test must come before the cast, since converting NaN or an out-of-range double to
    // int32_t is undefined. Excluding -2^31 itself also keeps the negation below from overflowing.
    if (std::isnan(difference) || difference <= -saturatedStep ||
        difference >= saturatedStep)
        return float(saturatedStep);
    int32_t whole = int32_t(difference);
    if (whole < 0)
        whole = -whole;
    // The fraction is dropped before the weight applies: a difference of -3.9 becomes 3, and a
    // weight of 0.5 makes it 1.5.
    return float(weight * double(whole));
}

} // namespace

void buildGrid(const float *signal1, const float *signal2,
               float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
               StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    for (int i = 1; i <= 199; i++)
        for (int j = 1; j <= 199; j++)
        {
            const double d = double(signal1[i]) - double(signal2[j]);
            diff[i][j] = float(d * d);
        }

    for (int r = 0; r <= 198; r++)
        for (int c = 0; c <= 198; c++)
        {
            /* cell [r][c] belongs to diff[r + 1][c + 1] */
            const float here = diff[r + 1][c + 1];
            StepCost &cell = grid[r][c];
            if (r == 0 && c == 0)
            {
                cell.left = 0.0f;
                cell.up = 0.0f;
                cell.diag = 0.0f;
            }
            else if (r == 0)
            {
                cell.left = stepCost(here, diff[1][c], 1.0);
                // 1000 is a price, not a ban: if left costs 1024, the diag of 1000 wins, and
                // walkGrid then moves the column alone because r is already 0.
                cell.up = 1000.0f;
                cell.diag = 1000.0f;
            }
            else if (c == 0)
            {
                cell.left = 1000.0f;
                cell.up = stepCost(here, diff[r][1], 1.0);
                cell.diag = 1000.0f;
            }
            else
            {
                cell.left = stepCost(here, diff[r + 1][c], 1.0);
                cell.up = stepCost(here, diff[r][c + 1], 1.0);
                cell.diag = stepCost(here, diff[r][c], 0.5);
            }
        }
}

double walkGrid(const StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    int r = 198, c = 198;
    double total = 0.0;
    for (;;)
    {
        const float left = grid[r][c].left, up = grid[r][c].up,
                    diag = grid[r][c].diag;
        float least = up > left ? left : up;
        if (least > diag)
            least = diag;
        total += double(least);
        // The order of these tests settles ties: diag first, then left, then up.
        if (least == diag)
        {
            if (r == 0 && c == 0)
                return total;
            if (r > 0)
                r--;
            if (c > 0)
                c--;
        }
        else if (least == left)
        {
            if (c == 0)
                return total;
            c--;
        }
        else
        {
            if (r == 0)
                return total;
            r--;
        }
    }
}

double genMatrix(t_kalvern *x)
{
    buildGrid(x->signal1, x->signal2, x->diffMatrix, x->stepCosts);
    const double total = walkGrid(x->stepCosts);
    if (x->compareMode == 0)
        saveValue = float(total);
    else if (x->compareMode == 1)
        x->compareValue = float(total);
    return total;
}

} // namespace naive
