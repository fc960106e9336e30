/* What the SSE2 and AVX2 paths share: a step truncated by the processor
 * (cvttpd2dq gives INT32_MIN for a NaN or a value outside int32, and
 * INT32_MIN also stands for -2^31, which saturates as well) and its
 * magnitude and half, four floats at a time. */
#ifndef KALVERN_GRID_LANES_X86_H
#define KALVERN_GRID_LANES_X86_H

#include <cstdint>
#include <immintrin.h>

namespace
{

struct X86Steps
{
    using Floats = __m128;
    using Wholes = __m128i;

    static __m128 splat(float v)
    {
        return _mm_set1_ps(v);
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
};

} // namespace

#endif
