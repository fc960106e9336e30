/* The float rows give the bits of the double rules, so a path that stops
 * taking them still passes every exactness test, only slower.  Here each
 * path the processor runs plays windows of each kind of input, and the
 * share of rows it made in float (counted by the row functions that make
 * them) must stay at least what its proof accepts today, the share made
 * with nothing to round exactly what it is. */
#include "grid_paths.h"
#include "input_kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{

/* The least share of inner rows in float on each kind of input: proved
 * from the samples alone, as every path with float rows does, and with the
 * rows of squares read where the samples fall short; and of those the
 * share with nothing to round (whole numbers, a common power-of-two grid),
 * which the NEON path of 32-bit ARM makes four cells at a time. */
struct FloatShare
{
    const char *kind;
    double bySamples;
    double withSquares;
    bool nonFinite; /* its windows hold a NaN or an infinity */
    double exactInFloat;
};

/* a failure names the kind, not the bytes of its row */
void PrintTo(const FloatShare &share, std::ostream *out)
{
    *out << share.kind;
}

// clang-format off
const FloatShare floatShares[] = {
    {"gesture data",                    1.0,  1.0, false, 0.0},
    {"sample files",                    1.0,  1.0, false, 0.0},
    {"whole numbers -20..20",           1.0,  1.0, false, 1.0},
    {"whole numbers 0..127",            1.0,  1.0, false, 1.0},
    {"whole numbers 0..1023",           1.0,  1.0, false, 1.0},
    /* decimals of 24 bits: their differences are no floats */
    {"decimals within +-2000",          1.0,  1.0, false, 0.0},
    {"whole numbers -2000..2000",       1.0,  1.0, false, 1.0},
    /* a row's nearest squares are bounded from the float spacing at its
     * sample, far below what they are */
    {"narrow bands",                    0.07, 1.0, false, 0.0},
    /* the take's decimals minus whole numbers need more than 24 bits */
    {"sample file, live 0..127",        1.0,  1.0, false, 0.0},
    {"sample file, live 0..1023",       1.0,  1.0, false, 0.0},
    {"recorded take and live 0..127",   1.0,  1.0, false, 1.0},
    {"recorded take and live 0..1023",  1.0,  1.0, false, 1.0},
    /* the gesture data's rows, the cells beside a NaN or an infinity
     * mended after the float row */
    {"NaN/inf in the window",           1.0,  1.0, true,  0.0},
};
// clang-format on

/* how each path chooses its float rows */
struct PathProof
{
    klv::GridPath path;
    bool floatRows;    /* proves rows from the samples */
    bool readsSquares; /* and from the rows of squares where they fall short */
    bool mendsNonFinite; /* takes float rows beside a NaN or an infinity */
    bool exactRows;      /* makes the rows with nothing to round apart */
};

// clang-format off
const PathProof pathProofs[] = {
    {klv::GridPath::portable, false, false, false, false},
    {klv::GridPath::sse2,     true,  false, true,  false},
    {klv::GridPath::avx2,     true,  true,  true,  false},
    {klv::GridPath::avx512,   true,  true,  true,  false},
    {klv::GridPath::neon,     true,  true,  true,  false},
    /* its float rows convert to int32, undefined on a NaN */
    {klv::GridPath::vfp,      true,  false, false, false},
    {klv::GridPath::neon32,   true,  true,  true,  true},
};
// clang-format on

const std::vector<kinds::InputKind> &inputKinds()
{
    static const std::vector<kinds::InputKind> all = kinds::inputKinds();
    return all;
}

struct Shares
{
    double bySamples, inFloat; /* both with the exact rows */
    double exact;
    bool bySquares; /* any row */
};

/* every eighth window of the kind's stream built on the path: enough for
 * the share, and quick under an emulator */
constexpr size_t windowStride = 8;

Shares playedShares(const kinds::InputKind &kind, klv::GridPath path)
{
    static float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    static StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
    EXPECT_TRUE(klv::useGridPath(path));
    long inFloat = 0, squares = 0, exact = 0, rows = 0;
    for (size_t played = 0; played < kind.stream.size(); played += windowStride)
    {
        const std::vector<float> window = kinds::windowAfter(kind, played);
        klvBuildGrid(kind.signal1.data(), window.data(), diff, grid);
        const klv::GridRowCounts counts = klv::lastGridRowCounts();
        /* each row made once, one way */
        EXPECT_EQ(counts.inFloat + counts.byDoubleRules + counts.exactInFloat,
                  KLV_GRID_SIDE - 1)
            << kind.name << ", window after " << played;
        EXPECT_LE(counts.provedBySquares, counts.inFloat)
            << kind.name << ", window after " << played;
        inFloat += counts.inFloat;
        squares += counts.provedBySquares;
        exact += counts.exactInFloat;
        rows += KLV_GRID_SIDE - 1;
    }
    klv::useGridPath(klv::fastestGridPath());
    return {double(inFloat - squares + exact) / double(rows),
            double(inFloat + exact) / double(rows),
            double(exact) / double(rows), squares > 0};
}

class FloatRows : public ::testing::TestWithParam<FloatShare>
{
};

} // namespace

TEST_P(FloatRows, EveryPathKeepsTheShareItsProofAccepts)
{
    const FloatShare &want = GetParam();
    const kinds::InputKind *kind = nullptr;
    for (const kinds::InputKind &k : inputKinds())
        if (k.name == want.kind)
            kind = &k;
    ASSERT_NE(kind, nullptr) << "no kind of input named " << want.kind;
    for (const PathProof &proof : pathProofs)
    {
        if (!klv::gridPathRuns(proof.path))
            continue;
        const std::string where = std::string(want.kind) + " on the " +
                                  klv::gridPathName(proof.path) + " path";
        const Shares got = playedShares(*kind, proof.path);
        std::printf("%-32s %-9s rows in float: %.4f, %.4f from the samples, "
                    "%.4f exact\n",
                    want.kind, klv::gridPathName(proof.path), got.inFloat,
                    got.bySamples, got.exact);
        if (!proof.floatRows || (want.nonFinite && !proof.mendsNonFinite))
        {
            EXPECT_EQ(got.inFloat, 0.0) << where;
            continue;
        }
        EXPECT_GE(got.bySamples, want.bySamples) << where;
        EXPECT_EQ(got.exact, proof.exactRows ? want.exactInFloat : 0.0)
            << where;
        if (proof.readsSquares)
            EXPECT_GE(got.inFloat, want.withSquares) << where;
        else
            EXPECT_FALSE(got.bySquares) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloatRows, ::testing::ValuesIn(floatShares),
                         [](const ::testing::TestParamInfo<FloatShare> &info) {
                             std::string name;
                             for (const char *c = info.param.kind; *c; c++)
                                 if (std::isalnum((unsigned char)*c))
                                     name += *c;
                             return name;
                         });

TEST(FloatRows, EveryKindOfInputHasItsShares)
{
    for (const kinds::InputKind &kind : inputKinds())
    {
        bool listed = false;
        for (const FloatShare &share : floatShares)
            listed = listed || kind.name == share.kind;
        EXPECT_TRUE(listed) << kind.name;
    }
}
