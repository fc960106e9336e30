/* The shared header compiles as C, and C sees the record as C++ does. */
#include "kalvern.h"

#include <stddef.h>

size_t klvTestOffsetFromC(int field)
{
    switch (field)
    {
    case 0:
        return offsetof(t_kalvern, compareMode);
    case 1:
        return offsetof(t_kalvern, liveArray);
    case 2:
        return offsetof(t_kalvern, stepCosts);
    default:
        return sizeof(t_kalvern);
    }
}
