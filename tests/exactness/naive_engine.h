/* A naive warp cost engine: the rules written out plainly, in double, in
 * two separate passes and a walk, with nothing made faster.  The
 * benchmark measures the shipped engine against it, and the exactness
 * tests hold every path of the shipped engine to its bits. */
#ifndef KALVERN_NAIVE_ENGINE_H
#define KALVERN_NAIVE_ENGINE_H

#include "kalvern.h"

namespace naive
{

void buildGrid(const float *signal1, const float *signal2,
               float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
               StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE]);

double walkGrid(const StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE]);

/* A whole run on the record: both matrices, the walk, and the total filed
 * by compareMode (without a console line).  Returns the total. */
double genMatrix(t_kalvern *x);

} // namespace naive

#endif
