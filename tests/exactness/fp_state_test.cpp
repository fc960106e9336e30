/* The handlers run on Pd's message thread, where Pd's own audio
 * computation runs too.  In whatever rounding mode and with whatever
 * denormal flushing the host has set, a bang and a live value give the
 * naive reference's bits in that mode, on every grid path, and leave the
 * mode, the flushing and the raised flags as they found them. */
#include "fp_modes.h"
#include "grid_paths.h"
#include "host_stub.h"
#include "input_kinds.h"
#include "naive_engine.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace
{

struct RoundingMode
{
    int mode;
    const char *name;
};

const RoundingMode roundingModes[] = {
    {FE_TONEAREST, "to nearest"},
#if defined(FE_UPWARD)
    {FE_UPWARD, "upward"},
#endif
#if defined(FE_DOWNWARD)
    {FE_DOWNWARD, "downward"},
#endif
#if defined(FE_TOWARDZERO)
    {FE_TOWARDZERO, "toward zero"},
#endif
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameMatrices(const t_kalvern &a, const t_kalvern &b)
{
    return std::memcmp(a.diffMatrix, b.diffMatrix, sizeof a.diffMatrix) == 0 &&
           std::memcmp(a.stepCosts, b.stepCosts, sizeof a.stepCosts) == 0;
}

/* Whole numbers 0..127 with an outlier of 46341 now and then: steps far
 * past 2^24, which a float holds only rounded (so the rounding mode shows
 * in every cell near one), and squared differences past 2^31, whose steps
 * saturate. */
kinds::InputKind wideSteps()
{
    kinds::InputKind kind{"whole numbers with outliers of 46341", {}, {}};
    unsigned state = 12345;
    const auto next = [&state](int k) {
        state = state * 1103515245u + 12345u;
        return k % 37 == 5 ? 46341.0f : float((state >> 16) % 128);
    };
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        kind.signal1.push_back(next(k));
    for (int k = 0; k < 2 * KLV_SIGNAL_LENGTH; k++)
        kind.stream.push_back(next(k + 11));
    return kind;
}

/* the kinds whose rows the AVX2 path makes in float, one it mostly does
 * not, and one whose steps a float can't hold */
std::vector<kinds::InputKind> someKinds()
{
    std::vector<kinds::InputKind> chosen;
    for (const kinds::InputKind &kind : kinds::inputKinds())
        if (kind.name == "gesture data" ||
            kind.name == "whole numbers 0..127" || kind.name == "narrow bands")
            chosen.push_back(kind);
    chosen.push_back(wideSteps());
    return chosen;
}

class FloatingPointState : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host::loadModule();
        host::setEcho(nullptr);
        host::setCapture(false);
        reference = static_cast<t_kalvern *>(std::calloc(1, sizeof *reference));
        x = host::create();
        savedFile1 = klvSampleFile1;
        savedFile2 = klvSampleFile2;
    }

    void TearDown() override
    {
        klvSampleFile1 = savedFile1;
        klvSampleFile2 = savedFile2;
        host::destroy(x);
        std::free(reference);
        host::resetModuleState();
        host::setCapture(true);
        klv::useGridPath(klv::fastestGridPath());
    }

    const std::string &write(const std::string &name,
                             const std::vector<float> &values)
    {
        written.push_back(scratch.path(name));
        fixture::writeFile(written.back(), fixture::lines(values));
        return written.back();
    }

    /* Runs `handler` in the mode; checks that the mode, the flushing and
     * the flags raised before are as they were afterwards. */
    template <class Handler>
    void inMode(const RoundingMode &rounding, bool flush, Handler handler)
    {
        const fpmode::Scope mode(rounding.mode, flush);
        std::feraiseexcept(FE_INEXACT);
        const uint64_t before = fpmode::controlRegister();
        handler();
        const uint64_t after = fpmode::controlRegister();
        EXPECT_EQ(std::fegetround(), rounding.mode) << where;
        EXPECT_EQ(after & ~fpmode::stickyFlags, before & ~fpmode::stickyFlags)
            << where;
        EXPECT_EQ(after & before & fpmode::stickyFlags,
                  before & fpmode::stickyFlags)
            << where << ": raised flags cleared";
        EXPECT_TRUE(std::fetestexcept(FE_INEXACT)) << where;
    }

    fixture::ScratchDir scratch;
    std::deque<std::string> written; /* stable: the sample paths point in */
    const char *savedFile1 = nullptr, *savedFile2 = nullptr;
    t_kalvern *reference = nullptr;
    t_kalvern *x = nullptr;
    std::string where;
};

} // namespace

TEST_F(FloatingPointState, HandlersGiveTheReferenceBitsInEveryMode)
{
    for (const kinds::InputKind &kind : someKinds())
    {
        klvSampleFile1 = write("take1.txt", kind.signal1).c_str();
        klvSampleFile2 =
            write("take2.txt", kinds::windowAfter(kind, 0)).c_str();
        for (const RoundingMode &rounding : roundingModes)
            for (bool flush : {false, true})
                for (klv::GridPath path : klv::everyGridPath)
                {
                    if (flush && !fpmode::canFlush())
                        continue;
                    if (!klv::useGridPath(path))
                        continue;
                    where = kind.name + ", rounding " + rounding.name +
                            (flush ? ", flushed" : "") + ", " +
                            klv::gridPathName(path) + " path";
                    /* the bang: the reference run from the two files */
                    inMode(rounding, flush, [&] {
                        host::bang(x);
                        const float filed = saveValue;
                        for (auto [file, signal] :
                             {std::pair{klvSampleFile1, reference->signal1},
                              std::pair{klvSampleFile2, reference->signal2}})
                        {
                            FILE *f = std::fopen(file, "rb");
                            ASSERT_NE(f, nullptr);
                            int truncated = 0;
                            klvReadSamples(f, signal, &truncated);
                            std::fclose(f);
                        }
                        reference->compareMode = 0;
                        naive::genMatrix(reference);
                        EXPECT_TRUE(sameBits(filed, saveValue))
                            << where << ": bang filed " << filed << ", want "
                            << saveValue;
                        EXPECT_TRUE(sameMatrices(*x, *reference)) << where;
                    });
                    /* then the window fills, newest value first, and
                     * live values compare; a reference below every total
                     * makes each of them compare */
                    const float stored = saveValue;
                    saveValue = -1.0f;
                    for (int k = KLV_SIGNAL_LENGTH - 1; k >= 0; k--)
                        host::inletFloat(x, 2, x->signal2[k]);
                    /* the window slides by one: the value, then what the
                     * window held (the files as read in this mode) */
                    for (size_t played = 1; played <= 4; played++)
                        inMode(rounding, flush, [&] {
                            const float value =
                                kind.stream[played % kind.stream.size()];
                            std::memcpy(reference->signal1, x->signal1,
                                        sizeof reference->signal1);
                            reference->signal2[0] = value;
                            std::memcpy(&reference->signal2[1], x->liveArray,
                                        sizeof x->liveArray - sizeof(float));
                            host::inletFloat(x, 2, value);
                            reference->compareMode = 1;
                            naive::genMatrix(reference);
                            EXPECT_TRUE(sameBits(x->compareValue,
                                                 reference->compareValue))
                                << where << ", value " << played << ": "
                                << x->compareValue << ", want "
                                << reference->compareValue;
                            EXPECT_TRUE(sameMatrices(*x, *reference))
                                << where << ", value " << played;
                        });
                    saveValue = stored;
                    if (HasFailure())
                        return;
                }
    }
}

#if defined(__SSE__)
/* A host may unmask an exception (a debugging host, feenableexcept): steps
 * that saturate must not trap on any path, and the bits stay the
 * reference's.  A path that traps ends this test with SIGFPE. */
TEST_F(FloatingPointState, NoPathTrapsWhenTheHostUnmasksInvalid)
{
    const kinds::InputKind kind = wideSteps();
    klvSampleFile1 = write("take1.txt", kind.signal1).c_str();
    klvSampleFile2 = write("take2.txt", kinds::windowAfter(kind, 0)).c_str();
    for (klv::GridPath path : klv::everyGridPath)
    {
        if (!klv::useGridPath(path))
            continue;
        where = klv::gridPathName(path) + std::string(" path");
        host::bang(x);
        std::memcpy(reference->signal1, x->signal1, sizeof x->signal1);
        std::memcpy(reference->signal2, x->signal2, sizeof x->signal2);
        reference->compareMode = 0;
        naive::genMatrix(reference);
        const float expected = saveValue;

        const unsigned csr = _mm_getcsr();
        _mm_setcsr(csr & ~0x0080u); /* invalid operation unmasked */
        host::bang(x);
        _mm_setcsr(csr);
        EXPECT_TRUE(sameBits(saveValue, expected))
            << where << ": " << saveValue << ", want " << expected;
        EXPECT_TRUE(sameMatrices(*x, *reference)) << where;
    }
}
#endif
