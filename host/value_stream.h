/* A recorded stream of live values: a text file with one number per line,
 * as a patch would play it into the object.  Shared by the script host of
 * the end-to-end tests and by kalvern-tool's replay, so both read a stream
 * the same way. */
#ifndef KALVERN_VALUE_STREAM_H
#define KALVERN_VALUE_STREAM_H

#include "kalvern.h"

#include <string>
#include <vector>

namespace host
{

/* A word in Pd's own spelling of a number (see below) becomes the float
 * that single-precision Pd makes of it: read as a double, then the nearest
 * float, infinity beyond their range.  Returns false for any other word. */
bool readPdFloat(const std::string &word, float &value);

/* Reads every value of the stream at path.  A line holds one number in
 * Pd's own spelling (-12, 0.5, .5, 1e-3; not +5, 0x10, nan or inf), with
 * blanks around it allowed; blank lines are skipped.  Each is stored as Pd
 * stores it: rounded to a 32-bit float, infinite beyond the largest.  On
 * any other line, or a file that can't be opened or read, returns false and
 * puts a one-line reason into error. */
bool readValueStream(const std::string &path, std::vector<float> &values,
                     std::string &error);

/* Every value, in order, as a number into inlet `inlet` of x. */
void playStream(t_kalvern *x, int inlet, const std::vector<float> &values);

} // namespace host

#endif
