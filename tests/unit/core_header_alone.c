/* The core's header on its own, compiled as C with no Pd include folder:
 * it builds only while the core needs nothing of the host. */
#include "kalvern_core.h"

float klvTestLeastStepFromC(float left, float up, float diag)
{
    const StepCost cell = {left, up, diag};
    return klvLeastStep(&cell);
}
