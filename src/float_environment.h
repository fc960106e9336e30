/* Pd's own floating-point state for the length of a scope.  Pd rounds to
 * nearest and masks every floating-point exception (on x86 it also flushes
 * denormals, for its DSP; the scope does not, as the tool and the tests'
 * reference engine do not: the grid's bits are the same either way, which
 * the exactness suite checks), but the state is per thread and every external
 * runs on Pd's one message thread: another object may have changed it before
 * ours is called.  The engine's bits (and the reader's, and printf's) depend on
 * the rounding mode, and an unmasked exception would trap on a NaN, an infinity
 * or a saturating step.  So each handler computes inside a PdFloatEnvironment:
 * on entry it saves the caller's whole state, the raised flags included, and
 * sets Pd's; on leaving it puts back exactly what it saved, dropping the flags
 * raised in between. */
#ifndef KALVERN_FLOAT_ENVIRONMENT_H
#define KALVERN_FLOAT_ENVIRONMENT_H

#include "fp_registers.h"

#include <cstdint>

namespace klv
{

/* The registers that hold the state, as saved.  x86: MXCSR (the vector
 * unit: rounding, masks, flush-to-zero, denormals-are-zero, flags) and the
 * x87 unit's environment (its rounding, which glibc's fegetround and so
 * strtod read on x86-64, its masks and its flags, an exception pending
 * among them).  arm64: FPCR (rounding, enables, flush) and FPSR (flags).
 * 32-bit ARM: FPSCR, both in one. */
struct FloatRegisters
{
#if defined(__SSE__)
    uint32_t mxcsr;
    X87Environment x87;
#elif defined(__aarch64__)
    uint64_t fpcr;
    uint64_t fpsr;
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
    uint32_t fpscr;
#endif
};

/* The caller's state, read without raising anything it left pending. */
FloatRegisters saveFloatRegisters();
/* Pd's state, whatever was pending before: no flag raised. */
void setPdFloatState();
/* Pd's state again after code of another's ran inside the scope, where
 * that code changed how numbers are computed (rounding, masks, flushing).
 * Flags it raised may stay: nothing inside reads them, and the caller's
 * come back at the end.  On x86 the registers are read first: writing
 * them costs more (docs/speed.md). */
void resumePdFloatState();
/* Exactly the state saved, pending exceptions too: they trap where they
 * would have had the scope not run. */
void restoreFloatRegisters(const FloatRegisters &saved);

class PdFloatEnvironment
{
  public:
    PdFloatEnvironment() : caller(saveFloatRegisters())
    {
        setPdFloatState();
    }
    ~PdFloatEnvironment()
    {
        restoreFloatRegisters(caller);
    }
    PdFloatEnvironment(const PdFloatEnvironment &) = delete;
    PdFloatEnvironment &operator=(const PdFloatEnvironment &) = delete;

  private:
    const FloatRegisters caller;
};

} // namespace klv

#endif
