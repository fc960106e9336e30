/* The portable path: plain C++ on one cell at a time, for every machine. */
#include "grid_paths.h"
#include "grid_rows.h"

namespace
{

struct PortableLanes : ScalarSteps
{
    static constexpr int width = 1;

    static double load(const double *p)
    {
        return *p;
    }
    static double widen(const float *p)
    {
        return double(*p);
    }
    static double broadcast(double v)
    {
        return v;
    }
    static double sub(double a, double b)
    {
        return a - b;
    }
    static double mul(double a, double b)
    {
        return a * b;
    }
    static float narrow(double v)
    {
        return static_cast<float>(v);
    }
    static void storeFloats(float *p, float v)
    {
        *p = v;
    }
    static float splat(float v)
    {
        return v;
    }
    static void storeCells(StepCost *cell, float left, float up, float diag)
    {
        *cell = StepCost{left, up, diag};
    }
};

} // namespace

klv::GridBuilder klv::portableGridBuilder()
{
    return buildGridRows<PortableLanes>;
}
