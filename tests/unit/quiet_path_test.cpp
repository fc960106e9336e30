/* The ratio_A path, filling and comparing, allocates nothing and makes no
 * system call, nor does a value into [kalvern.match]: this binary counts every
 * malloc and its kin in the process, and runs the values once more in a child
 * process under a seccomp filter that stops it at its first system call.  Under
 * the sanitizers, whose runtime owns malloc and makes calls of its own, both
 * tests skip. */
#include "match/kalvern_match.h"
#include "sandbox.h"
#include "session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if !defined(KALVERN_SANITIZED) && KALVERN_HAS_SECCOMP
#define KLV_COUNT_ALLOCATIONS 1
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if KLV_COUNT_ALLOCATIONS
namespace
{
bool counting = false;
long allocations = 0;

void noteAllocation()
{
    if (counting)
        allocations++;
}
} // namespace

/* glibc's own entry points, under the names it exports them by */
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);
extern "C" void __libc_free(void *);

extern "C" void *malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}

extern "C" void *aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void **out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}

extern "C" void free(void *p)
{
    noteAllocation();
    __libc_free(p);
}
#endif

namespace
{

/* The reference: a gesture against a later take of it; the stream never
 * comes within the tolerance, so every value after the window is full
 * makes a comparison. */
class QuietPath : public Session
{
  protected:
    void SetUp() override
    {
        Session::SetUp();
#if !KLV_COUNT_ALLOCATIONS
        GTEST_SKIP() << "the sanitizers' runtime owns malloc here";
#endif
        fixture::Signal one(KLV_SIGNAL_LENGTH), two(KLV_SIGNAL_LENGTH);
        for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        {
            one[size_t(k)] = float(20 + 60 * std::sin(k * 0.03));
            two[size_t(k)] = float(22 + 58 * std::sin(k * 0.031 + 0.2));
        }
        writeExamples(one, two);
        x = create();
        host::bang(x);
        const host::ClassRecord &match =
            host::loadModuleWith(setup_kalvern0x2ematch);
        m = host::createObject(match, {});
        host::send(m, "bang");
        matchValue =
            reinterpret_cast<void (*)(t_pd *, t_floatarg)>(match.floatMethod);
        /* called as ratioA is: the stand-in's dispatch allocates */
        for (const host::Method &method : match.methods)
            if (method.selector == "listen")
                listen = reinterpret_cast<void (*)(t_pd *)>(method.function);
        ASSERT_NE(listen, nullptr);
        /* the stand-in keeps console lines in a vector: its allocations,
         * not the module's */
        host::setCapture(false);
        for (const host::Method &method : host::loadModule().methods)
            if (method.selector == "ratio_A")
                ratioA = reinterpret_cast<void (*)(t_kalvern *, t_floatarg)>(
                    method.function);
        ASSERT_NE(ratioA, nullptr);
    }

    void TearDown() override
    {
        host::setCapture(true);
        if (m)
            host::destroyObject(m);
        Session::TearDown();
    }

    /* 200 values fill the window, the rest are compared */
    void sendValues(int count)
    {
        for (int k = 0; k < count; k++)
            ratioA(x, float(500 + 40 * std::sin(k * 0.7) + k % 13));
    }

    /* the same into [kalvern.match], which listens again now and then */
    void sendMatchValues(int count)
    {
        for (int k = 0; k < count; k++)
        {
            matchValue(m, float(500 + 40 * std::sin(k * 0.7) + k % 13));
            if (k % 1000 == 999)
                listen(m);
        }
    }

    t_kalvern *x = nullptr;
    void (*ratioA)(t_kalvern *, t_floatarg) = nullptr;
    t_pd *m = nullptr;
    void (*matchValue)(t_pd *, t_floatarg) = nullptr;
    void (*listen)(t_pd *) = nullptr;
};

const int valuesSent = 3000;

} // namespace

TEST_F(QuietPath, ValuesAllocateNothing)
{
#if KLV_COUNT_ALLOCATIONS
    allocations = 0;
    counting = true;
    sendValues(valuesSent);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(arr_position, -1);
    EXPECT_EQ(x->matchFound, 0) << "a match would stop the comparisons";
#endif
}

TEST_F(QuietPath, MatchValuesAllocateNothing)
{
#if KLV_COUNT_ALLOCATIONS
    allocations = 0;
    counting = true;
    sendMatchValues(valuesSent);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(reinterpret_cast<t_kalvern_match *>(m)->matched, 0)
        << "a match would stop the comparisons";
#endif
}

#if KLV_COUNT_ALLOCATIONS
namespace
{

/* where the child leaves the number of the system call it was stopped at */
volatile long *trappedCall = nullptr;

void onTrappedCall(int, siginfo_t *info, void *)
{
    *trappedCall = info->si_syscall;
    syscall(SYS_exit_group, 3);
}

/* every system call but exit_group raises SIGSYS */
bool forbidSystemCalls()
{
    return sandbox::filterOneCall(SYS_exit_group, SECCOMP_RET_ALLOW,
                                  SECCOMP_RET_TRAP);
}

} // namespace
#endif

TEST_F(QuietPath, ValuesMakeNoSystemCall)
{
#if KLV_COUNT_ALLOCATIONS
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    trappedCall = static_cast<volatile long *>(page);
    *trappedCall = -1;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onTrappedCall;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSYS, &action, nullptr);
        if (!forbidSystemCalls())
            _exit(77);
        sendValues(valuesSent);
        sendMatchValues(valuesSent);
        syscall(SYS_exit_group, 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const long call = *trappedCall;
    munmap(page, 4096);
    ASSERT_TRUE(WIFEXITED(status))
        << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the seccomp filter could not be installed: "
                        "qemu-user (the arm stage's emulator) cannot "
                        "install one, nor can a kernel built without seccomp";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "stopped at system call " << call;
#endif
}
