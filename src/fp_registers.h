/* The floating-point registers, read and written directly: fenv.h's calls
 * live in libm on older glibc, see only the rounding mode and the flags
 * portably, and on x86 treat the two units as one.  The functions are
 * internal to the file that includes them: the grid paths are compiled for
 * instruction sets of their own, and one inline copy shared by all could
 * carry another's encoding (VEX's vstmxcsr on a processor without AVX). */
#ifndef KALVERN_FP_REGISTERS_H
#define KALVERN_FP_REGISTERS_H

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace klv
{

#if defined(__SSE__)
/* the unit's whole state but its registers, as fnstenv stores it in
 * 32-bit and 64-bit mode */
struct X87Environment
{
    uint16_t control, unused0;
    uint16_t status, unused1;
    uint16_t tags, unused2;
    uint32_t instruction, instructionSelector, operand, operandSelector;
};
static_assert(sizeof(X87Environment) == 28, "fnstenv stores 28 bytes");
#endif

namespace
{

#if defined(__SSE__)
/* x86's vector unit: MXCSR holds rounding (bits 14:13), the masks (12:7),
 * flush-to-zero, denormals-are-zero and the flags (5:0).  Loading flags
 * with their masks clear traps nothing: SSE traps only on arithmetic. */
constexpr uint32_t mxcsrFlagBits = 0x3Fu;
inline uint32_t readMxcsr()
{
    return _mm_getcsr();
}
inline void writeMxcsr(uint32_t bits)
{
    _mm_setcsr(bits);
}

/* The x87 unit: its control word holds the masks (bits 5:0), precision and
 * rounding (which glibc's fegetround and so strtod read on x86-64); its
 * status word the flags (5:0).  A flag raised with its mask clear is a
 * pending exception: the next x87 instruction that waits traps on it,
 * fldcw and fldenv among them.  So these use only the forms that don't
 * wait, and load nothing before the flags are cleared or masked. */
constexpr uint16_t x87FlagBits = 0x3F;
inline uint16_t readX87Control()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
inline uint16_t readX87Status()
{
    uint16_t word;
    __asm__ __volatile__("fnstsw %0" : "=m"(word));
    return word;
}

/* Saved with whatever is pending; fnstenv then masks every exception, so
 * nothing is pending afterwards. */
inline X87Environment saveX87()
{
    X87Environment saved;
    __asm__ __volatile__("fnstenv %0" : "=m"(saved));
    return saved;
}
/* Call with nothing pending (after saveX87 or setX87Control): an
 * exception pending in what it loads is pending again, for the next x87
 * instruction that waits, as it was when saved. */
inline void loadX87(const X87Environment &saved)
{
    __asm__ __volatile__("fldenv %0" : : "m"(saved) : "memory");
}
/* the flags cleared where any is raised, then the control word loaded:
 * safe whatever was pending */
inline void setX87Control(uint16_t word)
{
    if (readX87Status() & x87FlagBits)
        __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}
#endif

#if defined(__aarch64__)
/* arm64: FPCR holds rounding (bits 23:22), the trap enables and flushing;
 * FPSR the flags.  Writing a flag with its trap enabled traps nothing. */
inline uint64_t readFpcr()
{
    uint64_t bits;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(bits));
    return bits;
}
/* the memory clobber keeps loads after and stores before the switch */
inline void writeFpcr(uint64_t bits)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(bits) : "memory");
}
inline uint64_t readFpsr()
{
    uint64_t bits;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(bits));
    return bits;
}
inline void writeFpsr(uint64_t bits)
{
    __asm__ __volatile__("msr fpsr, %0" : : "r"(bits) : "memory");
}
#endif

#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
/* 32-bit ARM's VFP: FPSCR holds all of it, rounding in bits 23:22, the
 * flags of the last comparison in 31:28 */
inline uint32_t readFpscr()
{
    uint32_t bits;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(bits));
    return bits;
}
inline void writeFpscr(uint32_t bits)
{
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(bits) : "memory");
}
#endif

} // namespace
} // namespace klv

#endif
