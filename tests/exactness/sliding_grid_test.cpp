/* The sliding window against a whole rebuild: every comparison's total,
 * and at each checked comparison every cell of the grid, bit for bit with
 * klvWalkGrid(klvBuildGrid(reference, window)) on the same window, on long
 * streams of every kind of input; and the window's filling, emptying and
 * new references.  The columns are made with each x86 path's lanes that
 * run here, the rebuilds on the same path. */
#include "fp_modes.h"
#include "grid_paths.h"
#include "input_kinds.h"
#include "sample_classes.h"
#include "sliding_grid.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

/* Under an emulator a rebuild costs a thousand pushes: the streams are
 * shorter there and only every k-th comparison is rebuilt, though every
 * value is pushed. */
#if defined(KLV_EMULATED)
constexpr int comparisonsPerStream = 800;
constexpr int rebuildEvery = 29;
#else
constexpr int comparisonsPerStream = 2000;
constexpr int rebuildEvery = 1;
#endif

struct FreeAligned
{
    void operator()(KlvSlidingGrid *grid) const
    {
        ::operator delete(grid, std::align_val_t(64));
    }
};
using SlidingGrid = std::unique_ptr<KlvSlidingGrid, FreeAligned>;

SlidingGrid newSlidingGrid(const std::vector<float> &reference)
{
    SlidingGrid grid(static_cast<KlvSlidingGrid *>(
        ::operator new(klvSlidingGridSize(), std::align_val_t(64))));
    /* what an earlier owner of the memory left must never show */
    std::memset(static_cast<void *>(grid.get()), 0xA5, klvSlidingGridSize());
    klvSlidingGridStart(grid.get(), reference.data());
    return grid;
}

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* [kalvern]'s window: newest first, 200 values, and its comparison */
struct Window
{
    std::deque<float> values; /* newest at the front */

    void push(float value)
    {
        values.push_front(value);
        if (values.size() > KLV_SIGNAL_LENGTH)
            values.pop_back();
    }

    std::vector<float> newestFirst() const
    {
        return std::vector<float>(values.begin(), values.end());
    }
};

struct Rebuilt
{
    std::vector<float> diff =
        std::vector<float>(size_t(KLV_SIGNAL_LENGTH) * KLV_SIGNAL_LENGTH);
    std::vector<StepCost> grid =
        std::vector<StepCost>(size_t(KLV_GRID_SIDE) * KLV_GRID_SIDE);

    double total(const std::vector<float> &reference,
                 const std::vector<float> &window)
    {
        auto *d = reinterpret_cast<float(*)[KLV_SIGNAL_LENGTH]>(diff.data());
        auto *g = reinterpret_cast<StepCost(*)[KLV_GRID_SIDE]>(grid.data());
        klvBuildGrid(reference.data(), window.data(), d, g);
        return klvWalkGrid(g, nullptr, nullptr);
    }

    const StepCost &cell(int r, int c) const
    {
        return grid[size_t(r) * KLV_GRID_SIDE + size_t(c)];
    }
};

/* the first cell of the slide's grid that differs from the rebuilt one, or
 * "" when every one is the same to the bit */
std::string firstDifferentCell(const KlvSlidingGrid *grid,
                               const Rebuilt &rebuilt)
{
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
        {
            const StepCost &want = rebuilt.cell(r, c);
            const StepCost *got = klvSlidingGridCell(grid, r, c);
            if (std::memcmp(got, &want, sizeof want) != 0)
                return "cell [" + std::to_string(r) + "][" + std::to_string(c) +
                       "]: (" + std::to_string(got->left) + ", " +
                       std::to_string(got->up) + ", " +
                       std::to_string(got->diag) + ") instead of (" +
                       std::to_string(want.left) + ", " +
                       std::to_string(want.up) + ", " +
                       std::to_string(want.diag) + ")";
        }
    return "";
}

/* A long stream of one kind: its own values in their order, from a random
 * place of the kind's stream every 50 to 250 values, so that no window
 * comes back; with `nonFinite`, a NaN or an infinity now and then, which
 * enters the window, crosses it and leaves it. */
struct Stream
{
    std::string name;
    std::vector<float> reference;
    std::vector<float> values;
};

void PrintTo(const Stream &stream, std::ostream *out)
{
    *out << stream.name;
}

Stream streamOf(const kinds::InputKind &kind, unsigned seed, int length,
                bool nonFinite = false)
{
    std::mt19937 rng(seed);
    Stream stream{kind.name, kind.signal1, {}};
    size_t at = 0;
    int run = 0;
    const float odd[] = {nan, inf, -inf, -nan};
    for (int k = 0; k < length; k++)
    {
        if (run-- <= 0)
        {
            at = rng() % kind.stream.size();
            run = 50 + int(rng() % 201);
        }
        float value = kind.stream[at];
        at = (at + 1) % kind.stream.size();
        if (nonFinite && rng() % 97 == 0)
            value = odd[rng() % 4];
        stream.values.push_back(value);
    }
    return stream;
}

/* a reference and a stream drawn from one class of samples */
template <class Sample>
kinds::InputKind drawnKind(const std::string &name, unsigned seed,
                           Sample sample)
{
    std::mt19937 rng(seed);
    kinds::InputKind kind{name, {}, {}};
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        kind.signal1.push_back(sample(rng));
    for (int k = 0; k < 4 * KLV_SIGNAL_LENGTH; k++)
        kind.stream.push_back(sample(rng));
    return kind;
}

/* The gesture data against a reference of its own with NaN and
 * infinities. */
kinds::InputKind nonFiniteReference()
{
    kinds::InputKind odd = kinds::inputKinds().front();
    odd.name = "NaN and infinities in the reference";
    for (int k : {1, 50, 198, 199})
        odd.signal1[size_t(k)] = nan;
    odd.signal1[100] = inf;
    odd.signal1[101] = -inf;
    return odd;
}

std::vector<Stream> everyStream()
{
    std::vector<Stream> streams;
    const int length = KLV_SIGNAL_LENGTH + comparisonsPerStream;
    unsigned seed = 1;
    for (const kinds::InputKind &kind : kinds::inputKinds())
        streams.push_back(streamOf(kind, seed++, length));
    /* the exactness suite's classes: steps past int32, squares past float,
     * denormals, NaN and infinities, and the bounds of the float rows */
    for (const samples::SampleClass &drawn : samples::sampleClasses)
    {
        const kinds::InputKind kind =
            drawnKind(std::string("class ") + drawn.name, seed++, drawn.sample);
        streams.push_back(streamOf(kind, seed++, length));
    }
    streams.push_back(streamOf(nonFiniteReference(), seed++, length));
    /* the gesture data and a wide kind, NaN and infinities coming and
     * going */
    for (size_t k : {size_t(0), size_t(5)})
    {
        Stream stream = streamOf(kinds::inputKinds()[k], seed++, length, true);
        stream.name += ", NaN and infinities coming and going";
        streams.push_back(stream);
    }
    return streams;
}

/* Plays the stream through a slide and a window side by side; every
 * rebuildEvery-th comparison also rebuilt in full.  Returns "" or the
 * first difference. */
std::string playAgainstRebuilds(const Stream &stream)
{
    SlidingGrid grid = newSlidingGrid(stream.reference);
    Window window;
    Rebuilt rebuilt;
    int comparisons = 0;
    for (size_t k = 0; k < stream.values.size(); k++)
    {
        const bool full = window.values.size() == KLV_SIGNAL_LENGTH;
        window.push(stream.values[k]);
        double total = -1.0;
        const int compared =
            klvSlidingGridPush(grid.get(), stream.values[k], &total);
        const std::string at = "value " + std::to_string(k + 1) + ": ";
        if (compared != (full ? 1 : 0))
            return at + (full ? "no comparison" : "a comparison too early");
        if (!compared || comparisons++ % rebuildEvery != 0)
            continue;
        const double want =
            rebuilt.total(stream.reference, window.newestFirst());
        if (bitsOf(total) != bitsOf(want))
            return at + "total " + std::to_string(total) + " instead of " +
                   std::to_string(want);
        const std::string cell = firstDifferentCell(grid.get(), rebuilt);
        if (!cell.empty())
            return at + cell;
    }
    return "";
}

/* the paths whose lanes make the slide's columns apart: the fastest, and
 * the narrower x86 ones where they run (every other path leaves the
 * columns to the baseline's lanes, as SSE2 does) */
std::vector<klv::GridPath> columnPaths()
{
    std::vector<klv::GridPath> paths{klv::fastestGridPath()};
    for (klv::GridPath path : {klv::GridPath::sse2, klv::GridPath::avx2})
        if (path != paths.front() && klv::gridPathRuns(path))
            paths.push_back(path);
    return paths;
}

class Slide : public testing::TestWithParam<std::tuple<Stream, klv::GridPath>>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(klv::useGridPath(std::get<1>(GetParam())));
    }
    void TearDown() override
    {
        klv::useGridPath(klv::fastestGridPath());
    }
    const Stream &stream() const
    {
        return std::get<0>(GetParam());
    }
};

TEST_P(Slide, EveryComparisonIsAFullRebuildToTheBit)
{
    EXPECT_EQ(playAgainstRebuilds(stream()), "");
}

TEST_P(Slide, EveryComparisonIsAFullRebuildWithDenormalsFlushed)
{
    if (!fpmode::canFlush())
        GTEST_SKIP() << "this processor has no denormal flushing we set";
    const fpmode::Scope flushed(FE_TONEAREST, true);
    EXPECT_EQ(playAgainstRebuilds(stream()), "");
}

std::string
nameOf(const testing::TestParamInfo<std::tuple<Stream, klv::GridPath>> &info)
{
    std::string name;
    for (char ch : std::get<0>(info.param).name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + klv::gridPathName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Slide,
                         testing::Combine(testing::ValuesIn(everyStream()),
                                          testing::ValuesIn(columnPaths())),
                         nameOf);

/* A comparison's total as [kalvern] makes it on this window. */
double rebuiltTotal(const std::vector<float> &reference,
                    const std::vector<float> &window)
{
    Rebuilt rebuilt;
    return rebuilt.total(reference, window);
}

const std::vector<float> &gestureReference()
{
    static const std::vector<float> reference =
        kinds::inputKinds().front().signal1;
    return reference;
}

/* values first, first + 1, ...: 200 of them fill an emptied window */
int pushRamp(KlvSlidingGrid *grid, float first, int count, double *total)
{
    int comparisons = 0;
    for (int k = 0; k < count; k++)
        comparisons += klvSlidingGridPush(grid, first + float(k), total);
    return comparisons;
}

/* the window after the ramp's values, newest first */
std::vector<float> rampWindow(float first, int count)
{
    Window window;
    for (int k = 0; k < count; k++)
        window.push(first + float(k));
    return window.newestFirst();
}

TEST(SlidingWindow, TheFirstComparisonComesWithThe201stValue)
{
    SlidingGrid grid = newSlidingGrid(gestureReference());
    double total = -1.0;
    EXPECT_EQ(pushRamp(grid.get(), 0.0f, KLV_SIGNAL_LENGTH, &total), 0);
    EXPECT_EQ(total, -1.0) << "no total while the window fills";
    ASSERT_EQ(klvSlidingGridPush(grid.get(), 200.0f, &total), 1);
    const std::vector<float> window = rampWindow(0.0f, KLV_SIGNAL_LENGTH + 1);
    EXPECT_EQ(bitsOf(total), bitsOf(rebuiltTotal(gestureReference(), window)));
    /* and every value after it makes one */
    EXPECT_EQ(pushRamp(grid.get(), 201.0f, 5, &total), 5);
}

TEST(SlidingWindow, TheValueThatTriggersAComparisonTakesNoPartInIt)
{
    std::vector<double> totals;
    for (float trigger : {0.0f, 1e6f, nan, -inf})
    {
        SlidingGrid grid = newSlidingGrid(gestureReference());
        double total = -1.0;
        pushRamp(grid.get(), 0.0f, KLV_SIGNAL_LENGTH, &total);
        ASSERT_EQ(klvSlidingGridPush(grid.get(), trigger, &total), 1);
        totals.push_back(total);
    }
    for (double total : totals)
        EXPECT_EQ(bitsOf(total), bitsOf(totals.front()));
}

TEST(SlidingWindow, EmptyingStartsTheCountAgainAndForgetsTheValues)
{
    /* emptied full, while comparing, and half full: the next 200 values
     * fill it again, and none from before takes part */
    for (int before : {int(KLV_SIGNAL_LENGTH), KLV_SIGNAL_LENGTH + 37, 120})
    {
        SlidingGrid grid = newSlidingGrid(gestureReference());
        double total = -1.0;
        pushRamp(grid.get(), 5000.0f, before, &total);
        klvSlidingGridEmpty(grid.get());
        EXPECT_EQ(pushRamp(grid.get(), 0.0f, KLV_SIGNAL_LENGTH, &total), 0)
            << before;
        ASSERT_EQ(pushRamp(grid.get(), 200.0f, 3, &total), 3) << before;
        EXPECT_EQ(bitsOf(total),
                  bitsOf(rebuiltTotal(gestureReference(),
                                      rampWindow(0.0f, KLV_SIGNAL_LENGTH + 3))))
            << before;
    }
}

TEST(SlidingWindow, StartingWithANewReferenceFillsAgainAgainstIt)
{
    SlidingGrid grid = newSlidingGrid(gestureReference());
    double total = -1.0;
    pushRamp(grid.get(), 0.0f, KLV_SIGNAL_LENGTH + 10, &total);
    std::vector<float> other = gestureReference();
    for (float &sample : other)
        sample = -3.0f * sample + 7.0f;
    klvSlidingGridStart(grid.get(), other.data());
    EXPECT_EQ(pushRamp(grid.get(), 50.0f, KLV_SIGNAL_LENGTH, &total), 0);
    ASSERT_EQ(klvSlidingGridPush(grid.get(), 250.0f, &total), 1);
    const double want =
        rebuiltTotal(other, rampWindow(50.0f, KLV_SIGNAL_LENGTH + 1));
    EXPECT_EQ(bitsOf(total), bitsOf(want));
    EXPECT_NE(bitsOf(want),
              bitsOf(rebuiltTotal(gestureReference(),
                                  rampWindow(50.0f, KLV_SIGNAL_LENGTH + 1))))
        << "the two references must tell apart";
}

/* A reference run by the grid's own pushes: the total of a whole build of
 * the two signals, on every stream's reference against a window of it, with
 * the window left empty afterwards. */
TEST(SlidingWindow, TheTotalOfTwoSignalsIsAFullBuildsAndLeavesTheWindowEmpty)
{
    SlidingGrid grid = newSlidingGrid(gestureReference());
    for (const Stream &stream : everyStream())
    {
        std::vector<float> signal(stream.values.begin(),
                                  stream.values.begin() + KLV_SIGNAL_LENGTH);
        signal[0] = 1e30f; /* sample 0 takes no part */
        const double total = klvSlidingGridTotalOf(
            grid.get(), stream.reference.data(), signal.data());
        EXPECT_EQ(bitsOf(total), bitsOf(rebuiltTotal(stream.reference, signal)))
            << stream.name;
        double ignored = -1.0;
        EXPECT_EQ(pushRamp(grid.get(), 0.0f, KLV_SIGNAL_LENGTH, &ignored), 0)
            << stream.name << ": the window was left full";
    }
}

TEST(SlidingWindow, FitsInTheRecordOfAKalvern)
{
    EXPECT_LE(klvSlidingGridSize(), size_t(640) * 1024);
}

} // namespace
