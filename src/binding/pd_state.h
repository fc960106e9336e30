/* What every handler computes in, whatever another external left on Pd's
 * thread: Pd's own floating-point state, and numbers read and written as
 * the C locale does.  Both come back as the caller had them when the
 * handler returns. */
#ifndef KALVERN_PD_STATE_H
#define KALVERN_PD_STATE_H

#include "c_locale.h"
#include "float_environment.h"

/* A handler opens one, then calls its body, which must not be inlined:
 * the compiler knows nothing of either state, and could otherwise move
 * the body's arithmetic ahead of the switch. */
struct PdState
{
    const klv::PdFloatEnvironment floats;
    const klv::CNumbersScope numbers;
};

#define KLV_HANDLER_BODY __attribute__((noinline))

#endif
