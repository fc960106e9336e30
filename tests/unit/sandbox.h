/* What tests that sandbox a child process share: whether the sanitizers'
 * runtime is in (it owns malloc, reserves a vast address space and makes
 * system calls of its own), and a seccomp filter that answers one system
 * call one way and every other call another. */
#ifndef KALVERN_TEST_SANDBOX_H
#define KALVERN_TEST_SANDBOX_H

#include <cstddef> /* and with it the C library's own macros */

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVERN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KALVERN_SANITIZED 1
#endif

#if defined(__linux__) && defined(__GLIBC__)
#define KALVERN_HAS_SECCOMP 1
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace sandbox
{

/* For this process from now on: `call` answered by `forIt` (a
 * SECCOMP_RET_ action), every other call by `forTheRest`.  False when no
 * filter can be installed (qemu-user, the arm stage's emulator, can't; nor
 * can a kernel built without seccomp). */
inline bool filterOneCall(long call, unsigned forIt, unsigned forTheRest)
{
    struct sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, forIt),
        BPF_STMT(BPF_RET | BPF_K, forTheRest),
    };
    struct sock_fprog program = {sizeof rules / sizeof rules[0], rules};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace sandbox
#endif

#endif
