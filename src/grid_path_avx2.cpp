/* The AVX2 path: eight cells at a time.  This file alone is compiled for
 * AVX2 (never with FMA: a fused multiply-add would change the bits), and
 * its code runs only after the processor has been asked. */
#include "grid_paths.h"
#include "sliding_column.h"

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
     * component rotated into place once, two blends make each quarter.
     * Then the low halves are stored as they are, the middle joins them by
     * a blend and the last by one move across the register's halves (one
     * such move fewer than the plain way). */
    static void storeCells(StepCost *cells, __m256 left, __m256 up, __m256 diag)
    {
        float *out = &cells->left;
        const __m256 l = _mm256_permute_ps(left, _MM_SHUFFLE(1, 2, 3, 0));
        const __m256 u = _mm256_permute_ps(up, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256 g = _mm256_permute_ps(diag, _MM_SHUFFLE(3, 0, 1, 2));
        const __m256 a = _mm256_blend_ps(_mm256_blend_ps(l, u, 0x22), g, 0x44);
        const __m256 b = _mm256_blend_ps(_mm256_blend_ps(u, g, 0x22), l, 0x44);
        const __m256 c = _mm256_blend_ps(_mm256_blend_ps(g, l, 0x22), u, 0x44);
        _mm_storeu_ps(out, _mm256_castps256_ps128(a));
        _mm_storeu_ps(out + 4, _mm256_castps256_ps128(b));
        _mm256_storeu_ps(out + 8, _mm256_blend_ps(c, a, 0xF0));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(b, c, 0x31));
    }
};

/* |trunc(here - there)| of eight cells, the subtraction rounded toward
 * zero by the mode */
inline __m256 towardZeroStep(__m256 here, const float *there)
{
    return _mm256_andnot_ps(
        _mm256_set1_ps(-0.0f),
        _mm256_round_ps(_mm256_sub_ps(here, _mm256_loadu_ps(there)),
                        _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

/* The inner cells of one row in float; MXCSR must round toward zero. */
__attribute__((noinline)) void
towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    forEachRun<Avx2Lanes::width>(1, gridSide, [&](int c) {
        const __m256 here = _mm256_loadu_ps(row + c);
        Avx2Lanes::storeCells(
            cells + c, towardZeroStep(here, row + c - 1),
            towardZeroStep(here, above + c),
            _mm256_mul_ps(towardZeroStep(here, above + c - 1),
                          _mm256_set1_ps(KLV_DIAGONAL_WEIGHT)));
    });
}

/* A row of squared differences' bounds from its 199 squares. */
TowardZeroProof::RowBounds measuredBounds(const float *row)
{
    __m256i most = _mm256_setzero_si256();
    __m256i leastLess1 = _mm256_set1_epi32(-1); /* a zero wraps to the top */
    forEachRun<Avx2Lanes::width>(0, gridSide, [&](int c) {
        const __m256i bits =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + c));
        most = _mm256_max_epu32(most, bits);
        leastLess1 = _mm256_min_epu32(
            leastLess1, _mm256_sub_epi32(bits, _mm256_set1_epi32(1)));
    });
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(most),
                              _mm256_extracti128_si256(most, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    __m128i l = _mm_min_epu32(_mm256_castsi256_si128(leastLess1),
                              _mm256_extracti128_si256(leastLess1, 1));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
    return TowardZeroProof::measured(uint32_t(_mm_cvtsi128_si32(m)),
                                     uint32_t(_mm_cvtsi128_si32(l)) + 1u);
}

} // namespace

#endif

klv::GridBuilder klv::avx2GridBuilder()
{
#if defined(__AVX2__)
    /* VROUNDPS takes a NaN or an infinity as any other float */
    return buildGridRows<Avx2Lanes,
                         ProvedFloatRows<Avx2Lanes, MxcsrRounding,
                                         towardZeroRow, measuredBounds, true>>;
#else
    return nullptr;
#endif
}

klv::SlidingColumnMaker klv::avx2SlidingColumns()
{
#if defined(__AVX2__)
    return makeSlidingColumns<Avx2Lanes>;
#else
    return nullptr;
#endif
}
