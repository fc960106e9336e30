/* The handlers run on Pd's message thread, whose floating-point state any
 * other external may have changed: the rounding mode, denormal flushing,
 * an exception unmasked.  Whatever the host set, a bang and every live
 * value give the naive reference's bits in Pd's own state (round to
 * nearest, every exception masked, no flushing), on every grid path, with
 * NaNs, infinities and numbers past the float range in takes and stream;
 * nothing traps; and the host's state comes back bit for bit, its raised
 * flags included. */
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
#include <limits>
#include <string>
#include <vector>

namespace
{

/* exceptions unmasked, and on x86 the x87 flags raised before: those
 * unmasked are pending, for the next x87 instruction that waits */
struct Traps
{
    uint64_t bits;
    const char *name;
    uint64_t x87Raised = 0;
};

const Traps trapSets[] = {
    {0, "every exception masked"},
    {fpmode::invalidTrap, "invalid unmasked"},
    {fpmode::denormalTrap, "denormal unmasked"},
    {fpmode::divideTrap, "divide by zero unmasked"},
    {fpmode::overflowTrap, "overflow unmasked"},
    {fpmode::underflowTrap, "underflow unmasked"},
    {fpmode::inexactTrap, "inexact unmasked"},
    {fpmode::everyTrap, "every exception unmasked"},
    /* a neighbour's long double 1/0, then its feenableexcept */
    {fpmode::divideTrap | fpmode::invalidTrap | fpmode::overflowTrap,
     "divide by zero, invalid and overflow unmasked, the x87 divide by zero "
     "pending",
     fpmode::x87DivideFlag},
    {fpmode::everyTrap, "every exception unmasked and pending on the x87 unit",
     fpmode::x87Flags},
    {0, "every exception masked, every x87 flag raised", fpmode::x87Flags},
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

std::string hex(uint64_t bits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", (unsigned long long)bits);
    return text;
}

std::string describe(const fpmode::Snapshot &s)
{
    return "control " + hex(s.control) + ", status " + hex(s.status) +
           ", x87 " + hex(s.x87);
}

/* A take as text, one line a sample, and the stream that follows it. */
struct Case
{
    std::string name;
    std::string take1, take2;
    std::vector<float> stream;
};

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

Case fromKind(const kinds::InputKind &kind)
{
    return {kind.name, fixture::lines(kind.signal1),
            fixture::lines(kinds::windowAfter(kind, 0)), kind.stream};
}

/* Decimals the rounding mode reads differently, between texts a float
 * can't hold: nan, nan(...), inf, 1e999 (beyond every float), 3e38 (whose
 * squares overflow), a denormal; and a stream of the same. */
Case nonFinite()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char *odd1[] = {"nan", "1e999", "3e38", "-inf", "1e-40", "-3e38"};
    const char *odd2[] = {"inf", "nan(0x5)", "-1e999", "3e38", "2.5e-42"};
    Case c{"nan, inf, 1e999 and 3e38", "", "", {}};
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
    {
        char decimal[32];
        std::snprintf(decimal, sizeof decimal, "%.3f\n", 0.1 * k + 22.105);
        /* just above the midpoint between the floats 1 and 1 + 2^-23:
         * read rounding up, it becomes the upper one, to nearest the lower
         * (glibc's strtod on x86-64 takes the mode from the x87 unit) */
        if (k % 23 == 11)
            std::snprintf(decimal, sizeof decimal, "%s\n",
                          "1.0000000596046447753906251");
        c.take1 += k % 23 == 7 ? std::string(odd1[k % 6]) + "\n" : decimal;
        c.take2 += k % 31 == 3 ? std::string(odd2[k % 5]) + "\n" : decimal;
    }
    const float stream[] = {3e38f, nan, 22.1f, inf, -inf, 1e-40f, -3e38f, 7.5f};
    for (int k = 0; k < 2 * KLV_SIGNAL_LENGTH; k++)
        c.stream.push_back(k % 3 ? stream[k % 8] : 0.3f * float(k));
    return c;
}

/* the kinds whose rows the AVX2 path makes in float, one it mostly does
 * not, one whose steps a float can't hold, and the non-finite one */
std::vector<Case> someCases()
{
    std::vector<Case> chosen;
    for (const kinds::InputKind &kind : kinds::inputKinds())
        if (kind.name == "gesture data" ||
            kind.name == "whole numbers 0..127" || kind.name == "narrow bands")
            chosen.push_back(fromKind(kind));
    chosen.push_back(fromKind(wideSteps()));
    chosen.push_back(nonFinite());
    return chosen;
}

class FloatingPointState : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host::loadModule();
        host::setEcho(nullptr);
        host::clearConsole();
        reference = static_cast<t_kalvern *>(std::calloc(1, sizeof *reference));
        for (t_kalvern *&comparison : comparisons)
            comparison =
                static_cast<t_kalvern *>(std::calloc(1, sizeof *comparison));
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
        for (t_kalvern *comparison : comparisons)
            std::free(comparison);
        host::resetModuleState();
        host::clearConsole();
        klv::useGridPath(klv::fastestGridPath());
    }

    const char *write(const std::string &name, const std::string &text)
    {
        written.push_back(scratch.path(name));
        fixture::writeFile(written.back(), text);
        return written.back().c_str();
    }

    /* Runs `handler` with the host's state set; then checks, with Pd's
     * state back, that the host's came back bit for bit. */
    template <class Handler>
    void inHostState(int rounding, bool flush, const Traps &traps,
                     Handler handler)
    {
        fpmode::Snapshot before, after;
        {
            const fpmode::HostState host(rounding, flush, traps.bits,
                                         traps.x87Raised);
            before = fpmode::snapshot();
            handler();
            after = fpmode::snapshot();
        }
        EXPECT_TRUE(after == before)
            << where << ": the state was " << describe(before) << ", is "
            << describe(after);
    }

    /* the reference run from the two files, read and computed in Pd's
     * state */
    void referenceFromFiles()
    {
        for (auto [file, signal] :
             {std::pair{klvSampleFile1, reference->signal1},
              std::pair{klvSampleFile2, reference->signal2}})
        {
            FILE *f = std::fopen(file, "rb");
            ASSERT_NE(f, nullptr);
            klvReadSamples(f, signal, nullptr);
            std::fclose(f);
        }
        /* files nothing: the total is returned */
        reference->compareMode = 2;
        referenceTotal = static_cast<float>(naive::genMatrix(reference));
    }

    /* what each live value after the filled window must give, in Pd's
     * state: the window holds the second take, then slides */
    void expectComparisons(const std::vector<float> &stream)
    {
        t_kalvern *live = comparisons[0];
        std::memcpy(live->signal1, reference->signal1, sizeof live->signal1);
        std::memcpy(live->liveArray, reference->signal2,
                    sizeof live->liveArray);
        for (size_t played = 1; played <= playedValues; played++)
        {
            t_kalvern *next = comparisons[played - 1];
            if (next != live)
                std::memcpy(next, live, sizeof *next);
            std::memmove(&next->liveArray[1], next->liveArray,
                         sizeof next->liveArray - sizeof(float));
            next->liveArray[0] = stream[played];
            std::memcpy(next->signal2, next->liveArray, sizeof next->signal2);
            next->compareMode = 1;
            naive::genMatrix(next);
            live = next;
        }
    }

    void expectSameLines(const std::vector<std::string> &lines,
                         const std::vector<std::string> &want)
    {
        EXPECT_EQ(lines.size(), want.size()) << where;
        for (size_t k = 0; k < lines.size() && k < want.size(); k++)
            if (lines[k] != want[k])
            {
                ADD_FAILURE() << where << ": console line " << k + 1 << " is \""
                              << lines[k] << "\", want \"" << want[k] << "\"";
                return;
            }
    }

    static constexpr size_t playedValues = 4;
    fixture::ScratchDir scratch;
    std::deque<std::string> written; /* stable: the sample paths point in */
    const char *savedFile1 = nullptr, *savedFile2 = nullptr;
    t_kalvern *reference = nullptr;
    t_kalvern *comparisons[playedValues] = {};
    t_kalvern *x = nullptr;
    float referenceTotal = 0.0f;
    std::string where;
};

} // namespace

TEST_F(FloatingPointState, HandlersComputeInPdsStateWhateverTheHostSet)
{
    /* a processor that keeps no enable bit (qemu, many ARM cores) can't be
     * put into a trapping state: those states would repeat the masked one */
    std::vector<Traps> traps;
    for (const Traps &set : trapSets)
        if ((set.bits == 0 || fpmode::trapsKept(set.bits) == set.bits) &&
            (set.x87Raised == 0 || fpmode::hasX87))
            traps.push_back(set);
    if (traps.size() == 1)
        std::printf("this processor keeps no exception enable bit: the "
                    "states with an exception unmasked are left out\n");

    for (const Case &c : someCases())
    {
        klvSampleFile1 = write("take1.txt", c.take1);
        klvSampleFile2 = write("take2.txt", c.take2);
        std::memset(reference, 0, sizeof *reference);
        referenceFromFiles();
        /* the first run is in Pd's own state */
        std::vector<std::string> transcript;
        expectComparisons(c.stream);
        for (const fpmode::RoundingMode &rounding : fpmode::roundingModes)
            for (bool flush : {false, true})
                for (const Traps &set : traps)
                    for (klv::GridPath path : klv::everyGridPath)
                    {
                        if (flush && !fpmode::canFlush())
                            continue;
                        if (!klv::useGridPath(path))
                            continue;
                        where = c.name + ", rounding " + rounding.name +
                                (flush ? ", flushed" : "") + ", " + set.name +
                                ", " + klv::gridPathName(path) + " path";
                        /* the bang: the reference run from the two files */
                        inHostState(rounding.mode, flush, set,
                                    [&] { host::bang(x); });
                        const t_kalvern &expected = *reference;
                        EXPECT_TRUE(sameBits(saveValue, referenceTotal))
                            << where << ": bang filed " << saveValue
                            << ", want " << referenceTotal;
                        EXPECT_TRUE(std::memcmp(x->signal1, expected.signal1,
                                                sizeof x->signal1) == 0 &&
                                    std::memcmp(x->signal2, expected.signal2,
                                                sizeof x->signal2) == 0)
                            << where << ": the takes read otherwise";
                        EXPECT_TRUE(sameMatrices(*x, expected)) << where;
                        /* a reference below every total makes each value
                         * compare */
                        const float filed = saveValue;
                        saveValue = -1.0f;
                        /* the window fills with the second take, newest
                         * first, then slides by one value at a time */
                        inHostState(rounding.mode, flush, set, [&] {
                            for (int k = KLV_SIGNAL_LENGTH - 1; k >= 0; k--)
                                host::inletFloat(x, 2, x->signal2[k]);
                        });
                        for (size_t played = 1; played <= playedValues;
                             played++)
                        {
                            const float value = c.stream[played];
                            inHostState(rounding.mode, flush, set,
                                        [&] { host::inletFloat(x, 2, value); });
                            const t_kalvern &want = *comparisons[played - 1];
                            EXPECT_TRUE(
                                sameBits(x->compareValue, want.compareValue))
                                << where << ", value " << played << ": "
                                << x->compareValue << ", want "
                                << want.compareValue;
                            EXPECT_TRUE(sameMatrices(*x, want))
                                << where << ", value " << played;
                        }
                        saveValue = filed;
                        /* and the console says the same: printf rounds its
                         * digits by the mode too */
                        std::vector<std::string> lines = host::transcript();
                        host::clearConsole();
                        if (transcript.empty())
                            transcript = std::move(lines);
                        else
                            expectSameLines(lines, transcript);
                        if (HasFailure())
                            return;
                    }
    }
}
