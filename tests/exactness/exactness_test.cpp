/* Every grid path the processor runs against the naive reference, bit for
 * bit: both matrices of the record, the exact total and the float that the
 * run files.  Each run starts on a record disturbed with the same bytes on
 * both sides, so a cell left unwritten, or one that depends on an earlier
 * run, shows as a difference. */
#include "fp_modes.h"
#include "grid_paths.h"
#include "host_stub.h"
#include "input_kinds.h"
#include "naive_engine.h"
#include "reference_outcomes.h"
#include "sample_classes.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using fixture::Signal;

namespace
{

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

struct SignalPair
{
    Signal one, two;
};

std::vector<klv::GridPath> runnablePaths()
{
    std::vector<klv::GridPath> paths;
    for (klv::GridPath path : klv::everyGridPath)
        if (klv::gridPathRuns(path))
            paths.push_back(path);
    return paths;
}

/* The paths the suite holds to the reference: every one that runs here,
 * or those KLV_GRID_PATHS names.  A cross build, run under an emulator at
 * a hundredth of a board's speed, names the paths its module takes on the
 * board and leaves out the portable one, which no ARM board takes: that
 * one is held to the reference natively, and here by the tests of the
 * floating-point state and of the float rows, which run every path. */
std::vector<klv::GridPath> testedPaths()
{
    const char *named = std::getenv("KLV_GRID_PATHS");
    std::vector<klv::GridPath> paths;
    for (klv::GridPath path : runnablePaths())
    {
        const std::string name = klv::gridPathName(path);
        if (!named || (" " + std::string(named) + " ").find(" " + name + " ") !=
                          std::string::npos)
            paths.push_back(path);
    }
    return paths;
}

/* Flushing denormals to zero changes nothing the reference computes when
 * every sample is zero, infinite, a NaN or a multiple of 2^-60: no sample
 * is then a denormal, a difference with a NaN is a NaN, every other
 * nonzero difference is at least 2^-60 and so every nonzero square at
 * least 2^-120, above float's least normal 2^-126; the steps are whole
 * numbers and the walk sums such floats. */
bool flushingChangesNoReference(const t_kalvern &x)
{
    for (const float *signal : {x.signal1, x.signal2})
        for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        {
            const double scaled = std::ldexp(double(signal[k]), 60);
            if (!std::isnan(scaled) && !(std::trunc(scaled) == scaled))
                return false;
        }
    return true;
}

std::string hexOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::ostringstream text;
    text << v << " (0x" << std::hex << bits << ")";
    return text.str();
}

std::string testName(const std::string &text)
{
    std::string name;
    for (char c : text)
        if (std::isalnum((unsigned char)c))
            name += c;
    return name;
}

/* Where two records first differ, or "" when their matrices are equal. */
std::string firstDifference(const t_kalvern &want, const t_kalvern &got)
{
    for (int i = 0; i < KLV_SIGNAL_LENGTH; i++)
        for (int j = 0; j < KLV_SIGNAL_LENGTH; j++)
            if (std::memcmp(&want.diffMatrix[i][j], &got.diffMatrix[i][j],
                            sizeof(float)))
                return "diffMatrix[" + std::to_string(i) + "][" +
                       std::to_string(j) + "]: want " +
                       hexOf(want.diffMatrix[i][j]) + ", got " +
                       hexOf(got.diffMatrix[i][j]);
    const char *names[] = {"left", "up", "diag"};
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
        {
            const float *w = &want.stepCosts[r][c].left;
            const float *g = &got.stepCosts[r][c].left;
            for (int k = 0; k < 3; k++)
                if (std::memcmp(w + k, g + k, sizeof(float)))
                    return "stepCosts[" + std::to_string(r) + "][" +
                           std::to_string(c) + "]." + names[k] + ": want " +
                           hexOf(w[k]) + ", got " + hexOf(g[k]);
        }
    return "";
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class GridPaths : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host::setEcho(nullptr);
        host::setCapture(false);
        reference = newRecord();
        engine = newRecord();
        paths = testedPaths();
        ASSERT_FALSE(paths.empty()) << "no path named in KLV_GRID_PATHS runs";
        const ::testing::TestInfo *test =
            ::testing::UnitTest::GetInstance()->current_test_info();
        outcomes = std::make_unique<reference::Outcomes>(
            std::string(test->test_suite_name()) + "." + test->name());
    }

    void TearDown() override
    {
        if (outcomes->reading())
        {
            RecordProperty("runs_with_the_build_machines_reference",
                           outcomes->runsKnown());
            std::printf("runs whose reference came from the build machine: "
                        "%d of %d\n",
                        outcomes->runsKnown(), outcomes->runsRead());
        }
        klv::useGridPath(klv::fastestGridPath());
        host::setCapture(true);
        std::free(reference);
        std::free(engine);
    }

    static t_kalvern *newRecord()
    {
        return static_cast<t_kalvern *>(std::calloc(1, sizeof(t_kalvern)));
    }

    static void disturb(t_kalvern *x, unsigned char pattern)
    {
        std::memset(x->diffMatrix, pattern, sizeof x->diffMatrix);
        std::memset(x->stepCosts, pattern, sizeof x->stepCosts);
    }

    /* Runs the pair on every path, and again with denormals flushed to
     * zero when `flushedToo`; returns false after the first difference,
     * which it reports under `label`. */
    bool agree(const SignalPair &pair, const std::string &label,
               unsigned char pattern = 0xA5, bool flushedToo = false)
    {
        for (bool flush : {false, true})
        {
            if (flush && !(flushedToo && fpmode::canFlush()))
                break;
            const fpmode::Scope mode(FE_TONEAREST, flush);
            if (!agreeHere(pair, label + (flush ? ", flushed" : ""), pattern,
                           flush))
                return false;
        }
        return true;
    }

    /* the same in the floating-point mode as it is, which flushes
     * denormals when `flushed` */
    bool agreeHere(const SignalPair &pair, const std::string &label,
                   unsigned char pattern, bool flushed)
    {
        for (t_kalvern *x : {reference, engine})
        {
            fixture::copyInto(x->signal1, pair.one);
            fixture::copyInto(x->signal2, pair.two);
            x->compareMode = 1;
            x->compareValue = -1.0f;
        }
        /* The reference's outcome may come from the build machine's run,
         * but only without flushing: x86 flushes a tiny result after
         * rounding, ARM before, so flushed outcomes can differ there.  A
         * flushed run takes the unflushed run's outcome of the same pair
         * where flushing changes nothing the reference computes. */
        const uint64_t inputs =
            reference::Digest()
                .add(reference->signal1, sizeof reference->signal1)
                .add(reference->signal2, sizeof reference->signal2)
                .add(&pattern, sizeof pattern)
                .value();
        const uint64_t fileKey =
            reference::Digest().add(label).add(&inputs, sizeof inputs).value();
        uint64_t known = 0;
        bool knownOutcome = false;
        if (!flushed)
            knownOutcome = outcomes->next(fileKey, known);
        else if (unflushed.valid && unflushed.inputs == inputs &&
                 flushingChangesNoReference(*reference))
        {
            known = unflushed.outcome;
            knownOutcome = true;
        }
        bool referenceRan = false;
        double want = 0.0;
        const auto runReference = [&] {
            disturb(reference, pattern);
            want = naive::genMatrix(reference);
            referenceRan = true;
            referenceRuns++;
        };
        if (!knownOutcome)
        {
            runReference();
            if (!flushed)
                outcomes->write(fileKey,
                                reference::outcomeOf(*reference, want));
        }
        const bool agreed = pathsAgree(label, pattern, knownOutcome, known,
                                       referenceRan, want, runReference);
        /* what this pair's flushed run may take: the reference computed
         * here, or else the outcome every path matched */
        unflushed = {agreed && !flushed, inputs,
                     referenceRan ? reference::outcomeOf(*reference, want)
                                  : known};
        return agreed;
    }

    /* every path on the record, each compared with the known outcome or,
     * where it differs or none is known, with the reference run here */
    template <class RunReference>
    bool pathsAgree(const std::string &label, unsigned char pattern,
                    bool knownOutcome, uint64_t known, bool &referenceRan,
                    double &want, const RunReference &runReference)
    {
        for (klv::GridPath path : paths)
        {
            const std::string where =
                label + " on the " + klv::gridPathName(path) + " path";
            EXPECT_TRUE(klv::useGridPath(path)) << where;
            disturb(engine, pattern);
            klv_genMatrix(engine);
            const double got = klvWalkGrid(engine->stepCosts, nullptr, nullptr);
            /* the known outcome (the build machine's reference, or this
             * pair's unflushed one), to the bit; any other outcome is
             * compared with the reference computed here */
            if (knownOutcome && !referenceRan &&
                reference::outcomeOf(*engine, got) == known &&
                reference::madeNaNsAsHere(*engine))
                continue;
            if (!referenceRan)
                runReference();
            const std::string difference = firstDifference(*reference, *engine);
            EXPECT_EQ(difference, "") << where;
            EXPECT_TRUE(sameBits(got, want))
                << where << ": total " << got << ", want " << want;
            EXPECT_TRUE(sameBits(engine->compareValue, reference->compareValue))
                << where << ": compareValue " << hexOf(engine->compareValue)
                << ", want " << hexOf(reference->compareValue);
            if (!difference.empty() || !sameBits(got, want))
                return false;
        }
        return true;
    }

    t_kalvern *reference = nullptr;
    t_kalvern *engine = nullptr;
    std::vector<klv::GridPath> paths;
    std::unique_ptr<reference::Outcomes> outcomes;
    int referenceRuns = 0; /* of the naive engine, here */
    /* the outcome of the last unflushed run, and of which pair */
    struct
    {
        bool valid;
        uint64_t inputs, outcome;
    } unflushed{false, 0, 0};
};

} // namespace

namespace
{

using samples::chance;
using samples::Rng;
using samples::SampleClass;
using samples::sampleClasses;
using samples::uniform;

template <class Sample> Signal signalOf(Rng &rng, Sample sample)
{
    Signal s(KLV_SIGNAL_LENGTH);
    std::generate(s.begin(), s.end(), [&] { return sample(rng); });
    return s;
}

class RandomPairs : public GridPaths,
                    public ::testing::WithParamInterface<SampleClass>
{
};

} // namespace

TEST_P(RandomPairs, EveryPathGivesTheReferenceBits)
{
    const SampleClass &samples = GetParam();
    Rng rng(20240611u + unsigned(std::strlen(samples.name)));
    for (int n = 0; n < 1500; n++)
    {
        /* the two signals of a pair may come from different classes */
        const SampleClass &other =
            chance(rng, 0.25) ? sampleClasses[rng() % std::size(sampleClasses)]
                              : samples;
        SignalPair pair{signalOf(rng, samples.sample),
                        signalOf(rng, other.sample)};
        if (chance(rng, 0.5))
            std::swap(pair.one, pair.two);
        const unsigned char pattern = (unsigned char)(rng());
        /* every fourth pair also with denormals flushed to zero */
        if (!agree(pair,
                   std::string(samples.name) + ", pair " + std::to_string(n),
                   pattern, n % 4 == 0))
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, RandomPairs,
                         ::testing::ValuesIn(sampleClasses),
                         [](const ::testing::TestParamInfo<SampleClass> &info) {
                             return testName(info.param.name);
                         });

/* What the AVX-512 path reads sixteen samples or eight rows at a time for
 * its proofs is what they read one at a time, on every class of samples
 * (pairs from two classes too) in Pd's state and with denormals flushed. */
TEST(ProofReading, TheAvx512PathReadsWhatTheProofsReadOneAtATime)
{
    const klv::ProofReadingCheck check = klv::avx512ProofReadingCheck();
    if (!check || !klv::gridPathRuns(klv::GridPath::avx512))
        GTEST_SKIP() << "no AVX-512 path runs here: its proofs' reading is "
                        "not tested";
    for (const SampleClass &samples : sampleClasses)
    {
        Rng rng(7001u + unsigned(std::strlen(samples.name)));
        for (int n = 0; n < 400; n++)
        {
            const SampleClass &other =
                chance(rng, 0.5)
                    ? sampleClasses[rng() % std::size(sampleClasses)]
                    : samples;
            const Signal one = signalOf(rng, samples.sample);
            const Signal two = signalOf(rng, other.sample);
            const bool flushed = n % 4 == 0;
            const fpmode::Scope mode(FE_TONEAREST, flushed);
            const int differs = check(one.data(), two.data());
            ASSERT_EQ(differs, 0)
                << samples.name << " against " << other.name << ", pair " << n
                << (flushed ? ", denormals flushed" : "")
                << (differs < 0 ? ": a signal's samples"
                                : ": row " + std::to_string(differs));
        }
    }
}

namespace
{

Signal with(Signal s, int index, float value)
{
    s[size_t(index)] = value;
    return s;
}

/* The signals of the engine's edge cases, each played against each. */
std::vector<std::pair<std::string, Signal>> edgeSignals()
{
    std::mt19937 rng(7);
    const Signal zero = fixture::constant(0.0f);
    std::vector<std::pair<std::string, Signal>> signals = {
        {"zeros", zero},
        {"constant 3", fixture::constant(3.0f)},
        {"constant -12", fixture::constant(-12.0f)},
        {"ramp", fixture::ramp(0, 1)},
        {"ramp raised by 5", fixture::ramp(5, 1)},
        {"wave", fixture::ramp(-40.0f, 0.37f)},
        {"within [0,1)",
         signalOf(rng, [](Rng &r) { return uniform(r, 0.0f, 0.999f); })},
        {"within [10,11)",
         signalOf(rng, [](Rng &r) { return uniform(r, 10.0f, 10.999f); })},
        {"huge sample 0", with(fixture::ramp(3.0f, -1.25f), 0, 1e30f)},
        {"asymmetric a", with(with(zero, 197, 2), 198, 1)},
        {"asymmetric b", with(zero, 198, -1)},
        {"16777217 and 0.1", with(with(zero, 1, 16777217.0f), 2, 0.1f)},
        {"0.3 at 1", with(zero, 1, 0.3f)},
        {"50000 at 5", with(zero, 5, 50000.0f)},
        {"NaN and inf", with(with(zero, 7, nan), 9, inf)},
        {"46340 at 3", with(zero, 3, 46340.0f)},
        {"46341 at 198", with(zero, 198, 46341.0f)},
        {"-inf at 199", with(zero, 199, -inf)},
        /* one sample whose square against zero lies just below or just
         * above 2^23: the AVX2 path tells such rows from the extremes */
        {"2896.309 at 50", with(zero, 50, 2896.309f)},
        {"-2896.3096 at 120", with(zero, 120, -2896.3096f)},
        /* squares 4 and 2^-60 side by side: 4 - 2^-60 is 4 in double */
        {"2 beside 2^-30",
         with(with(zero, 60, 2.0f), 61, std::ldexp(1.0f, -30))},
    };
    for (int index : {0, 1, 2, 100, 198, 199})
        for (float height : {10.0f, 31.0f, 32.0f, 50.0f})
            signals.push_back({"spike " + std::to_string(int(height)) + " at " +
                                   std::to_string(index),
                               fixture::spike(index, height)});
    return signals;
}

} // namespace

TEST_F(GridPaths, EdgeCaseSignalsGiveTheReferenceBits)
{
    const auto signals = edgeSignals();
    for (const auto &one : signals)
        for (const auto &two : signals)
            if (!agree({one.second, two.second},
                       one.first + " against " + two.first))
                return;
}

TEST_F(GridPaths, RowsAtTheBoundsOfExactFloatGiveTheReferenceBits)
{
    /* Rows with nothing to round (ARMv7's NEON path makes them in float)
     * need differences below 2^12 times their grid, and a grid no finer
     * than 2^-63, so that no square is a denormal: pairs on either side of
     * each bound, the window's largest sample against a take of small
     * steps on the same grid. */
    const Signal zero = fixture::constant(0.0f);
    const float tiny = std::ldexp(1.0f, -63);
    const struct
    {
        const char *name;
        Signal take, window;
    } pairs[] = {
        {"wholes to 4095", fixture::ramp(0, 1), with(zero, 40, 4095.0f)},
        {"wholes to 4096", fixture::ramp(0, 1), with(zero, 40, 4096.0f)},
        {"wholes to -4097", fixture::ramp(-1, -1), with(zero, 40, 4096.0f)},
        {"quarters to 1023.75", fixture::ramp(0, 0.25f),
         with(zero, 40, 1023.75f)},
        {"quarters to 1024.25", fixture::ramp(0, 0.25f),
         with(zero, 40, 1024.25f)},
        {"steps of 2^-63", fixture::ramp(0, tiny), with(zero, 40, tiny)},
        {"steps of 2^-64", fixture::ramp(0, tiny / 2), with(zero, 40, tiny)},
        {"2^-64 against zeros", with(zero, 7, tiny / 2), zero},
    };
    for (const auto &pair : pairs)
    {
        ASSERT_TRUE(agree({pair.take, pair.window}, pair.name, 0x5A, true));
        ASSERT_TRUE(agree({pair.window, pair.take},
                          std::string(pair.name) + ", swapped", 0x5A, true));
    }
}

TEST_F(GridPaths, EveryRunWritesEveryCellItOwns)
{
    /* the same pair on records disturbed with different bytes: all that
     * differs afterwards is row 0 and column 0 of diffMatrix, which no run
     * touches */
    std::mt19937 rng(11);
    const SignalPair pair{signalOf(rng, sampleClasses[0].sample),
                          signalOf(rng, sampleClasses[0].sample)};
    for (unsigned char pattern : {0x00, 0xFF, 0x7F, 0x42})
        ASSERT_TRUE(agree(pair, "pattern " + std::to_string(pattern), pattern));
    for (klv::GridPath path : paths)
    {
        klv::useGridPath(path);
        fixture::copyInto(engine->signal1, pair.one);
        fixture::copyInto(engine->signal2, pair.two);
        disturb(engine, 0x00);
        klv_genMatrix(engine);
        t_kalvern *second = newRecord();
        std::memcpy(second, engine, sizeof *engine);
        disturb(second, 0xFF);
        klv_genMatrix(second);
        for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        {
            second->diffMatrix[0][k] = engine->diffMatrix[0][k];
            second->diffMatrix[k][0] = engine->diffMatrix[k][0];
        }
        EXPECT_EQ(std::memcmp(second, engine, sizeof *engine), 0)
            << klv::gridPathName(path);
        std::free(second);
    }
}

TEST_F(GridPaths, OutcomesReadFromAFileChangeNoVerdict)
{
    /* the reference's outcomes written by one run are taken by the next;
     * a file whose outcomes are wrong sends every run to the reference
     * computed here, and the pairs still agree.  Flushed, a pair takes its
     * unflushed outcome, but not one with denormal samples. */
    const fixture::ScratchDir folder;
    std::mt19937 rng(13);
    std::vector<SignalPair> pairs;
    for (int n = 0; n < 3; n++)
        pairs.push_back({signalOf(rng, sampleClasses[0].sample),
                         signalOf(rng, sampleClasses[9].sample)});
    const SampleClass &denormals = sampleClasses[std::size(sampleClasses) - 1];
    ASSERT_STREQ(denormals.name, "denormals");
    pairs.push_back(
        {signalOf(rng, denormals.sample), signalOf(rng, denormals.sample)});
    /* the runs with denormals flushed, where this processor flushes */
    const int flushedDenormals = fpmode::canFlush() ? 1 : 0;
    const char *variables[] = {"KLV_REFERENCES", "KLV_WRITE_REFERENCES"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char *name : variables)
        if (const char *value = std::getenv(name))
            saved.push_back({name, value});
    const auto playWith = [&](const char *variable) {
        for (const char *name : variables)
            unsetenv(name);
        setenv(variable, folder.dir.c_str(), 1);
        outcomes = std::make_unique<reference::Outcomes>("a test");
        referenceRuns = 0;
        for (size_t n = 0; n < pairs.size(); n++)
            EXPECT_TRUE(
                agree(pairs[n], "pair " + std::to_string(n), 0xA5, true));
        const std::pair<int, int> knownAndComputed{outcomes->runsKnown(),
                                                   referenceRuns};
        unsetenv(variable);
        outcomes = std::make_unique<reference::Outcomes>("a test");
        return knownAndComputed;
    };
    using Runs = std::pair<int, int>;
    EXPECT_EQ(playWith("KLV_WRITE_REFERENCES"), Runs(0, 4 + flushedDenormals));
    EXPECT_EQ(playWith("KLV_REFERENCES"), Runs(4, flushedDenormals));

    std::ifstream written(folder.path("a_test.txt"));
    std::string input, outcome, wrong;
    while (written >> input >> outcome)
        wrong += input + " 0123456789abcdef\n";
    ASSERT_EQ(std::count(wrong.begin(), wrong.end(), '\n'), 4);
    folder.write("a_test.txt", wrong);
    EXPECT_EQ(playWith("KLV_REFERENCES"), Runs(4, 4 + flushedDenormals));
    for (const auto &variable : saved)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
}

TEST_F(GridPaths, FlushingChangesNoReferenceWhereTheTestSaysSo)
{
    /* a flushed run takes its pair's unflushed outcome on this word: the
     * reference's outcome, flushed and not, on pairs of every class and on
     * the smallest differences the word allows */
    if (!fpmode::canFlush())
        GTEST_SKIP() << "this processor has no denormal flushing we set";
    std::mt19937 rng(17);
    std::vector<std::pair<std::string, SignalPair>> pairs;
    const Signal zero = fixture::constant(0.0f);
    const float least = std::ldexp(1.0f, -60);
    pairs.push_back({"2^-60 against zeros", {with(zero, 9, least), zero}});
    pairs.push_back({"2^-60 and 3 * 2^-60",
                     {with(zero, 9, least), with(zero, 9, 3 * least)}});
    for (const SampleClass &samples : sampleClasses)
        for (int n = 0; n < 10; n++)
            pairs.push_back(
                {std::string(samples.name) + ", pair " + std::to_string(n),
                 {signalOf(rng, samples.sample),
                  signalOf(rng, samples.sample)}});
    int said = 0;
    for (const auto &[name, pair] : pairs)
    {
        fixture::copyInto(reference->signal1, pair.one);
        fixture::copyInto(reference->signal2, pair.two);
        reference->compareMode = 1;
        if (!flushingChangesNoReference(*reference))
            continue;
        said++;
        uint64_t outcome[2];
        for (bool flush : {false, true})
        {
            const fpmode::Scope mode(FE_TONEAREST, flush);
            disturb(reference, 0x5A);
            const double total = naive::genMatrix(reference);
            outcome[flush] = reference::outcomeOf(*reference, total);
        }
        EXPECT_EQ(outcome[0], outcome[1]) << name;
    }
    EXPECT_GT(said, 100) << "the test says so of too few pairs to be of use";
}

TEST_F(GridPaths, TheReferenceRunFilesTheSameFloat)
{
    /* compareMode 0 files saveValue; a total above 2^24 shows whether the
     * stored float is rounded once from the exact total */
    std::mt19937 rng(3);
    const auto wide = [](Rng &r) { return uniform(r, -3000.0f, 3000.0f); };
    const SignalPair pair{signalOf(rng, wide), signalOf(rng, wide)};
    for (klv::GridPath path : paths)
    {
        klv::useGridPath(path);
        for (t_kalvern *x : {reference, engine})
        {
            fixture::copyInto(x->signal1, pair.one);
            fixture::copyInto(x->signal2, pair.two);
            x->compareMode = 0;
        }
        saveValue = 1.0f;
        naive::genMatrix(reference);
        const float want = saveValue;
        saveValue = 1.0f;
        klv_genMatrix(engine);
        ASSERT_GT(naive::walkGrid(reference->stepCosts), 16777216.0);
        EXPECT_TRUE(sameBits(saveValue, want))
            << klv::gridPathName(path) << ": " << hexOf(saveValue) << ", want "
            << hexOf(want);
        EXPECT_EQ(firstDifference(*reference, *engine), "")
            << klv::gridPathName(path);
    }
}

TEST_F(GridPaths, PathsAgreeWhenDenormalsAreFlushed)
{
    /* audio hosts often run with flush-to-zero and denormals-are-zero set;
     * every path must then still agree with the reference */
    if (!fpmode::canFlush())
        GTEST_SKIP() << "this processor has no denormal flushing we set";
    std::mt19937 rng(5);
    for (int n = 0; n < 200; n++)
    {
        const SignalPair pair{signalOf(rng, sampleClasses[6].sample),
                              signalOf(rng, sampleClasses[6].sample)};
        if (!agree(pair, "huge and tiny, pair " + std::to_string(n), 0xA5,
                   true))
            break;
    }
}

namespace
{

const std::vector<kinds::InputKind> &inputKinds()
{
    static const std::vector<kinds::InputKind> all = kinds::inputKinds();
    return all;
}

class InputKinds : public GridPaths,
                   public ::testing::WithParamInterface<size_t>
{
};

} // namespace

TEST_P(InputKinds, EveryWindowGivesTheReferenceBits)
{
    /* the kinds the benchmark measures, as the handler sees them: take 1
     * against the window after each value of the stream */
    const kinds::InputKind &kind = inputKinds()[GetParam()];
    for (size_t played = 0; played < kind.stream.size(); played++)
        if (!agree({kind.signal1, kinds::windowAfter(kind, played)},
                   kind.name + ", window after " + std::to_string(played),
                   (unsigned char)played, played % 2 == 0))
            break;
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputKinds,
                         ::testing::Range(size_t(0), inputKinds().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return testName(inputKinds()[info.param].name);
                         });

TEST(GridPathChoice, TheWidestPathThatRunsIsTheDefault)
{
    const std::vector<klv::GridPath> paths = runnablePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), klv::GridPath::portable);
    EXPECT_EQ(klv::fastestGridPath(), paths.back());
    EXPECT_EQ(klv::activeGridPath(), paths.back());
#if defined(__x86_64__)
    EXPECT_TRUE(klv::gridPathRuns(klv::GridPath::sse2));
    EXPECT_EQ(klv::gridPathRuns(klv::GridPath::avx2),
              bool(__builtin_cpu_supports("avx2")));
#endif
    std::string tested;
    for (klv::GridPath path : paths)
        tested += std::string(" ") + klv::gridPathName(path);
    RecordProperty("paths", tested);
    std::printf("grid paths that run here:%s\n", tested.c_str());
}

namespace
{

/* CPUID and XCR0 as processors and systems report them */
constexpr uint32_t sse2Bit = 1u << 26;                 /* leaf 1, EDX */
constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28; /* leaf 1, ECX */
constexpr uint32_t avx2Bit = 1u << 5;                  /* leaf 7, EBX */
constexpr uint32_t avx512Bits =
    (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31); /* F, DQ, BW, VL */
constexpr uint64_t ymmState = 0x7, zmmState = 0xE7;

struct Processor
{
    const char *name;
    klv::X86Features features;
    bool sse2, avx2, avx512;
};

// clang-format off
const Processor processors[] = {
    {"Zen 4/5 or Xeon since Skylake-SP, its system saving ZMM",
     {osxsave | avx, sse2Bit, avx2Bit | avx512Bits, zmmState},  true, true,  true},
    {"the same, its system saving YMM only",
     {osxsave | avx, sse2Bit, avx2Bit | avx512Bits, ymmState},  true, true,  false},
    {"the same, a system without XSAVE",
     {avx, sse2Bit, avx2Bit | avx512Bits, 0},                   true, false, false},
    {"AVX-512 F without DQ, BW and VL (Knights Landing)",
     {osxsave | avx, sse2Bit, avx2Bit | (1u << 16), zmmState},  true, true,  false},
    {"AVX2 (Zen 1-3, Haswell to Alder Lake)",
     {osxsave | avx, sse2Bit, avx2Bit, ymmState},               true, true,  false},
    {"SSE2 alone",
     {0, sse2Bit, 0, 0},                                        true, false, false},
};
// clang-format on

} // namespace

TEST(GridPathChoice, EachProcessorRunsThePathsItAndItsSystemSupport)
{
    for (const Processor &p : processors)
    {
        EXPECT_TRUE(klv::x86Runs(klv::GridPath::portable, p.features))
            << p.name;
        EXPECT_EQ(klv::x86Runs(klv::GridPath::sse2, p.features), p.sse2)
            << p.name;
        EXPECT_EQ(klv::x86Runs(klv::GridPath::avx2, p.features), p.avx2)
            << p.name;
        EXPECT_EQ(klv::x86Runs(klv::GridPath::avx512, p.features), p.avx512)
            << p.name;
        for (klv::GridPath arm :
             {klv::GridPath::neon, klv::GridPath::vfp, klv::GridPath::neon32})
            EXPECT_FALSE(klv::x86Runs(arm, p.features)) << p.name;
    }
}

#if defined(__x86_64__)
TEST(GridPathChoice, TheWidestPathOfEachProcessorIsChosen)
{
    /* the choice as it is made, on a processor with AVX-512 and on one
     * without, whichever this one is */
    const klv::X86Features machine = klv::machineX86Features();
    klv::X86Features without = machine;
    without.leaf7Ebx &= ~avx512Bits;
    klv::X86Features with = machine;
    with.leaf7Ebx |= avx2Bit | avx512Bits;
    with.leaf1Ecx |= osxsave | avx;
    with.xcr0 |= zmmState;
    const bool machineHasAvx2 = klv::x86Runs(klv::GridPath::avx2, machine);
    klv::pretendX86Features(&without);
    EXPECT_EQ(klv::fastestGridPath(),
              machineHasAvx2 ? klv::GridPath::avx2 : klv::GridPath::sse2);
    EXPECT_FALSE(klv::gridPathRuns(klv::GridPath::avx512));
    EXPECT_FALSE(klv::useGridPath(klv::GridPath::avx512));
    klv::pretendX86Features(&with);
    EXPECT_EQ(klv::fastestGridPath(), klv::GridPath::avx512);
    klv::pretendX86Features(nullptr);
    EXPECT_EQ(klv::gridPathRuns(klv::GridPath::avx512),
              klv::x86Runs(klv::GridPath::avx512, machine));
    klv::useGridPath(klv::fastestGridPath());
}

TEST(GridPathChoice, TheAvx512PathRunsWhereTheMachineHasIt)
{
    if (!klv::gridPathRuns(klv::GridPath::avx512))
        GTEST_SKIP() << "no AVX-512 (F, DQ, BW and VL, its registers enabled "
                        "by the system) here: the avx512 path is not tested";
    EXPECT_EQ(klv::fastestGridPath(), klv::GridPath::avx512);
    /* the system saves the ZMM state, and the path runs */
    EXPECT_EQ(klv::machineX86Features().xcr0 & zmmState, zmmState);
}
#endif
