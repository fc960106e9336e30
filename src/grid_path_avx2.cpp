/* The AVX2 path: eight cells at a time.  This file alone is compiled for
 * AVX2 (never with FMA: a fused multiply-add would change the bits), and
 * its code runs only after the processor has been asked. */
#include "grid_paths.h"

#if defined(__AVX2__)

#include "grid_rows.h"

#include <immintrin.h>

namespace
{

struct Avx2Lanes
{
    static constexpr int width = 8;
    struct Doubles
    {
        __m256d low, high;
    };
    using Floats = __m256;
    using Wholes = __m256i;

    static Doubles load(const double *p)
    {
        return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)};
    }
    static Doubles widen(const float *p)
    {
        return {_mm256_cvtps_pd(_mm_loadu_ps(p)),
                _mm256_cvtps_pd(_mm_loadu_ps(p + 4))};
    }
    static Doubles broadcast(double v)
    {
        return {_mm256_set1_pd(v), _mm256_set1_pd(v)};
    }
    static Doubles sub(Doubles a, Doubles b)
    {
        return {_mm256_sub_pd(a.low, b.low), _mm256_sub_pd(a.high, b.high)};
    }
    static Doubles mul(Doubles a, Doubles b)
    {
        return {_mm256_mul_pd(a.low, b.low), _mm256_mul_pd(a.high, b.high)};
    }
    /* Kept as two halves and stored apart: joining them first (a move
     * across the register's halves) made a row of squared differences
     * about a fifth slower. */
    struct Halves
    {
        __m128 low, high;
    };
    static Halves narrow(Doubles v)
    {
        return {_mm256_cvtpd_ps(v.low), _mm256_cvtpd_ps(v.high)};
    }
    static void storeFloats(float *p, Halves v)
    {
        _mm_storeu_ps(p, v.low);
        _mm_storeu_ps(p + 4, v.high);
    }
    /* INT32_MIN for a NaN or a value outside int32; as a true -2^31 it
     * saturates too */
    static __m256i truncate(Doubles d)
    {
        return _mm256_set_m128i(_mm256_cvttpd_epi32(d.high),
                                _mm256_cvttpd_epi32(d.low));
    }
    /* |float(w)|: int-to-float rounding is symmetric, and INT32_MIN turns
     * into -2^31, whose magnitude is the saturated step */
    static __m256 magnitude(__m256i whole)
    {
        return _mm256_andnot_ps(_mm256_set1_ps(-0.0f),
                                _mm256_cvtepi32_ps(whole));
    }
    /* half the magnitude, except a saturated step, which stays 2^31 */
    static __m256 halve(__m256i whole)
    {
        const __m256 m = magnitude(whole);
        const __m256 saturated = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(whole, _mm256_set1_epi32(INT32_MIN)));
        return _mm256_max_ps(
            _mm256_mul_ps(m, _mm256_set1_ps(KLV_DIAGONAL_WEIGHT)),
            _mm256_and_ps(saturated, m));
    }
    static __m256 splat(float v)
    {
        return _mm256_set1_ps(v);
    }
    /* In each half [L0 U0 G0 L1] [U1 G1 L2 U2] [G2 L3 U3 G3]: every
     * component rotated into place once, two blends make each quarter;
     * then the halves are put in order. */
    static void storeCells(StepCost *cells, __m256 left, __m256 up, __m256 diag)
    {
        float *out = &cells->left;
        const __m256 l = _mm256_permute_ps(left, _MM_SHUFFLE(1, 2, 3, 0));
        const __m256 u = _mm256_permute_ps(up, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256 g = _mm256_permute_ps(diag, _MM_SHUFFLE(3, 0, 1, 2));
        const __m256 a = _mm256_blend_ps(_mm256_blend_ps(l, u, 0x22), g, 0x44);
        const __m256 b = _mm256_blend_ps(_mm256_blend_ps(u, g, 0x22), l, 0x44);
        const __m256 c = _mm256_blend_ps(_mm256_blend_ps(g, l, 0x22), u, 0x44);
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(a, b, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_blend_ps(c, a, 0xF0));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(b, c, 0x31));
    }
};

/* Inner rows in float, falling back to the double rules on the rare runs
 * where float cannot be trusted.  The float difference u = |here - there|
 * is the double difference rounded once more (double rounding is harmless
 * here: double has more than twice float's precision).  Rounding is
 * monotonic and every whole number below 2^24 is a float, so when u is not
 * a whole number, or is below 1, the double difference lies between the
 * same two whole numbers and truncates the same.  A whole u of 1 or more
 * is trusted only when the float subtraction was exact (the Fast2Sum error
 * term is zero) and below 2^31; a NaN never is. */
struct FastAvx2Rows
{
    static constexpr int width = Avx2Lanes::width;

    /* one component of eight cells in float */
    struct FloatStep
    {
        __m256 there, u, whole;
    };

    static FloatStep floatStep(__m256 here, const float *there)
    {
        FloatStep s;
        s.there = _mm256_loadu_ps(there);
        s.u = _mm256_andnot_ps(_mm256_set1_ps(-0.0f),
                               _mm256_sub_ps(here, s.there));
        s.whole = _mm256_round_ps(s.u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        return s;
    }

    /* the lanes holding a whole number of 1 or more, or a NaN */
    static __m256 wholeNumber(const FloatStep &s)
    {
        return _mm256_cmp_ps(s.whole, _mm256_max_ps(s.u, _mm256_set1_ps(0.5f)),
                             _CMP_EQ_UQ);
    }

    /* the lanes holding a whole number that float cannot vouch for */
    static __m256 doubtful(__m256 here, const FloatStep &s)
    {
        const __m256 high = _mm256_max_ps(here, s.there);
        const __m256 low = _mm256_min_ps(here, s.there);
        const __m256 error = _mm256_sub_ps(_mm256_sub_ps(high, s.u), low);
        const __m256 trusted = _mm256_and_ps(
            _mm256_cmp_ps(error, _mm256_setzero_ps(), _CMP_EQ_OQ),
            _mm256_cmp_ps(s.u, _mm256_set1_ps(float(KLV_SATURATED_STEP)),
                          _CMP_LT_OQ));
        return _mm256_andnot_ps(trusted, wholeNumber(s));
    }

    /* Whether every whole number among the eight cells' components comes
     * from an exact float subtraction.  Rarely needed, so it recomputes
     * what it needs rather than keep the fast path's registers busy. */
    __attribute__((noinline)) static bool
    wholesTrusted(const float *row, const float *above, int c)
    {
        const __m256 here = _mm256_loadu_ps(row + c);
        const __m256 unsure = _mm256_or_ps(
            _mm256_or_ps(doubtful(here, floatStep(here, row + c - 1)),
                         doubtful(here, floatStep(here, above + c))),
            doubtful(here, floatStep(here, above + c - 1)));
        return _mm256_testz_ps(unsure, unsure);
    }

    static bool floatRun(const float *row, const float *above, StepCost *cells,
                         int c)
    {
        const __m256 here = _mm256_loadu_ps(row + c);
        const FloatStep left = floatStep(here, row + c - 1);
        const FloatStep up = floatStep(here, above + c);
        const FloatStep diag = floatStep(here, above + c - 1);
        /* first a cheaper test that lets exact zeros through as well,
         * then, only if it finds something, the exact one */
        const __m256 anyWholeOrZero = _mm256_or_ps(
            _mm256_or_ps(_mm256_cmp_ps(left.whole, left.u, _CMP_EQ_UQ),
                         _mm256_cmp_ps(up.whole, up.u, _CMP_EQ_UQ)),
            _mm256_cmp_ps(diag.whole, diag.u, _CMP_EQ_UQ));
        if (!_mm256_testz_ps(anyWholeOrZero, anyWholeOrZero))
        {
            const __m256 anyWhole =
                _mm256_or_ps(_mm256_or_ps(wholeNumber(left), wholeNumber(up)),
                             wholeNumber(diag));
            if (!_mm256_testz_ps(anyWhole, anyWhole) &&
                !wholesTrusted(row, above, c))
                return false;
        }
        Avx2Lanes::storeCells(
            cells + c, left.whole, up.whole,
            _mm256_mul_ps(diag.whole, _mm256_set1_ps(KLV_DIAGONAL_WEIGHT)));
        return true;
    }

    /* samples2 holds the second signal's samples 1 .. 199 in double */
    FastAvx2Rows(const float *signal1, const double *samples2)
        : signal1(signal1)
    {
        lowest = highest = samples2[0];
        for (int c = 0; c < gridSide; c++)
        {
            const double v = samples2[c];
            if (!(v == v))
                anyNaN = true;
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
    }

    /* A row holding a squared difference of 2^23 or more (or a NaN) is
     * sure to be doubted wherever it differs: all floats from 2^23 on are
     * whole numbers.  Such rows go to the double rules straight away.
     * Each rounding on the way is monotonic, so the row's largest squared
     * difference is the one with the lowest or the highest second sample:
     * these two, made by the same operations as the row, tell. */
    bool wide(int i) const
    {
        const double sample1 = double(signal1[i]);
        const double toLowest = sample1 - lowest;
        const double toHighest = sample1 - highest;
        const float limit = 8388608.0f; /* 2^23 */
        return anyNaN || !(float(toLowest * toLowest) < limit) ||
               !(float(toHighest * toHighest) < limit);
    }

    void row(int i, const float *row, const float *above, StepCost *cells)
    {
        const bool rowWide = wide(i);
        if (!aboveKnown)
            aboveWide = wide(i - 1);
        if (rowWide || aboveWide)
            exactStepRow<Avx2Lanes>(row, above, cells);
        else
            forEachRun<width>(1, gridSide, [&](int c) {
                if (!floatRun(row, above, cells, c))
                    exactStepRun<Avx2Lanes>(row, above, cells, c);
            });
        aboveWide = rowWide;
        aboveKnown = true;
    }

    const float *signal1;
    double lowest, highest;
    bool anyNaN = false;
    bool aboveWide = false;
    bool aboveKnown = false;
};

} // namespace

#endif

klv::GridBuilder klv::avx2GridBuilder()
{
#if defined(__AVX2__)
    return buildGridRows<Avx2Lanes, FastAvx2Rows>;
#else
    return nullptr;
#endif
}
