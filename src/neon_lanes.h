/* The rules on four cells at a time with arm64's NEON: the NEON path's
 * lanes, and the sliding window's columns'. */
#ifndef KALVERN_NEON_LANES_H
#define KALVERN_NEON_LANES_H

#if defined(__aarch64__) && defined(__ARM_NEON)

#include "kalvern_core.h"

#include <arm_neon.h>

namespace
{

struct NeonLanes
{
    static constexpr int width = 4;
    struct Doubles
    {
        float64x2_t low, high;
    };
    using Floats = float32x4_t;
    /* truncated differences, still in double; NaN or 2^31 and beyond in
     * magnitude saturate */
    using Wholes = Doubles;

    static Doubles load(const double *p)
    {
        return {vld1q_f64(p), vld1q_f64(p + 2)};
    }
    static Doubles widen(const float *p)
    {
        const float32x4_t v = vld1q_f32(p);
        return {vcvt_f64_f32(vget_low_f32(v)), vcvt_high_f64_f32(v)};
    }
    static Doubles broadcast(double v)
    {
        return {vdupq_n_f64(v), vdupq_n_f64(v)};
    }
    static Doubles sub(Doubles a, Doubles b)
    {
        return {vsubq_f64(a.low, b.low), vsubq_f64(a.high, b.high)};
    }
    static Doubles mul(Doubles a, Doubles b)
    {
        return {vmulq_f64(a.low, b.low), vmulq_f64(a.high, b.high)};
    }
    static float32x4_t narrow(Doubles v)
    {
        return vcvt_high_f32_f64(vcvt_f32_f64(v.low), v.high);
    }
    static void storeFloats(float *p, float32x4_t v)
    {
        vst1q_f32(p, v);
    }
    static Doubles truncate(Doubles d)
    {
        return {vrndq_f64(d.low), vrndq_f64(d.high)};
    }
    /* all ones where the step saturates: |w| not below 2^31, or NaN */
    static uint32x4_t saturated(Doubles whole)
    {
        const float64x2_t limit = vdupq_n_f64(KLV_SATURATED_STEP);
        const uint64x2_t low = vcaltq_f64(whole.low, limit);
        const uint64x2_t high = vcaltq_f64(whole.high, limit);
        return vmvnq_u32(vcombine_u32(vmovn_u64(low), vmovn_u64(high)));
    }
    /* |w| as a float: rounding a whole number from double to float gives
     * the int-to-float conversion's bits */
    static float32x4_t magnitude(Doubles whole)
    {
        const float32x4_t m =
            narrow({vabsq_f64(whole.low), vabsq_f64(whole.high)});
        return vbslq_f32(saturated(whole),
                         vdupq_n_f32(float(KLV_SATURATED_STEP)), m);
    }
    /* half the magnitude, except a saturated step, which stays 2^31 */
    static float32x4_t halve(Doubles whole)
    {
        const float32x4_t m = magnitude(whole);
        return vbslq_f32(saturated(whole), m,
                         vmulq_n_f32(m, KLV_DIAGONAL_WEIGHT));
    }
    static float32x4_t splat(float v)
    {
        return vdupq_n_f32(v);
    }
    /* ST3 stores the three components interleaved: {left, up, diag} */
    static void storeCells(StepCost *cells, float32x4_t left, float32x4_t up,
                           float32x4_t diag)
    {
        float32x4x3_t v;
        v.val[0] = left;
        v.val[1] = up;
        v.val[2] = diag;
        vst3q_f32(&cells->left, v);
    }
};

} // namespace

#endif

#endif
