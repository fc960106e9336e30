/* The rules on two cells at a time with SSE2, every x86-64 has it: the
 * SSE2 path's lanes, and the sliding window's columns'. */
#ifndef KALVERN_SSE2_LANES_H
#define KALVERN_SSE2_LANES_H

#if defined(__SSE2__)

#include "kalvern_core.h"

#include <cstdint>
#include <immintrin.h>

namespace
{

struct Sse2Lanes
{
    static constexpr int width = 2;
    using Doubles = __m128d;
    /* two floats or two whole numbers in the low half */
    using Floats = __m128;
    using Wholes = __m128i;

    static __m128d load(const double *p)
    {
        return _mm_loadu_pd(p);
    }
    static __m128d widen(const float *p)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
    static __m128d broadcast(double v)
    {
        return _mm_set1_pd(v);
    }
    static __m128d sub(__m128d a, __m128d b)
    {
        return _mm_sub_pd(a, b);
    }
    static __m128d mul(__m128d a, __m128d b)
    {
        return _mm_mul_pd(a, b);
    }
    static __m128 narrow(__m128d v)
    {
        return _mm_cvtpd_ps(v);
    }
    static void storeFloats(float *p, __m128 v)
    {
        _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
    }
    /* INT32_MIN for a NaN or a value outside int32; as a true -2^31 it
     * saturates too */
    static __m128i truncate(__m128d d)
    {
        return _mm_cvttpd_epi32(d);
    }
    /* |float(w)|: int-to-float rounding is symmetric, and INT32_MIN turns
     * into -2^31, whose magnitude is the saturated step */
    static __m128 magnitude(__m128i whole)
    {
        return _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_cvtepi32_ps(whole));
    }
    /* half the magnitude, except a saturated step, which stays 2^31 */
    static __m128 halve(__m128i whole)
    {
        const __m128 m = magnitude(whole);
        const __m128 saturated =
            _mm_castsi128_ps(_mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN)));
        return _mm_max_ps(_mm_mul_ps(m, _mm_set1_ps(KLV_DIAGONAL_WEIGHT)),
                          _mm_and_ps(saturated, m));
    }
    static __m128 splat(float v)
    {
        return _mm_set1_ps(v);
    }
    /* [L0 U0 G0 L1] [U1 G1] */
    static void storeCells(StepCost *cells, __m128 left, __m128 up, __m128 diag)
    {
        float *out = &cells->left;
        const __m128 leftUp = _mm_unpacklo_ps(left, up);
        const __m128 diagLeft = _mm_unpacklo_ps(diag, left);
        _mm_storeu_ps(
            out, _mm_shuffle_ps(leftUp, diagLeft, _MM_SHUFFLE(3, 0, 1, 0)));
        _mm_storeh_pi(reinterpret_cast<__m64 *>(out + 4),
                      _mm_unpacklo_ps(up, diag));
    }
};

} // namespace

#endif

#endif
