/* The warp cost engine bound to the object record: a whole run, and the walk
 * that files its total. */
#include "kalvern.h"
#include "pd_state.h"

extern "C" void klv_genMatrix(t_kalvern *x)
{
    klvBuildGrid(x->signal1, x->signal2, x->diffMatrix, x->stepCosts);
    leastCostPath(x);
}

extern "C" void leastCostPath(t_kalvern *x)
{
    const double total = klvWalkGrid(x->stepCosts, nullptr, nullptr);
    /* the console shows the exact total; the record keeps its float */
    if (x->compareMode == 0)
    {
        saveValue = static_cast<float>(total);
        consoleLine("saveValue: least cost path is %f", total);
    }
    else if (x->compareMode == 1)
    {
        x->compareValue = static_cast<float>(total);
        consoleLine("compareValue: least cost path is %f", total);
    }
}
