/* The portable path: plain C++ on one cell at a time, for every machine. */
#include "grid_paths.h"
#include "grid_rows.h"

klv::GridBuilder klv::portableGridBuilder()
{
    return buildGridRows<PortableLanes>;
}
