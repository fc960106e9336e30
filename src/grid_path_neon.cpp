/* The NEON path: four cells at a time on arm64, where NEON is always there.
 * Squared differences in double as the rules say; rows of step costs in
 * float with the rounding mode set to round toward zero, on every row whose
 * samples prove that this gives the bits of the double rules, and by the
 * double rules on the others. */
#include "grid_paths.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include "grid_rows.h"

#include <arm_neon.h>

#include <cstring>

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

/* The floating-point control register: bits 23:22 hold the rounding mode
 * (0 to nearest, 3 toward zero); the other bits, flush-to-zero among them,
 * stay the caller's. */
uint64_t readFpcr()
{
    uint64_t value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

/* The memory clobber keeps every load after and every store before the
 * switch; the arithmetic between works only on what was loaded. */
void writeFpcr(uint64_t value)
{
    asm volatile("msr fpcr, %0" : : "r"(value) : "memory");
}

constexpr uint64_t roundingBits = uint64_t(3) << 22;
constexpr uint64_t towardZero = uint64_t(3) << 22;

/* Exponent of a float's value (floor of log2 |v|) and of its lowest set
 * significand bit; v finite and nonzero. */
int exponentOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int field = int((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    if (field == 0)
        return -149 + (31 - __builtin_clz(fraction));
    return field - 127;
}

int lowestBitOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int field = int((bits >> 23) & 0xFF);
    const uint32_t significand =
        (bits & 0x7FFFFF) | (field == 0 ? 0u : 0x800000u);
    return (field == 0 ? -149 : field - 150) + __builtin_ctz(significand);
}

/* Inner rows: in float toward zero where the row's samples prove it exact,
 * else by the double rules.
 *
 * For squares h, t below 2^24, the float difference rounded toward zero
 * truncates to floor|h - t| exactly: that whole number is a float, and
 * rounding toward zero never passes it.  The rules round h - t to nearest
 * in double first.  That can only differ when the exact difference lies
 * just below a whole number that double rounds it up to; with both below
 * 2^24 the whole number is then h itself (or t), and the other square is
 * nonzero and at most 2^(e - 53), e the exponent of h.  So a pair of rows
 * is safe when every square is below 2^24 and either all are below 1 or
 * no nonzero square has an exponent of e_max - 53 or less.
 *
 * Both bounds come from the samples alone.  The largest square of a row
 * is the one against the lowest or the highest second sample (each
 * rounding on the way is monotonic).  A nonzero square of row a is at
 * least (a - b)^2 for the nearest other b: |a - b| >= 2^(E-23) for a of
 * exponent E (2^(E-24) when |a| is a power of two, whose neighbour below
 * is finer), and >= 2^min(lowest bit of a, lowest bit of any b). */
struct NeonRows
{
    static constexpr int width = NeonLanes::width;
    /* larger than any exponent: a row without a nonzero square */
    static constexpr int noSquare = 1000;

    struct RowBounds
    {
        float largest;     /* NaN when the row holds one */
        int leastExponent; /* of a nonzero square, or noSquare */
    };

    NeonRows(const float *signal1, const double *samples2)
    {
        callerFpcr = readFpcr();
        bool anyNaN = false;
        double lowest = samples2[0], highest = samples2[0];
        float leastNonzero = 0.0f;
        int leastBit = noSquare;
        for (int c = 0; c < gridSide; c++)
        {
            const double v = samples2[c];
            anyNaN = anyNaN || !(v == v);
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
            const float b = float(v);
            const float m = b < 0 ? -b : b;
            if (m != 0.0f && m < float(INFINITY))
            {
                leastNonzero =
                    leastNonzero == 0.0f || m < leastNonzero ? m : leastNonzero;
                const int low = lowestBitOf(b);
                leastBit = low < leastBit ? low : leastBit;
            }
        }
        /* a mode other than to nearest, or a NaN anywhere in the second
         * signal: the whole run by the double rules */
        fast = (callerFpcr & roundingBits) == 0 && !anyNaN;
        if (!fast)
            return;
        const auto clamp = [](int e) { return e < -149 ? -149 : e; };
        const int zeroRow =
            leastNonzero == 0.0f ? noSquare : clamp(2 * exponentOf(leastNonzero));
        for (int i = 1; i < KLV_SIGNAL_LENGTH; i++)
        {
            const float a = signal1[i];
            const double toLowest = double(a) - lowest;
            const double toHighest = double(a) - highest;
            const float l = float(toLowest * toLowest);
            const float h = float(toHighest * toHighest);
            RowBounds &row = rows[i];
            row.largest = !(l == l) || !(h == h) ? NAN : (l > h ? l : h);
            if (a == 0.0f)
                row.leastExponent = zeroRow;
            else if (!(a - a == 0.0f))
                row.leastExponent = -149; /* infinite: the row fails anyway */
            else
            {
                uint32_t bits;
                std::memcpy(&bits, &a, sizeof bits);
                const bool powerOfTwo = (bits & 0x7FFFFF) == 0;
                const int e = exponentOf(a);
                const int byExponent = 2 * (e - (powerOfTwo ? 24 : 23));
                const int low = lowestBitOf(a);
                const int byBits = 2 * (low < leastBit ? low : leastBit);
                row.leastExponent =
                    clamp(byExponent > byBits ? byExponent : byBits);
            }
        }
    }

    /* squared-difference rows i and i - 1 */
    bool safe(int i) const
    {
        const RowBounds &here = rows[i], &above = rows[i - 1];
        if (!(here.largest == here.largest) ||
            !(above.largest == above.largest))
            return false;
        const float largest =
            here.largest > above.largest ? here.largest : above.largest;
        if (!(largest < 16777216.0f)) /* 2^24 */
            return false;
        if (largest < 1.0f)
            return true;
        const int least = here.leastExponent < above.leastExponent
                              ? here.leastExponent
                              : above.leastExponent;
        return least > exponentOf(largest) - 53;
    }

    static void towardZeroRun(const float *row, const float *above,
                              StepCost *cells, int c)
    {
        const float32x4_t here = vld1q_f32(row + c);
        /* FABD: |here - there| with one rounding; FRINTZ truncates */
        const float32x4_t left = vrndq_f32(vabdq_f32(here, vld1q_f32(row + c - 1)));
        const float32x4_t up = vrndq_f32(vabdq_f32(here, vld1q_f32(above + c)));
        const float32x4_t diag =
            vrndq_f32(vabdq_f32(here, vld1q_f32(above + c - 1)));
        NeonLanes::storeCells(cells + c, left, up,
                              vmulq_n_f32(diag, KLV_DIAGONAL_WEIGHT));
    }

    /* Not inlined, so that nothing of the caller's arithmetic runs inside
     * the switched mode; the mode is the caller's again on return. */
    __attribute__((noinline)) static void
    towardZeroRow(const float *row, const float *above, StepCost *cells,
                  uint64_t callerFpcr)
    {
        writeFpcr((callerFpcr & ~roundingBits) | towardZero);
        forEachRun<width>(1, gridSide, [&](int c) {
            towardZeroRun(row, above, cells, c);
        });
        writeFpcr(callerFpcr);
    }

    void row(int i, const float *row, const float *above, StepCost *cells)
    {
        if (fast && safe(i))
            towardZeroRow(row, above, cells, callerFpcr);
        else
            exactStepRow<NeonLanes>(row, above, cells);
    }

    uint64_t callerFpcr;
    bool fast;
    RowBounds rows[KLV_SIGNAL_LENGTH];
};

} // namespace

#endif

klv::GridBuilder klv::neonGridBuilder()
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    return buildGridRows<NeonLanes, NeonRows>;
#else
    return nullptr;
#endif
}
