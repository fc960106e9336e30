/* kalvern-tool plot: the walk it draws is the module's walk, cell for
 * cell, and its heat map colours every cell once, in the band of the
 * cell's least step. */
#include "tool_run.h"

#include "grid_svg.h"
#include "kalvern.h"

#include <map>
#include <memory>
#include <utility>

using tooltest::Outcome;
using tooltest::runTool;
using tooltest::ScratchDir;
using tooltest::source;

namespace
{

using Cell = std::pair<int, int>; /* row, column */

/* The grid and the walk of two sample files, from the engine directly. */
struct Reference
{
    // Filled by klvBuildGrid on its way to the grid; the tests compare the grid, the walk and the
    // total.
    float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
    std::vector<Cell> walk;
    double total;
};

// On the heap because the two tables hold tens of thousands of entries each, a lot to put on a
// test's stack.
std::unique_ptr<Reference> reference(const std::string &a, const std::string &b)
{
    float one[KLV_SIGNAL_LENGTH] = {}, two[KLV_SIGNAL_LENGTH] = {};
    // In the pair an array turns into a pointer to its first element, so signal writes into one or
    // two themselves and not into a copy.
    for (auto [path, signal] : {std::pair{a, one}, std::pair{b, two}})
    {
        FILE *f = std::fopen(path.c_str(), "r");
        // Going on would leave the signal at zeros, and a missing fixture would then look like a
        // wrong picture.
        if (!f)
            throw std::runtime_error("can't read " + path);
        klvReadSamples(f, signal, nullptr);
        std::fclose(f);
    }
    auto r = std::make_unique<Reference>();
    klvBuildGrid(one, two, r->diff, r->grid);
    KlvWalkCell cells[KLV_LONGEST_WALK];
    int count = 0;
    r->total = klvWalkGrid(r->grid, cells, &count);
    for (int k = 0; k < count; k++)
        r->walk.emplace_back(cells[k].row, cells[k].column);
    return r;
}

/* The text of attribute `name` in the first element after `from` that
 * starts with `tag`; npos in `at` when there is none. */
std::string attribute(const std::string &svg, const std::string &tag,
                      const std::string &name, size_t &at)
{
    // Leaves at on the element's first character, not behind it. Calls that start from the same
    // place thus find the same element, and a caller that wants the next one has to step forward
    // itself.
    at = svg.find(tag, at);
    if (at == std::string::npos)
        return "";
    const size_t end = svg.find('>', at);
    // The blank before the name matters: without it, looking for d would already match the end of
    // data-band=".
    const size_t value = svg.find(" " + name + "=\"", at);
    // A match behind the closing bracket belongs to a later element, so it counts as absent.
    if (value == std::string::npos || value > end)
        return "";
    // Three more than the name: the blank in front, the equals sign and the opening quote.
    const size_t begin = value + name.size() + 3;
    return svg.substr(begin, svg.find('"', begin) - begin);
}

std::vector<Cell> drawnWalk(const std::string &svg)
{
    size_t at = 0;
    const std::string points =
        attribute(svg, "<polyline id=\"walk\"", "points", at);
    std::vector<Cell> walk;
    int column, row, used;
    // Points are x,y, so the column is read first and then swapped into row, column. The .5 is
    // matched literally, which means a point off the middle of its cell ends the loop and leaves
    // the walk too short. %n adds nothing to sscanf's count, hence 2.
    for (const char *p = points.c_str();
         std::sscanf(p, " %d.5,%d.5%n", &column, &row, &used) == 2; p += used)
        walk.emplace_back(row, column);
    return walk;
}

/* The band each cell is painted in; a cell painted twice counts twice. */
std::map<Cell, std::vector<int>> paintedBands(const std::string &svg)
{
    std::map<Cell, std::vector<int>> painted;
    const std::string tag = "<path class=\"band\"";
    // The step by one gets past the '<' of the element just handled; otherwise the search would
    // find it again without end.
    for (size_t at = 0;; at++)
    {
        // attribute moves the position it is given, so the first search works on a copy and both
        // attributes come from the same element.
        size_t same = at;
        const std::string band = attribute(svg, tag, "data-band", same);
        const std::string d = attribute(svg, tag, "d", at);
        if (at == std::string::npos)
            break;
        int c, row, length, back, used;
        // Reads back what appendHeatMap writes: "M4 2h3v1h-3z" paints columns 4, 5 and 6 of row 2.
        // The first text that doesn't fit ends the loop, and its cells are then missed by the
        // caller.
        for (const char *p = d.c_str();
             std::sscanf(p, "M%d %dh%dv1h-%dz%n", &c, &row, &length, &back,
                         &used) == 4;
             p += used)
            for (int k = 0; k < length; k++)
                painted[{row, c + k}].push_back(std::stoi(band));
    }
    return painted;
}

std::string readFile(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    // A file that can't be opened gives empty text, in which no walk and no cells are found, so
    // the comparisons fail rather than the helper.
    return f ? tooltest::contents(f) : std::string();
}

} // namespace

TEST(Plot, DrawsTheModulesWalkOverEveryCellInItsBand)
{
    ScratchDir scratch;
    const std::string fixtures = source("tests/e2e/fixtures/");
    const std::string ours = source("tools/kalvern-tool/tests/fixtures/");
    const std::pair<std::string, std::string> pairs[] = {
        {source("TB/input1.txt"), source("TB/input2.txt")},
        {fixtures + "asym-a.txt", fixtures + "asym-b.txt"},
        {fixtures + "zeros.txt", fixtures + "spike10.txt"},
        {fixtures + "zeros.txt", fixtures + "zeros.txt"},
        {ours + "huge-a.txt", ours + "huge-b.txt"},
    };
    for (const auto &[a, b] : pairs)
    {
        const std::string svgPath = scratch.path("grid.svg");
        // All pairs write to the same path, so the status has to be asserted: after a failed run
        // the picture of the pair before would still be there to read.
        const Outcome o = runTool({"plot", a, b, "-o", svgPath});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out + o.err, "") << "plot says nothing when all is well";
        const std::string svg = readFile(svgPath);
        const auto r = reference(a, b);

        EXPECT_EQ(drawnWalk(svg), r->walk) << a << " " << b;
        char title[128];
        // The total must show six decimals, as %f gives, and the cell count is that of the
        // reference walk.
        std::snprintf(title, sizeof title,
                      "least-cost path total %f over %zu cells", r->total,
                      r->walk.size());
        EXPECT_NE(svg.find(title), std::string::npos) << title;

        const auto painted = paintedBands(svg);
        // Together with the loop below this makes the cover exact: a gap lowers the count, and a
        // cell painted outside the grid raises it.
        EXPECT_EQ(painted.size(), size_t(KLV_GRID_SIDE * KLV_GRID_SIDE));
        for (int row = 0; row < KLV_GRID_SIDE; row++)
            for (int c = 0; c < KLV_GRID_SIDE; c++)
            {
                const auto it = painted.find({row, c});
                // A list of one band, so a cell painted twice fails even if both coats have the
                // right colour.
                const std::vector<int> want{
                    tool::costBand(tool::leastStep(r->grid[row][c]))};
                ASSERT_TRUE(it != painted.end()) << row << " " << c;
                ASSERT_EQ(it->second, want) << a << " " << row << " " << c;
            }
    }
}

TEST(Plot, IdenticalFilesWalkStraightAlongTheDiagonal)
{
    const std::string zeros = source("tests/e2e/fixtures/zeros.txt");
    ScratchDir scratch;
    ASSERT_EQ(
        runTool({"plot", zeros, zeros, "-o", scratch.path("g.svg")}).status, 0);
    const std::vector<Cell> walk = drawnWalk(readFile(scratch.path("g.svg")));
    ASSERT_EQ(walk.size(), size_t(KLV_GRID_SIDE));
    // From the far corner, 198, down to 0, one row and one column at a time: 199 cells, the fewest
    // that lead to the origin.
    for (int k = 0; k < KLV_GRID_SIDE; k++)
        EXPECT_EQ(walk[size_t(k)], Cell(198 - k, 198 - k));
}

TEST(Plot, WalksThatLeaveTheDiagonalAreDrawnAsTheyGo)
{
    /* the three start cells that send the walk diagonally, left and up */
    struct Case
    {
        // The costs stand in the order left, up, diagonal. The cases also settle ties: with 1, 1,
        // 1 the diagonal wins, and with 1, 1, 2 left wins over up.
        StepCost start;
        Cell second;
        size_t cells;
    };
    const Case cases[] = {
        {{1, 1, 1}, {197, 197}, 199},
        {{1, 1, 2}, {198, 197}, 200},
        {{2, 1, 2}, {197, 198}, 200},
    };
    // Static storage starts at zero, and between cases just the start cell changes. Everywhere
    // else the costs tie at 0 and the walk goes diagonally until it meets an edge.
    static StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
    for (const Case &c : cases)
    {
        grid[198][198] = c.start;
        KlvWalkCell walk[KLV_LONGEST_WALK];
        int cells = 0;
        klvWalkGrid(grid, walk, &cells);
        const std::string svg = tool::gridSvg(
            tool::GridPicture{grid, walk, cells, "1.000000", "a", "b"});
        const std::vector<Cell> drawn = drawnWalk(svg);
        // Must hold before the cells are indexed. One step left or up costs one extra cell: from
        // (198, 197) the diagonal reaches (1, 0), and a last step up makes 200 instead of 199.
        ASSERT_EQ(drawn.size(), c.cells);
        EXPECT_EQ(drawn[0], Cell(198, 198));
        EXPECT_EQ(drawn[1], c.second);
        EXPECT_EQ(drawn.back(), Cell(0, 0)) << "every walk ends at the origin";
    }
}

TEST(Plot, BandsStepOneTwoFivePerDecade)
{
    struct Case
    {
        float value;
        int band;
        const char *label;
    };
    // Values on an edge and just below it show which side an edge belongs to. With three bands per
    // decade, 1000 = 1 x 10^3 falls in band 3 x 3 + 2 = 11. The last row lies beyond the highest
    // edge and must share the top band.
    const Case cases[] = {
        {0.0f, 0, "0"},
        {0.5f, 1, "(0, 1)"},
        {1.0f, 2, "[1, 2)"},
        {1.5f, 2, "[1, 2)"},
        {2.0f, 3, "[2, 5)"},
        {4.5f, 3, "[2, 5)"},
        {5.0f, 4, "[5, 10)"},
        {10.0f, 5, "[10, 20)"},
        {999.5f, 10, "[500, 1000)"},
        {1000.0f, 11, "[1000, 2000)"},
        {99999.0f, 16, "[50000, 1e5)"},
        {2147483648.0f, 30, "[2e9, 5e9)"},
        {3.0e38f, 40, "5e12 and more"},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(tool::costBand(c.value), c.band) << c.value;
        EXPECT_EQ(tool::bandLabel(c.band), c.label) << c.value;
    }
    // The least in last place, then tied between first and last, then in first place.
    EXPECT_EQ(tool::leastStep(StepCost{3, 2, 1}), 1.0f);
    EXPECT_EQ(tool::leastStep(StepCost{1, 2, 1}), 1.0f);
    EXPECT_EQ(tool::leastStep(StepCost{0.5f, 2, 3}), 0.5f);
}

TEST(Plot, FileNamesBecomeWellFormedText)
{
    struct Case
    {
        std::string raw;
        std::string text;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Each refused byte gives a mark of its own: in ED A0 80 the first byte is refused as the
    // start of a surrogate, and the other two then stand alone as continuation bytes, which makes
    // three.
    const Case cases[] = {
        {"take 1.txt", "take 1.txt"},
        {"a<b>&'c\".txt", "a&lt;b&gt;&amp;&#39;c&quot;.txt"},
        {"tab\there\x01", "tab" + fffd + "here" + fffd},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", /* é € a note */
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"latin1 \xE9.txt", "latin1 " + fffd + ".txt"},
        {"\xC0\xAF overlong", fffd + fffd + " overlong"},
        {"\xED\xA0\x80 surrogate", fffd + fffd + fffd + " surrogate"},
        {"\xEF\xBF\xBE not a character",
         fffd + fffd + fffd + " not a character"},
        {"cut \xE2\x82", "cut " + fffd + fffd},
        {"\xF4\x90\x80\x80 past U+10FFFF",
         fffd + fffd + fffd + fffd + " past U+10FFFF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tool::xmlText(c.raw), c.text) << c.raw;
}

TEST(Plot, LongNamesKeepTheirEndOnTheAxes)
{
    static StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];
    KlvWalkCell walk[KLV_LONGEST_WALK];
    int cells = 0;
    klvWalkGrid(grid, walk, &cells);
    /* 64 bytes from the end is the second byte of the é */
    const std::string name =
        "/takes/caf\xC3\xA9/" + std::string(58, 'y') + ".txt";
    // The length decides where the cut falls: 75 - 64 = 11, the second byte of the é. With another
    // length the test would pass without trying the case it is for.
    ASSERT_EQ(name.size(), 75u);
    const std::string svg = tool::gridSvg(
        tool::GridPicture{grid, walk, cells, "0.000000", name, "b.txt"});
    // 63 and not 64 bytes, since the cut moves past the half character to the slash behind it.
    const std::string tail = name.substr(name.size() - 63);
    EXPECT_NE(svg.find(">rows: samples of ..." + tail + "</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>kalvern step-cost grid: " + name),
              std::string::npos)
        << "the title keeps the whole name";
    // Half a sequence would not pass xmlText as UTF-8 and would show up as this mark.
    EXPECT_EQ(svg.find("\xEF\xBF\xBD"), std::string::npos)
        << "no sequence is cut in two";
}
