/* The AVX2 path: four cells at a time.  This file alone is compiled for
 * AVX2 (never with FMA: a fused multiply-add would change the bits), and
 * its code runs only after the processor has been asked. */
#include "grid_paths.h"

#if defined(__AVX2__)

#include "grid_lanes_x86.h"
#include "grid_rows.h"

namespace
{

struct Avx2Lanes : X86Steps
{
    static constexpr int width = 4;
    using Doubles = __m256d;

    static __m256d load(const double *p)
    {
        return _mm256_loadu_pd(p);
    }
    static void store(double *p, __m256d v)
    {
        _mm256_storeu_pd(p, v);
    }
    static __m256d broadcast(double v)
    {
        return _mm256_set1_pd(v);
    }
    static __m256d sub(__m256d a, __m256d b)
    {
        return _mm256_sub_pd(a, b);
    }
    static __m256d mul(__m256d a, __m256d b)
    {
        return _mm256_mul_pd(a, b);
    }
    static __m128 narrow(__m256d v)
    {
        return _mm256_cvtpd_ps(v);
    }
    static __m256d widen(__m128 v)
    {
        return _mm256_cvtps_pd(v);
    }
    static void storeFloats(float *p, __m128 v)
    {
        _mm_storeu_ps(p, v);
    }
    static __m128i truncate(__m256d d)
    {
        return _mm256_cvttpd_epi32(d);
    }
    /* [L0 U0 G0 L1] [U1 G1 L2 U2] [G2 L3 U3 G3]: each component rotated
     * into place once, then two blends make each quarter */
    static void storeCells(StepCost *cells, __m128 left, __m128 up, __m128 diag)
    {
        float *out = &cells->left;
        const __m128 l = _mm_permute_ps(left, _MM_SHUFFLE(1, 2, 3, 0));
        const __m128 u = _mm_permute_ps(up, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 g = _mm_permute_ps(diag, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(out, _mm_blend_ps(_mm_blend_ps(l, u, 2), g, 4));
        _mm_storeu_ps(out + 4, _mm_blend_ps(_mm_blend_ps(u, g, 2), l, 4));
        _mm_storeu_ps(out + 8, _mm_blend_ps(_mm_blend_ps(g, l, 2), u, 4));
    }
};

void buildAvx2(const float *signal1, const float *signal2,
               float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
               StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    buildGridRows<Avx2Lanes>(signal1, signal2, diff, grid);
}

} // namespace

klv::GridBuilder klv::avx2GridBuilder()
{
    return buildAvx2;
}

#else

klv::GridBuilder klv::avx2GridBuilder()
{
    return nullptr;
}

#endif
