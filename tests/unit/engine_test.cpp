/* The warp cost engine on its own: squared differences, step costs and the
 * greedy walk, driven over plain arrays. */
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using fixture::Signal;

namespace
{

// Holds the engine's working arrays. Each call of total overwrites them, and they stay readable
// afterwards, so a test can inspect the grid and path behind a total.
struct Engine
{
    float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
    KlvWalkCell path[KLV_LONGEST_WALK];
    int cells = 0;

    double total(const Signal &a, const Signal &b)
    {
        klvBuildGrid(a.data(), b.data(), diff, grid);
        return klvWalkGrid(grid, path, &cells);
    }
};

// The arrays take several hundred kilobytes, so they live on the heap rather than the stack. The
// parentheses in new Engine() also zero them.
std::unique_ptr<Engine> makeEngine()
{
    return std::unique_ptr<Engine>(new Engine());
}

Signal randomIn(std::mt19937 &rng, float low, float high)
{
    std::uniform_real_distribution<float> pick(low, high);
    Signal s(KLV_SIGNAL_LENGTH);
    for (float &v : s)
        v = pick(rng);
    return s;
}

struct TotalCase
{
    const char *name;
    Signal signal1;
    Signal signal2;
    double total;
};

// Takes the signal by value, so the caller's copy is untouched and calls can be nested to change
// several samples.
Signal with(Signal s, int index, float value)
{
    s[size_t(index)] = value;
    return s;
}

} // namespace

// A spike of 10 at index 100 gives a column of squared differences of 100 among zeros. The walk
// goes diagonally to column 100, climbs to row 0 at no cost, then pays 100 to enter the spike's
// column and 100 to leave it: 200. At index 1 or 199 just one of these steps exists. A spike of 32
// would cost 1024 a step, so the border price of 1000 is taken instead.
TEST(WarpEngine, TotalsOfKnownSignalPairs)
{
    // The fixed seed keeps the random pairs the same from run to run. Their squared differences
    // stay below 1, so each step truncates to 0.
    std::mt19937 rng(7);
    const Signal zero = fixture::constant(0.0f);
    const Signal wave = fixture::ramp(-40.0f, 0.37f);
    const TotalCase cases[] = {
        {"identical", wave, wave, 0.0},
        {"two constants", fixture::constant(3.0f), fixture::constant(-12.0f),
         0.0},
        {"ramp raised by 5", fixture::ramp(0, 1), fixture::ramp(5, 1), 0.0},
        {"shapes within [0,1)", randomIn(rng, 0.0f, 0.999f),
         randomIn(rng, 0.0f, 0.999f), 0.0},
        {"shapes within [10,11)", randomIn(rng, 10.0f, 10.999f),
         randomIn(rng, 10.0f, 10.999f), 0.0},
        {"sample 0 takes no part", with(wave, 0, 1e30f), with(wave, 0, -1e30f),
         0.0},
        {"spike 10 inside", zero, fixture::spike(100, 10), 200},
        {"spike 31 inside", zero, fixture::spike(2, 31), 1922},
        {"spike 32 inside", zero, fixture::spike(198, 32), 2000},
        {"spike 10 at index 1", zero, fixture::spike(1, 10), 100},
        {"spike 31 at index 199", zero, fixture::spike(199, 31), 961},
        {"spike 32 at index 1", zero, fixture::spike(1, 32), 1000},
        {"spike at index 0", zero, fixture::spike(0, 32), 0},
        {"spike 10 in signal1", fixture::spike(100, 10), zero, 200},
        {"spike 31 in signal1 at 199", fixture::spike(199, 31), zero, 961},
        {"border cost instead of 2500", zero, fixture::spike(2, 50), 2000},
        {"asymmetric pair", with(with(zero, 197, 2), 198, 1),
         with(zero, 198, -1), 8},
        {"asymmetric pair swapped", with(zero, 198, -1),
         with(with(zero, 197, 2), 198, 1), 6.5},
    };
    // The asymmetric pair pays 1 going left, 0 on a diagonal and along a row, then 3 and 4 going
    // up column 0: 8. Swapped, it pays 1 and 3 going left, 1.5 on a diagonal and 1 going up: 6.5.
    auto engine = makeEngine();
    for (const TotalCase &c : cases)
        EXPECT_EQ(engine->total(c.signal1, c.signal2), c.total) << c.name;
}

TEST(WarpEngine, IdenticalSignalsWalkStraightDownTheDiagonal)
{
    auto engine = makeEngine();
    const Signal wave = fixture::ramp(3.0f, -1.25f);
    EXPECT_EQ(engine->total(wave, wave), 0.0);
    // 198 diagonal moves visit 199 cells, counting both ends.
    EXPECT_EQ(engine->cells, 199);
}

TEST(WarpEngine, StepCostsFollowTheirNeighbours)
{
    auto engine = makeEngine();
    Signal a = fixture::constant(0.0f), b = fixture::constant(0.0f);
    a[197] = 2;
    a[198] = 1;
    b[198] = -1;
    engine->total(a, b);
    /* the last cell of the asymmetric pair: a tie of left and up moves left
     */
    const StepCost &start = engine->grid[198][198];
    EXPECT_EQ(start.left, 1.0f);
    EXPECT_EQ(start.up, 1.0f);
    // The squared difference goes from 0 to 4 across the diagonal, and the half weight makes that
    // 2.
    EXPECT_EQ(start.diag, 2.0f);

    const StepCost &origin = engine->grid[0][0];
    // One sum is enough, since step costs are magnitudes and cannot cancel out.
    EXPECT_EQ(origin.left + origin.up + origin.diag, 0.0f);
    for (int k = 1; k < KLV_GRID_SIDE; k++)
    {
        EXPECT_EQ(engine->grid[0][k].up, 1000.0f);
        EXPECT_EQ(engine->grid[0][k].diag, 1000.0f);
        EXPECT_EQ(engine->grid[k][0].left, 1000.0f);
        EXPECT_EQ(engine->grid[k][0].diag, 1000.0f);
    }
}

TEST(WarpEngine, SquaredDifferencesAreRoundedOnceFromDouble)
{
    auto engine = makeEngine();
    Signal a = fixture::constant(0.0f), b = fixture::constant(0.0f);
    a[1] = 16777217.0f; /* stored as 16777216 */
    a[2] = 0.1f;
    b[1] = 0.3f;
    engine->total(a, b);
    const double d = double(0.1f) - double(0.3f);
    EXPECT_EQ(engine->diff[2][1], float(d * d));
    // The float spacing just below 2^24 is 1, so subtracting in float would lose the 0.3; the
    // expected value therefore subtracts and squares in double.
    const double big = double(a[1]) - double(0.3f);
    EXPECT_EQ(engine->diff[1][1], float(big * big));
}

TEST(WarpEngine, StepsBeyondInt32AndNaNSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto engine = makeEngine();
    Signal a = fixture::constant(0.0f), b = fixture::constant(0.0f);
    a[5] = 50000.0f; /* squared difference 2.5e9, past 2^31 */
    b[7] = nan;
    b[9] = inf;
    const double total = engine->total(a, b);

    const float top = 2147483648.0f;
    // Cell [4][2] belongs to diff[5][3]. Its upper neighbours are 0, so both steps are 2.5e9 and
    // saturate, and the diagonal gets the full 2^31 with no half weight. The left neighbour holds
    // the same 2.5e9, so that step is 0.
    EXPECT_EQ(engine->grid[4][2].up, top);
    EXPECT_EQ(engine->grid[4][2].diag, top);
    EXPECT_EQ(engine->grid[4][2].left, 0.0f);
    EXPECT_EQ(engine->grid[2][6].left, top); /* NaN minus a number */
    EXPECT_EQ(engine->grid[2][8].left, top); /* inf minus a number */
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
            for (float v : {engine->grid[r][c].left, engine->grid[r][c].up,
                            engine->grid[r][c].diag})
                ASSERT_TRUE(v >= 0.0f && v <= top) << r << "," << c;
    EXPECT_TRUE(std::isfinite(total));
    EXPECT_GE(engine->cells, 199);
    // Each move lowers the row, the column or both by one, so a walk from [198][198] takes 198 to
    // 396 moves and visits one cell more.
    EXPECT_LE(engine->cells, 397);
}

TEST(WarpEngine, LargestWholeStepInRange)
{
    auto engine = makeEngine();
    // 46341 squared is 2147488281, already past int32, so 46340 is the largest whole sample that
    // does not saturate against zeros.
    Signal a = fixture::constant(0.0f), b = fixture::constant(0.0f);
    /* 46340^2 = 2147395600 fits int32; its step stays exact in double */
    a[3] = 46340.0f;
    engine->total(a, b);
    // Floats of this size are 128 apart: the square is stored as 2147395584, and the literal
    // rounds to the same value.
    EXPECT_EQ(engine->grid[2][5].up, 2147395600.0f);
    EXPECT_EQ(engine->grid[2][5].diag, float(0.5 * 2147395600.0));
}

namespace
{

// Only the starting cell is given; the rest of the grid is zero, so the total is the least of the
// three starting costs.
struct WalkCase
{
    const char *name;
    StepCost start;
    double total;
    int cells;
};

} // namespace

TEST(GreedyWalk, HandMadeGrids)
{
    const WalkCase cases[] = {
        {"all zero", {0, 0, 0}, 0, 199},
        {"diagonal on a three-way tie", {1, 1, 1}, 1, 199},
        {"left on a tie of left and up", {1, 1, 2}, 1, 200},
        {"up when it is least", {2, 1, 2}, 1, 200},
    };
    auto engine = makeEngine();
    for (const WalkCase &c : cases)
    {
        std::fill(&engine->grid[0][0],
                  &engine->grid[0][0] + KLV_GRID_SIDE * KLV_GRID_SIDE,
                  StepCost{0, 0, 0});
        engine->grid[198][198] = c.start;
        EXPECT_EQ(klvWalkGrid(engine->grid, engine->path, &engine->cells),
                  c.total)
            << c.name;
        EXPECT_EQ(engine->cells, c.cells) << c.name;
        const KlvWalkCell &second = engine->path[1];
        // A diagonal first move lands on [197][197], sum 394; a single step left or up gives 395.
        // A single step also adds a cell, because the walk later meets an edge and must finish
        // with a move along it.
        EXPECT_EQ(second.row + second.column, c.cells == 199 ? 2 * 197 : 395)
            << c.name;
        EXPECT_EQ(engine->path[engine->cells - 1].row, 0) << c.name;
        EXPECT_EQ(engine->path[engine->cells - 1].column, 0) << c.name;
    }
}

TEST(GreedyWalk, EdgesOfTheGridAndTheLongestWalk)
{
    auto engine = makeEngine();
    /* left everywhere cheapest: along row 198 to column 0, then up column 0
     */
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
            engine->grid[r][c] = StepCost{1, 2, 3};
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        engine->grid[r][0] = StepCost{1000, 1, 1000};
    // Must follow the loop above, which also wrote row 0. With zeros here the diagonal wins the
    // tie and the walk ends without adding to the total.
    engine->grid[0][0] = StepCost{0, 0, 0};
    EXPECT_EQ(klvWalkGrid(engine->grid, engine->path, &engine->cells),
              198.0 + 198.0);
    // 198 moves left, 198 moves up and the starting cell: the most a path can need. Entry 198 is
    // the corner where the walk turns.
    EXPECT_EQ(engine->cells, 397);
    EXPECT_EQ(engine->path[198].row, 198);
    EXPECT_EQ(engine->path[198].column, 0);
}
