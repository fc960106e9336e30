/* The SSE2 path, on every x86-64: squared differences and the double rules
 * two cells at a time, steps in float rounded toward zero four at a time. */
#include "grid_paths.h"

#if defined(__SSE2__)

#include "grid_rows.h"
#include "sse2_lanes.h"

#include <immintrin.h>

namespace
{

/* |trunc(here - there)| of four cells, the subtraction rounded toward zero
 * by the mode.  Where the float rows run every difference lies below 2^24
 * (TowardZeroProof), so truncating to int32 and back is exact. */
inline __m128 towardZeroStep(__m128 here, const float *there)
{
    const __m128 d = _mm_sub_ps(here, _mm_loadu_ps(there));
    return _mm_andnot_ps(_mm_set1_ps(-0.0f),
                         _mm_cvtepi32_ps(_mm_cvttps_epi32(d)));
}

/* [L0 U0 G0 L1] [U1 G1 L2 U2] [G2 L3 U3 G3] */
inline void storeFourCells(StepCost *cells, __m128 left, __m128 up, __m128 diag)
{
    float *out = &cells->left;
    const __m128 diagLeft = _mm_unpacklo_ps(diag, left);
    const __m128 upDiag = _mm_unpacklo_ps(up, diag);
    _mm_storeu_ps(out, _mm_shuffle_ps(_mm_unpacklo_ps(left, up), diagLeft,
                                      _MM_SHUFFLE(3, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(upDiag, _mm_unpackhi_ps(left, up),
                                          _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(_mm_unpackhi_ps(diag, left),
                                          _mm_unpackhi_ps(up, diag),
                                          _MM_SHUFFLE(3, 2, 3, 0)));
}

/* The inner cells of one row in float; MXCSR must round toward zero. */
__attribute__((noinline)) void
towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    forEachRun<4>(1, gridSide, [&](int c) {
        const __m128 here = _mm_loadu_ps(row + c);
        storeFourCells(cells + c, towardZeroStep(here, row + c - 1),
                       towardZeroStep(here, above + c),
                       _mm_mul_ps(towardZeroStep(here, above + c - 1),
                                  _mm_set1_ps(KLV_DIAGONAL_WEIGHT)));
    });
}

} // namespace

#endif

klv::GridBuilder klv::sse2GridBuilder()
{
#if defined(__SSE2__)
    /* CVTTPS2DQ takes a NaN or an infinity as any other float */
    return buildGridRows<Sse2Lanes,
                         ProvedFloatRows<Sse2Lanes, MxcsrRounding,
                                         towardZeroRow, nullptr, true>>;
#else
    return nullptr;
#endif
}
