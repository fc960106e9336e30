/* A row of squared differences' bounds read off its 199 squares, four at a
 * time: the NEON paths of arm64 and of 32-bit ARM, whose NEON is the same
 * here (whole-number lanes) but for the last fold of the four lanes into
 * one, which arm64 makes in one instruction. */
#ifndef KALVERN_NEON_ROW_BOUNDS_H
#define KALVERN_NEON_ROW_BOUNDS_H

#include "grid_rows.h"

#include <arm_neon.h>

namespace
{

/* As bits: a square's bits order as its value, and a NaN of either sign
 * lies above every number. */
TowardZeroProof::RowBounds neonMeasuredBounds(const float *row)
{
    uint32x4_t most = vdupq_n_u32(0);
    uint32x4_t leastLess1 =
        vdupq_n_u32(UINT32_MAX); /* a zero wraps to the top */
    const uint32x4_t one = vdupq_n_u32(1);
    forEachRun<4>(0, gridSide, [&](int c) {
        const uint32x4_t bits = vreinterpretq_u32_f32(vld1q_f32(row + c));
        most = vmaxq_u32(most, bits);
        leastLess1 = vminq_u32(leastLess1, vsubq_u32(bits, one));
    });
#if defined(__aarch64__)
    return TowardZeroProof::measured(vmaxvq_u32(most),
                                     vminvq_u32(leastLess1) + 1u);
#else
    uint32x2_t mostPair = vpmax_u32(vget_low_u32(most), vget_high_u32(most));
    uint32x2_t leastPair =
        vpmin_u32(vget_low_u32(leastLess1), vget_high_u32(leastLess1));
    mostPair = vpmax_u32(mostPair, mostPair);
    leastPair = vpmin_u32(leastPair, leastPair);
    return TowardZeroProof::measured(vget_lane_u32(mostPair, 0),
                                     vget_lane_u32(leastPair, 0) + 1u);
#endif
}

} // namespace

#endif
