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

/* A folder of its own, made fresh under TMPDIR (or /tmp) and removed with
 * everything in it: tests write and remove files only in such folders.
 * Its name holds a space. */
class ScratchDir
{
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string path(const std::string &name) const;
    /* Writes name, and the folders on its way, inside; returns its path. */
    std::string write(const std::string &name,
                      const std::string &content) const;

    std::string dir;
};

/* A path in the process's own scratch folder, made at the first call and
 * removed at exit. */
std::string temporaryPath(const std::string &name);

Signal constant(float value);
/* All zero but one sample. */
Signal spike(int index, float height);
Signal ramp(float start, float step);

void copyInto(float *signal, const Signal &values);

} // namespace fixture

#endif
