/* A test fixture: the module loaded into the host stand-in, its shared
 * state as at load, an empty console, the two example paths in a scratch
 * folder of the test's own, and objects freed afterwards. */
#ifndef KALVERN_TEST_SESSION_H
#define KALVERN_TEST_SESSION_H

#include "host_stub.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

/* The line a ratio_A value posts. */
inline std::string numberA(float value, int position)
{
    char line[128];
    std::snprintf(line, sizeof line,
                  "Number A: %f sending to array. Arr_position is %d",
                  double(value), position);
    return line;
}

class Session : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        host::loadModule();
        host::resetModuleState();
        host::clearConsole();
        host::callLog().clear();
        builtIn1 = klvSampleFile1;
        builtIn2 = klvSampleFile2;
        klvSampleFile1 = example1.c_str();
        klvSampleFile2 = example2.c_str();
    }

    /* The scratch folder goes with the test, and every file in it. */
    void TearDown() override
    {
        for (t_kalvern *x : objects)
            host::destroy(x);
        klvSampleFile1 = builtIn1;
        klvSampleFile2 = builtIn2;
    }

    t_kalvern *create(const std::vector<float> &numbers = {})
    {
        objects.push_back(host::create(numbers));
        return objects.back();
    }

    /* The two example files a bang reads. */
    static void writeExamples(const fixture::Signal &one,
                              const fixture::Signal &two)
    {
        fixture::writeFile(klvSampleFile1, fixture::lines(one));
        fixture::writeFile(klvSampleFile2, fixture::lines(two));
    }

    /* The console since the last look, and a fresh start. */
    static std::vector<std::string> takeTranscript()
    {
        std::vector<std::string> lines = host::transcript();
        host::clearConsole();
        return lines;
    }

    std::vector<t_kalvern *> objects;
    const fixture::ScratchDir scratch;
    const std::string example1 = scratch.path("input1.txt");
    const std::string example2 = scratch.path("input2.txt");

  private:
    const char *builtIn1 = nullptr;
    const char *builtIn2 = nullptr;
};

#endif
