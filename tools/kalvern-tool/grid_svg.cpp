/*
 * Turns a finished grid and its walk into one SVG string, without files or kept state. gridSvg
 * first gives each cell a band through leastStep and costBand and finds the lowest and highest
 * band in use, because no colour is known until that range is. The append functions then add their
 * elements to the same string, and since SVG paints later elements over earlier ones, the walk has
 * to follow the heat map. The heat map also counts the cells of each band, so it must run before
 * the legend, which prints the counts. File names and the total pass through xmlText on their way
 * in.
 */
#include "grid_svg.h"
#include "text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tool
{
namespace
{

/* 1, 2, 5, 10, 20, 50, ... far past 2^31, the largest step the engine
 * gives; values beyond the last edge share the top band */
const std::vector<double> &bandEdges()
{
    // Built on the first call and shared from then on: 13 decades of three edges make 39, in
    // rising order from 1 to 5e12. costBand and bandLabel both index this list, so a change here
    // moves bands and labels together.
    static const std::vector<double> edges = [] {
        std::vector<double> e;
        double decade = 1.0;
        for (int k = 0; k < 13; k++, decade *= 10.0)
            for (double m : {1.0, 2.0, 5.0})
                e.push_back(m * decade);
        return e;
    }();
    return edges;
}

std::string edgeText(double edge)
{
    // Edges below 1e5 are written out, as 50000; from there on they take the short form, so 2e9 is
    // divided by ten nine times and gives "2e9".
    if (edge < 1e5)
        return host::formatted("%.0f", edge);
    int exponent = 0;
    // The quotients of these edges are whole numbers that a double holds exactly, so rounding
    // can't end the loop a step early or late.
    while (edge >= 10.0)
        edge /= 10.0, exponent++;
    return host::formatted("%.0fe%d", edge, exponent);
}

struct Rgb
{
    double r, g, b;
};

/* a few points of the viridis scale: dark to light, readable in grey */
std::string rampColour(double t)
{
    static const Rgb stops[] = {{68, 1, 84},
                                {59, 82, 139},
                                {33, 145, 140},
                                {94, 201, 98},
                                {253, 231, 37}};
    // Index of the last stop, 4: the five stops leave four stretches to mix within.
    const int last = int(sizeof stops / sizeof stops[0]) - 1;
    // Clamped to 0..1, then stretched to 0..4, so that the whole part picks a stretch and the
    // fraction says how far along it to mix. For t = 0.375 this gives 1.5: halfway from stop 1 to
    // stop 2, which is #2e728c.
    t = std::min(std::max(t, 0.0), 1.0) * last;
    // At t = 1 the whole part is 4, and stop k + 1 would lie past the table. Held to 3, the
    // fraction becomes 1 and the mix gives the last stop exactly.
    const int k = std::min(int(t), last - 1);
    const double f = t - k;
    auto mix = [f](double a, double b) {
        return int(std::lround(a + (b - a) * f));
    };
    return host::formatted("#%02x%02x%02x", mix(stops[k].r, stops[k + 1].r),
                           mix(stops[k].g, stops[k + 1].g),
                           mix(stops[k].b, stops[k + 1].b));
}

const char *const zeroColour = "#ffffff";

/* bands from the lowest non-zero one present to the highest span the ramp */
std::string bandColour(int band, int lowest, int highest)
{
    // Zero stays off the ramp, so that free steps stand out from the cheapest band that costs
    // something.
    if (band == 0)
        return zeroColour;
    // With lowest 2 and highest 6, band 4 lands at 2/4, the middle of the ramp. When just one band
    // is present the division would be 0/0, so that band takes the light end instead.
    return rampColour(
        highest == lowest ? 1.0 : double(band - lowest) / (highest - lowest));
}

/* Picture geometry, in pixels: one cell is CELL pixels square. */
const int CELL = 3;
// The side follows KLV_GRID_SIDE, and the legend's place and the picture's size follow the side,
// so a change of CELL carries through to them.
const int SIDE = KLV_GRID_SIDE * CELL;
const int LEFT = 86, TOP = 104;
const int LEGEND_X = LEFT + SIDE + 36;
const int WIDTH = LEGEND_X + 250, HEIGHT = TOP + SIDE + 30;

/* A long path keeps its end on an axis (the title has it whole); the cut
 * falls between UTF-8 sequences. */
std::string shortened(const std::string &name)
{
    // Counted in bytes, not characters, and without the three dots put in front.
    const size_t most = 64;
    if (name.size() <= most)
        return name;
    // Bytes of the form 10xxxxxx continue a sequence. A cut that lands on one moves forward past
    // it, so the result may keep fewer than 64 bytes but doesn't begin with half a character.
    size_t cut = name.size() - most;
    while (cut < name.size() &&
           (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        cut++;
    return "..." + name.substr(cut);
}

/* where sample s of a signal lies along an axis: the middle of its cell */
double samplePosition(int sample)
{
    // Samples count from 1 and cells from 0, hence the - 1. Sample 1 lies at 1.5 pixels and sample
    // 50 at 148.5, measured from the grid's edge.
    return (sample - 1 + 0.5) * CELL;
}

// bands holds the grid row by row. No band may exceed highest, and cellsPerBand must come in
// zeroed with highest + 1 entries, because both it and paths are indexed by band.
void appendHeatMap(std::string &svg, const std::vector<int> &bands, int lowest,
                   int highest, std::vector<int> &cellsPerBand)
{
    /* one path per band, a sub-path per run of equal cells in a row */
    std::vector<std::string> paths(size_t(highest) + 1);
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE;)
        {
            const int band = bands[size_t(r * KLV_GRID_SIDE + c)];
            int end = c + 1;
            // A run stops at the end of its row, even if the next row opens with the same band,
            // since a sub-path is a rectangle one cell high.
            while (end < KLV_GRID_SIDE &&
                   bands[size_t(r * KLV_GRID_SIDE + end)] == band)
                end++;
            // In cell units, x before y: three equal cells from column 4 of row 2 give "M4
            // 2h3v1h-3z". The capital M is absolute, so the runs of a path don't depend on one
            // another.
            paths[size_t(band)] +=
                host::formatted("M%d %dh%dv1h-%dz", c, r, end - c, end - c);
            cellsPerBand[size_t(band)] += end - c;
            c = end;
        }
    // The scale turns cell units into pixels, which keeps the path data short. Crisp edges stop
    // neighbouring rectangles from showing hairlines where they meet.
    svg += host::formatted("<g id=\"heat-map\" transform=\"translate(%d %d) "
                           "scale(%d)\" shape-rendering=\"crispEdges\">\n",
                           LEFT, TOP, CELL);
    for (int band = 0; band <= highest; band++)
    {
        // A band between lowest and highest may have no cells; it gets no element here, though the
        // legend still lists it.
        if (paths[size_t(band)].empty())
            continue;
        svg += host::formatted(
            "<path class=\"band\" data-band=\"%d\" fill=\"%s\" d=\"", band,
            bandColour(band, lowest, highest).c_str());
        svg += paths[size_t(band)];
        svg += "\"/>\n";
    }
    svg += "</g>\n";
}

void appendWalk(std::string &svg, const GridPicture &p)
{
    std::string points;
    // SVG wants x first, so the column precedes the row; the .5 puts the point at the middle of
    // its cell.
    for (int k = 0; k < p.walkCells; k++)
        points += host::formatted("%s%d.5,%d.5", k ? " " : "", p.walk[k].column,
                                  p.walk[k].row);
    svg += host::formatted(
        "<g transform=\"translate(%d %d) scale(%d)\" fill=\"none\" "
        "stroke-linejoin=\"round\" stroke-linecap=\"round\">\n",
        LEFT, TOP, CELL);
    // The same line twice: a wide white one underneath, then the red one, which leaves a white rim
    // that sets the walk off from dark and light bands alike. The stroke doesn't scale with the
    // group, so the widths are in picture pixels.
    svg += "<polyline stroke=\"#ffffff\" stroke-width=\"3.5\" "
           "vector-effect=\"non-scaling-stroke\" points=\"" +
           points + "\"/>\n";
    svg += "<polyline id=\"walk\" stroke=\"#e4002b\" stroke-width=\"1.6\" "
           "vector-effect=\"non-scaling-stroke\" points=\"" +
           points + "\"/>\n</g>\n";
}

void appendAxes(std::string &svg, const GridPicture &p)
{
    const int ticks[] = {1, 50, 100, 150, KLV_GRID_SIDE};
    svg +=
        host::formatted("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" "
                        "fill=\"none\" stroke=\"#444\" stroke-width=\"1\"/>\n",
                        LEFT, TOP, SIDE, SIDE);
    svg += "<g font-size=\"12\" fill=\"#222\">\n";
    for (int s : ticks)
    {
        // The grid is square, so one sample number serves both axes: x for the tick above the
        // columns, y for the one beside the rows.
        const double x = LEFT + samplePosition(s);
        const double y = TOP + samplePosition(s);
        svg +=
            host::formatted("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" "
                            "stroke=\"#444\"/>",
                            x, TOP - 5, x, TOP);
        svg += host::formatted("<text x=\"%.1f\" y=\"%d\" "
                               "text-anchor=\"middle\">%d</text>\n",
                               x, TOP - 8, s);
        svg +=
            host::formatted("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" "
                            "stroke=\"#444\"/>",
                            LEFT - 5, y, LEFT, y);
        svg += host::formatted("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" "
                               "dominant-baseline=\"middle\">%d</text>\n",
                               LEFT - 8, y, s);
    }
    svg += host::formatted("<text id=\"columns-label\" x=\"%d\" y=\"%d\" "
                           "text-anchor=\"middle\" font-size=\"13\">",
                           LEFT + SIDE / 2, TOP - 28);
    // The name is shortened before it is escaped. The other way round, the cut could fall inside
    // an escape such as &amp; and leave broken text.
    svg += "columns: samples of " + xmlText(shortened(p.columnsFile)) +
           "</text>\n";
    // The turn is about the translated point, so the label stays centred on the grid's height and
    // reads upwards.
    svg += host::formatted(
        "<text id=\"rows-label\" transform=\"translate(%d %d) "
        "rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">",
        LEFT - 48, TOP + SIDE / 2);
    svg += "rows: samples of " + xmlText(shortened(p.rowsFile)) +
           "</text>\n</g>\n";
}

void appendLegend(std::string &svg, int lowest, int highest,
                  const std::vector<int> &cellsPerBand)
{
    // A running position down the legend, which the heading, the swatches and the walk's key each
    // move on. The group is shifted sideways only, so y is still a height in the whole picture.
    int y = TOP;
    svg += host::formatted("<g id=\"legend\" font-size=\"12\" fill=\"#222\" "
                           "transform=\"translate(%d 0)\">\n",
                           LEGEND_X);
    const char *const heading[] = {
        "colour: the least of a cell's three",
        "step costs (left, up, diagonal),",
        "which is what the walk adds there;",
        "log scale, bands 1-2-5 per decade",
    };
    for (const char *line : heading)
    {
        svg +=
            host::formatted("<text x=\"0\" y=\"%d\">%s</text>\n", y + 4, line);
        y += 15;
    }
    y += 8;
    // Draws at the current y and then moves it 16 pixels down, so the order of calls is the order
    // on the page. The labels hold no markup characters and need no escaping.
    auto swatch = [&](int band) {
        svg += host::formatted(
            "<rect x=\"0\" y=\"%d\" width=\"22\" height=\"13\" "
            "fill=\"%s\" stroke=\"#888\" stroke-width=\"0.5\"/>",
            y, bandColour(band, lowest, highest).c_str());
        svg += host::formatted("<text x=\"30\" y=\"%d\">%s</text>", y + 11,
                               bandLabel(band).c_str());
        svg += host::formatted("<text x=\"215\" y=\"%d\" text-anchor=\"end\" "
                               "fill=\"#666\">%d cells</text>\n",
                               y + 11, cellsPerBand[size_t(band)]);
        y += 16;
    };
    // Zero is listed even when no cell has it; the loop then runs over the whole range, gaps
    // included, so the scale reads without jumps.
    swatch(0);
    for (int band = lowest; band <= highest; band++)
        swatch(band);
    y += 14;
    svg += host::formatted("<line x1=\"0\" y1=\"%d\" x2=\"22\" y2=\"%d\" "
                           "stroke=\"#e4002b\" stroke-width=\"2\"/>",
                           y, y);
    svg += host::formatted(
        "<text x=\"30\" y=\"%d\">the greedy walk, from the</text>", y + 4);
    svg += host::formatted(
        "<text x=\"30\" y=\"%d\">last cell back to the origin</text>"
        "\n</g>\n",
        y + 19);
}

} // namespace

float leastStep(const StepCost &cell)
{
    // Left to the engine's function rather than worked out again, so that the colour can't come to
    // differ from it.
    return klvLeastStep(&cell);
}

int costBand(float value)
{
    // Written as a negation so that NaN, which fails every comparison, lands in band 0 along with
    // zero and negative values.
    if (!(value > 0.0f))
        return 0;
    const std::vector<double> &edges = bandEdges();
    if (value < edges[0])
        return 1;
    size_t k = 0;
    // Stops at the last edge not above the value, so a value equal to an edge opens the upper
    // band: 4.5 stops at edge 2 (k = 1) and gives band 3, while 5 gives band 4. Infinity runs to
    // the last edge, band 40.
    while (k + 1 < edges.size() && value >= edges[k + 1])
        k++;
    return int(k) + 2;
}

std::string bandLabel(int band)
{
    const std::vector<double> &edges = bandEdges();
    if (band <= 0)
        return "0";
    if (band == 1)
        return "(0, 1)";
    // Undoes the + 2 of costBand, so band 3 gives k = 1 and "[2, 5)". Bands past the last one
    // share its label instead of reading beyond the edges.
    const size_t k = std::min(size_t(band - 2), edges.size() - 1);
    if (k + 1 == edges.size())
        return edgeText(edges[k]) + " and more";
    return "[" + edgeText(edges[k]) + ", " + edgeText(edges[k + 1]) + ")";
}

std::string xmlText(const std::string &raw)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    const size_t n = raw.size();
    for (size_t k = 0; k < n;)
    {
        // Unsigned, because a plain char may be negative for bytes from 0x80 on and would then
        // pass the ASCII test.
        const unsigned char c = static_cast<unsigned char>(raw[k]);
        if (c < 0x80)
        {
            k++;
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"')
                out += "&quot;";
            else if (c == '\'')
                out += "&#39;";
            else if (c < 0x20 || c == 0x7f)
                out += replacement;
            else
                out += char(c);
            continue;
        }
        /* a UTF-8 sequence: its length, the least code point it may spell
         * (no overlong forms), then its continuation bytes */
        int length = c >= 0xF0 && c <= 0xF4   ? 4
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xC2 && c <= 0xDF ? 2
                                              : 0;
        uint32_t point = length == 4   ? c & 0x07u
                         : length == 3 ? c & 0x0Fu
                                       : c & 0x1Fu;
        // The length is checked against the end of the text before the continuation bytes are
        // read, so a sequence cut off by the end is refused without reading past it.
        bool valid = length > 0 && k + size_t(length) <= n;
        for (int i = 1; valid && i < length; i++)
        {
            const unsigned char next =
                static_cast<unsigned char>(raw[k + size_t(i)]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and then
            // 0x20AC.
            point = point << 6 | (next & 0x3Fu);
        }
        const uint32_t least = length == 4   ? 0x10000
                               : length == 3 ? 0x800
                                             : 0x80;
        // Surrogates and the code points FFFE and FFFF can be spelled in this byte pattern, but
        // XML doesn't allow them as characters, and one of them would make the document unreadable
        // to a parser.
        valid = valid && point >= least && point <= 0x10FFFF &&
                !(point >= 0xD800 && point <= 0xDFFF) && point != 0xFFFE &&
                point != 0xFFFF;
        if (valid)
        {
            out.append(raw, k, size_t(length));
            k += size_t(length);
        }
        else
        {
            // One byte is given up, not the whole supposed sequence, so what follows is looked at
            // afresh. After a stray E2, a '<' is still seen and escaped.
            out += replacement;
            k++;
        }
    }
    return out;
}

std::string gridSvg(const GridPicture &p)
{
    std::vector<int> bands(size_t(KLV_GRID_SIDE) * KLV_GRID_SIDE);
    // 0 means that no band above zero has been seen yet. Band 0 doesn't count towards lowest, as
    // it has a colour of its own.
    int lowest = 0, highest = 0;
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
        {
            const int band = costBand(leastStep(p.grid[r][c]));
            bands[size_t(r * KLV_GRID_SIDE + c)] = band;
            if (band > 0 && (lowest == 0 || band < lowest))
                lowest = band;
            highest = std::max(highest, band);
        }
    /* an all-zero grid still shows one band of the ramp */
    lowest = lowest == 0 ? 1 : lowest;
    // For a grid of zeros both ends become 1: the legend shows band 0 with all the cells and "(0,
    // 1)" with none, and the vectors sized by highest have room for both.
    highest = std::max(highest, lowest);
    std::vector<int> cellsPerBand(size_t(highest) + 1);

    const std::string rows = xmlText(p.rowsFile);
    const std::string columns = xmlText(p.columnsFile);
    // Escaped here once, then used as it is in the title and in the heading.
    const std::string summary =
        host::formatted("least-cost path total %s over %d cells",
                        xmlText(p.total).c_str(), p.walkCells);
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += host::formatted(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
        "height=\"%d\" viewBox=\"0 0 %d %d\" "
        "font-family=\"sans-serif\">\n",
        WIDTH, HEIGHT, WIDTH, HEIGHT);
    svg += "<title>kalvern step-cost grid: " + rows + " against " + columns +
           ", " + summary + "</title>\n";
    svg += host::formatted(
        "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", WIDTH, HEIGHT);
    svg +=
        host::formatted("<text id=\"total\" x=\"%d\" y=\"28\" font-size=\"17\" "
                        "font-weight=\"bold\">",
                        LEFT);
    svg += summary + "</text>\n";
    svg += host::formatted(
        "<text x=\"%d\" y=\"50\" font-size=\"13\" fill=\"#444\">"
        "the step-cost grid: rows follow the first file, columns "
        "the second; cell [r][c] is sample r+1 against sample "
        "c+1</text>\n",
        LEFT);
    appendHeatMap(svg, bands, lowest, highest, cellsPerBand);
    appendWalk(svg, p);
    appendAxes(svg, p);
    appendLegend(svg, lowest, highest, cellsPerBand);
    svg += "</svg>\n";
    return svg;
}

} // namespace tool
