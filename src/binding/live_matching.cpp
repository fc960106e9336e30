/* Live matching: the two number inlets, the sliding window and the verdict.
 */
#include "kalvern.h"
#include "pd_state.h"

#include <cstring>

extern "C" void klvAddLiveMethods(t_class *c)
{
    class_addmethod(c, reinterpret_cast<t_method>(klv_onSet_A),
                    gensym("ratio_A"), A_DEFFLOAT, A_NULL);
    class_addmethod(c, reinterpret_cast<t_method>(klv_onSet_B),
                    gensym("ratio_B"), A_DEFFLOAT, A_NULL);
}

extern "C" void klvAddLiveInlets(t_kalvern *x)
{
    x->inlet_A =
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("ratio_A"));
    x->inlet_B =
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("ratio_B"));
}

/* Every number arrives here, as Pd's t_floatarg: a double in a
 * double-precision Pd.  The record keeps 32-bit floats, so a number is
 * rounded to the nearest float on arrival, before it is echoed or stored:
 * for the same patch, every console line and every total in pd64 is
 * single-precision Pd's. */

static void recordValue(t_kalvern *x, t_floatarg arriving)
{
    const float value = klvNearestFloat(arriving);
    /* Values come at sensor rates: a dropped one adds no console line of
     * its own, or the console would flood. */
    if (!triggerGlobal)
        return;
    consoleLine("Number A: %f sending to array. Arr_position is %d",
                double(value), int(arr_position));
    if (x->matchFound == 1)
        return;
    if (arr_position >= 0)
    {
        /* the window fills from its highest index down: newest first */
        x->liveArray[arr_position] = value;
        arr_position--;
        return;
    }
    x->compareMode = 1;
    std::memmove(&x->liveArray[1], &x->liveArray[0],
                 (KLV_SIGNAL_LENGTH - 1) * sizeof x->liveArray[0]);
    x->liveArray[0] = value;
    std::memcpy(x->signal2, x->liveArray, sizeof x->signal2);
    klv_genMatrix(x);
    signalMatch(x);
}

extern "C" void klv_onSet_A(t_kalvern *x, t_floatarg arriving)
{
    klvHandleInTurn(recordValue, x, arriving);
}

static void echoValue(t_kalvern *, t_floatarg arriving)
{
    consoleLine("Number B: %f sending to array",
                double(klvNearestFloat(arriving)));
}

extern "C" void klv_onSet_B(t_kalvern *x, t_floatarg arriving)
{
    klvHandleInTurn(echoValue, x, arriving);
}

extern "C" void signalMatch(t_kalvern *x)
{
    x->matchFound = klvIsMatch(x->compareValue, saveValue);
    if (x->matchFound)
        consoleLine(
            "Incoming Signal Matches Stored Signal. comparValue is %f and "
            "lcpValue is %f",
            double(x->compareValue), double(saveValue));
    else
        consoleLine("Signal NO Match. compareVal is %f while lcpVal is %f",
                    double(x->compareValue), double(saveValue));
}
