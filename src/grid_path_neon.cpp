/* The NEON path: four cells at a time on arm64, where NEON is always there.
 * Squared differences in double as the rules say; rows of step costs in
 * float with the rounding mode set to round toward zero, on every row whose
 * samples, or else the row's own squares, prove that this gives the bits
 * of the double rules, and by the double rules on the others. */
#include "grid_paths.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include "grid_rows.h"
#include "neon_row_bounds.h"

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

/* arm64's mode register: FPCR, rounding in bits 23:22 */
struct Fpcr
{
    static constexpr uint64_t roundingBits = uint64_t(3) << 22;
    static uint64_t read()
    {
        uint64_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    /* the memory clobber keeps loads after and stores before the switch */
    static void write(uint64_t value)
    {
        asm volatile("msr fpcr, %0" : : "r"(value) : "memory");
    }
};
using FpcrRounding = ModeRegisterRounding<Fpcr>;

/* The inner cells of one row in float; FPCR must round toward zero.  FABD
 * makes |here - there| with one rounding, FRINTZ truncates it. */
__attribute__((noinline)) void
towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    forEachRun<NeonLanes::width>(1, gridSide, [&](int c) {
        const float32x4_t here = vld1q_f32(row + c);
        const auto step = [&](const float *there) {
            return vrndq_f32(vabdq_f32(here, vld1q_f32(there)));
        };
        NeonLanes::storeCells(
            cells + c, step(row + c - 1), step(above + c),
            vmulq_n_f32(step(above + c - 1), KLV_DIAGONAL_WEIGHT));
    });
}

} // namespace

#endif

klv::GridBuilder klv::neonGridBuilder()
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    /* FABD and FRINTZ take a NaN or an infinity as any other float */
    return buildGridRows<NeonLanes,
                         TowardZeroRows<NeonLanes, FpcrRounding, towardZeroRow,
                                        neonMeasuredBounds, true>>;
#else
    return nullptr;
#endif
}
