/* kalvern-tool: match gestures offline, replay a recorded stream, and see
 * the cost grid.  kalvern-tool --help tells how. */
#include "tool.h"

int main(int argc, char **argv)
{
    return tool::run(argc, argv, stdout, stderr);
}
