/* The step-cost grid as a picture: an SVG heat map of what the walk would
 * add at every cell, on a stepped log scale, with the walk drawn over it. */
#ifndef KALVERN_GRID_SVG_H
#define KALVERN_GRID_SVG_H

#include "kalvern_core.h"

#include <string>

namespace tool
{

struct GridPicture
{
    const StepCost (*grid)[KLV_GRID_SIDE];
    const KlvWalkCell *walk; /* in walking order, from the start cell */
    int walkCells;
    std::string total;       /* the total as the console shows it */
    std::string rowsFile;    /* the first signal: rows */
    std::string columnsFile; /* the second signal: columns */
};

std::string gridSvg(const GridPicture &picture);

/* The value a cell is coloured by: the least of its three components,
 * which is what the walk adds when it passes there. */
float leastStep(const StepCost &cell);

/* The colour band of a value: 0 holds 0, 1 holds what lies between 0 and
 * 1, and from 2 on the bands run in steps of 1, 2, 5 per decade. */
int costBand(float value);
/* "0", "(0, 1)", "[1, 2)", "[2, 5)", ... */
std::string bandLabel(int band);

/* Text safe inside an XML element or attribute: markup characters escaped,
 * control characters and bytes that are not UTF-8 replaced by U+FFFD. */
std::string xmlText(const std::string &raw);

} // namespace tool

#endif
