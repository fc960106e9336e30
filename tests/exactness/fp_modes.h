/* The floating-point modes a host may run the handlers in: the rounding
 * mode (fenv.h, every machine) and flushing denormals to zero (MXCSR's FTZ
 * and DAZ on x86, FPCR's FZ on arm64, FPSCR's FZ on 32-bit ARM; elsewhere
 * not available). */
#ifndef KALVERN_FP_MODES_H
#define KALVERN_FP_MODES_H

#include <cfenv>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace fpmode
{

#if defined(__SSE__)
constexpr uint64_t flushBits = 0x8040; /* FTZ | DAZ */
constexpr uint64_t stickyFlags = 0x3F; /* raised exceptions */
inline uint64_t controlRegister()
{
    return _mm_getcsr();
}
inline void setControlRegister(uint64_t bits)
{
    _mm_setcsr(unsigned(bits));
}
#elif defined(__aarch64__)
constexpr uint64_t flushBits = uint64_t(1) << 24; /* FZ */
constexpr uint64_t stickyFlags = 0;               /* kept in FPSR */
inline uint64_t controlRegister()
{
    uint64_t bits;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(bits));
    return bits;
}
inline void setControlRegister(uint64_t bits)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(bits));
}
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
constexpr uint64_t flushBits = uint64_t(1) << 24; /* FPSCR's FZ */
constexpr uint64_t stickyFlags = 0x9F;            /* raised exceptions */
/* without bits 31:28, the flags of the last comparison: any comparison
 * changes them, and they are no mode */
inline uint64_t controlRegister()
{
    uint32_t bits;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(bits));
    return bits & 0x0FFFFFFFu;
}
inline void setControlRegister(uint64_t bits)
{
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(uint32_t(bits)));
}
#else
constexpr uint64_t flushBits = 0;
constexpr uint64_t stickyFlags = 0;
inline uint64_t controlRegister()
{
    return 0;
}
inline void setControlRegister(uint64_t)
{
}
#endif

inline bool canFlush()
{
    return flushBits != 0;
}

/* Everything of the vector unit's control state but the raised flags: a
 * path must leave it as it found it. */
inline uint64_t controlBits()
{
    return controlRegister() & ~stickyFlags;
}

/* Sets the rounding mode and denormal flushing for a scope; the state
 * before is back afterwards. */
class Scope
{
  public:
    Scope(int rounding, bool flush)
        : savedRounding(std::fegetround()), savedControl(controlRegister())
    {
        std::fesetround(rounding);
        const uint64_t bits = controlRegister();
        setControlRegister(flush ? bits | flushBits : bits & ~flushBits);
    }
    ~Scope()
    {
        setControlRegister(savedControl);
        std::fesetround(savedRounding);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    int savedRounding;
    uint64_t savedControl;
};

} // namespace fpmode

#endif
