/* Small fixtures shared by the unit tests. */
#ifndef KALVERN_TEST_FILES_H
#define KALVERN_TEST_FILES_H

#include "kalvern_core.h"

#include <string>
#include <vector>

namespace fixture
{

using Signal = std::vector<float>;

void writeFile(const std::string &path, const std::string &content);
/* One number per line, as "%.9g" so every float survives the round trip. */
std::string lines(const Signal &values);
std::string temporaryPath(const std::string &name);

Signal constant(float value);
/* All zero but one sample. */
Signal spike(int index, float height);
Signal ramp(float start, float step);

void copyInto(float *signal, const Signal &values);

} // namespace fixture

#endif
