/* A live window that slides one value at a time over a fixed reference
 * signal, with what a comparison needs kept from one value to the next.
 * The values fill and slide exactly as [kalvern]'s window does for one
 * object after a bang: newest first, values 1 to 200 fill it, and every
 * value from the 201st on makes one comparison whose total is the one
 * klvWalkGrid gives on klvBuildGrid(reference, window), bit for bit, in
 * the floating-point state klvBuildGrid's bits hold in, every push in the
 * same one.
 * Host-free; valid C and C++, C linkage. */
#ifndef KALVERN_SLIDING_GRID_H
#define KALVERN_SLIDING_GRID_H

#include "kalvern_core.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KlvSlidingGrid KlvSlidingGrid;

/* The bytes a KlvSlidingGrid takes: the caller allocates them, once, with
 * an alignment of at least 16. */
size_t klvSlidingGridSize(void);

/* Takes reference (copied) for the rows and empties the window. */
void klvSlidingGridStart(KlvSlidingGrid *grid,
                         const float reference[KLV_SIGNAL_LENGTH]);

/* Empties the window; the reference stays. */
void klvSlidingGridEmpty(KlvSlidingGrid *grid);

/* Records value.  Returns 1 when it made a comparison (the window was full
 * before it came), with the exact total in *total; 0 while the window
 * fills.  Allocates nothing. */
int klvSlidingGridPush(KlvSlidingGrid *grid, float value, double *total);

/* Takes reference as klvSlidingGridStart does and returns the total of
 * reference against signal, the one klvWalkGrid gives on
 * klvBuildGrid(reference, signal), by the grid's own means: signal is
 * pushed so that the window holds it index for index at a comparison.
 * Leaves the window empty.  Allocates nothing. */
double klvSlidingGridTotalOf(KlvSlidingGrid *grid,
                             const float reference[KLV_SIGNAL_LENGTH],
                             const float signal[KLV_SIGNAL_LENGTH]);

/* For tests: cell [row][column] of the grid the last comparison walked. */
const StepCost *klvSlidingGridCell(const KlvSlidingGrid *grid, int row,
                                   int column);

#ifdef __cplusplus
}
#endif

#endif /* KALVERN_SLIDING_GRID_H */
