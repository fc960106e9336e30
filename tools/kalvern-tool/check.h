/* kalvern-tool check: what a bang makes of a take, before Pd reads it. */
#ifndef KALVERN_TOOL_CHECK_H
#define KALVERN_TOOL_CHECK_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tool
{

std::string checkHelp();

/* Writes the findings and the summary of each file on out, and says
 * through say why a file can't be read.  Returns 0 when every file reads
 * as 200 clean samples, 1 otherwise. */
int checkTakes(const std::vector<std::string> &files, FILE *out,
               const std::function<void(const std::string &)> &say);

} // namespace tool

#endif
