/* kalvern-tool: the module's own reader, engine and handlers run on files,
 * outside Pd, through the host stand-in. */
#ifndef KALVERN_TOOL_H
#define KALVERN_TOOL_H

#include <cstdio>

namespace tool
{

enum ExitStatus
{
    exitDone = 0,
    exitFileFault = 1, /* a file can't be read or written, or is not valid */
    exitFindings = 1,  /* check: a take does not read as 200 clean samples */
    exitBadUse = 2     /* the command line is wrong */
};

/* Runs one command line: results go to out, messages to err. */
int run(int argc, const char *const *argv, FILE *out, FILE *err);

} // namespace tool

#endif
