/* The SSE2 path: two cells at a time, on every x86-64. */
#include "grid_paths.h"

#if defined(__SSE2__)

#include "grid_lanes_x86.h"
#include "grid_rows.h"

namespace
{

struct Sse2Lanes : X86Steps
{
    static constexpr int width = 2;
    using Doubles = __m128d;

    static __m128d load(const double *p)
    {
        return _mm_loadu_pd(p);
    }
    static void store(double *p, __m128d v)
    {
        _mm_storeu_pd(p, v);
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
    /* two floats in the low half */
    static __m128 narrow(__m128d v)
    {
        return _mm_cvtpd_ps(v);
    }
    static __m128d widen(__m128 v)
    {
        return _mm_cvtps_pd(v);
    }
    static void storeFloats(float *p, __m128 v)
    {
        _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
    }
    static __m128i truncate(__m128d d)
    {
        return _mm_cvttpd_epi32(d);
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

void buildSse2(const float *signal1, const float *signal2,
               float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
               StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    buildGridRows<Sse2Lanes>(signal1, signal2, diff, grid);
}

} // namespace

klv::GridBuilder klv::sse2GridBuilder()
{
    return buildSse2;
}

#else

klv::GridBuilder klv::sse2GridBuilder()
{
    return nullptr;
}

#endif
