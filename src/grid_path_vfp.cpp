/* The VFP path, on 32-bit ARM: the portable path's arithmetic, with its
 * rows of step costs in float rounded toward zero where the samples prove
 * that exact.  Only VFP can take that rule: NEON on ARMv7 always rounds to
 * nearest. */
#include "grid_paths.h"

#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)

#include "grid_rows.h"

#include <cmath>

namespace
{

/* |here - there| rounded toward zero by the mode, then truncated: below
 * 2^24, as the proof holds, the conversion to int32 is exact and defined */
inline float towardZeroStep(float here, float there)
{
    return float(int32_t(std::fabs(here - there)));
}

/* The inner cells of one row in float while FPSCR rounds toward zero, in
 * VFP alone.  Never inlined: the compiler knows nothing of the mode, so no
 * arithmetic may move across the switch around it. */
__attribute__((noinline)) void
vfpTowardZeroRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    for (int c = 1; c < gridSide; c++)
        cells[c] = StepCost{towardZeroStep(row[c], row[c - 1]),
                            towardZeroStep(row[c], above[c]),
                            KLV_DIAGONAL_WEIGHT *
                                towardZeroStep(row[c], above[c - 1])};
}

} // namespace

#endif

klv::GridBuilder klv::vfpGridBuilder()
{
#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
    return buildGridRows<
        PortableLanes,
        ProvedFloatRows<PortableLanes, FpscrRounding, vfpTowardZeroRow>>;
#else
    return nullptr;
#endif
}
