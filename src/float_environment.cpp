/* The floating-point registers, read and written directly: fenv.h's calls
 * live in libm on older glibc, see only the rounding mode and the flags
 * portably, and on x86 treat the two units as one. */
#include "float_environment.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace klv
{

#if defined(__SSE__)
/* every exception masked, round to nearest, no flushing, no flag raised;
 * for x87 also the precision Pd starts with: double on Windows, extended
 * elsewhere */
#if defined(_WIN32)
const FloatRegisters pdFloatRegisters{0x1F80u, 0x027Fu};
#else
const FloatRegisters pdFloatRegisters{0x1F80u, 0x037Fu};
#endif

FloatRegisters readFloatRegisters()
{
    FloatRegisters saved;
    saved.mxcsr = _mm_getcsr();
    __asm__ __volatile__("fnstcw %0" : "=m"(saved.x87Control));
    return saved;
}

/* The x87 status word, its flags among them, is left alone: nothing in a
 * handler computes on the x87 unit (x86-64 does double and float on the
 * vector unit), so they stay as the caller raised them. */
void writeFloatRegisters(const FloatRegisters &registers)
{
    _mm_setcsr(registers.mxcsr);
    __asm__ __volatile__("fldcw %0" : : "m"(registers.x87Control) : "memory");
}
#elif defined(__aarch64__)
/* FPCR 0: round to nearest, no trap enabled, no flushing, NaNs propagated;
 * FPSR 0: no flag raised */
const FloatRegisters pdFloatRegisters{0, 0};

FloatRegisters readFloatRegisters()
{
    FloatRegisters saved;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved.fpcr));
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(saved.fpsr));
    return saved;
}

void writeFloatRegisters(const FloatRegisters &registers)
{
    __asm__ __volatile__("msr fpsr, %0" : : "r"(registers.fpsr) : "memory");
    __asm__ __volatile__("msr fpcr, %0" : : "r"(registers.fpcr) : "memory");
}
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
/* round to nearest, no trap enabled, no flushing, no flag raised, no short
 * vectors */
const FloatRegisters pdFloatRegisters{0};

FloatRegisters readFloatRegisters()
{
    FloatRegisters saved;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(saved.fpscr));
    return saved;
}

void writeFloatRegisters(const FloatRegisters &registers)
{
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(registers.fpscr) : "memory");
}
#else
/* a machine without a floating-point unit of its own: soft float keeps
 * the C library's default state, which nothing here changes */
const FloatRegisters pdFloatRegisters{};

FloatRegisters readFloatRegisters()
{
    return FloatRegisters{};
}

void writeFloatRegisters(const FloatRegisters &)
{
}
#endif

} // namespace klv
