#include "support/SystemCallTrap.h"

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <ucontext.h>

#ifndef PR_SET_SYSCALL_USER_DISPATCH
 #define PR_SET_SYSCALL_USER_DISPATCH 59
 #define PR_SYS_DISPATCH_OFF 0
 #define PR_SYS_DISPATCH_ON 1
 #define SYSCALL_DISPATCH_FILTER_ALLOW 0
 #define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

#if defined(__SANITIZE_THREAD__)
 #define DROVAMAT_TSAN 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define DROVAMAT_TSAN 1
 #endif
#endif

namespace
{
#if defined(__x86_64__) && ! defined(DROVAMAT_TSAN)
constexpr bool supported = true;
#else
constexpr bool supported = false;
#endif

// The x86-64 "syscall" instruction is two bytes long; the kernel reports the trap just past it.
constexpr long syscallInstructionBytes = 2;

thread_local volatile char selector = SYSCALL_DISPATCH_FILTER_ALLOW;
thread_local long firstCaught = -1;

void onTrappedCall (int, siginfo_t* info, void* context)
{
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;

    if (firstCaught < 0)
        firstCaught = info->si_syscall;

#if defined(__x86_64__)
    // Runs the call again, now let through.
    static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RIP] -= syscallInstructionBytes;
#else
    (void) context;
#endif
}

bool installHandler()
{
    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_sigaction = onTrappedCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    return sigaction (SIGSYS, &action, nullptr) == 0;
}
} // namespace

namespace testsupport
{
bool ScopedSystemCallTrap::isAvailable()
{
    if (! supported)
        return false;

    static const bool available = [] {
        if (! installHandler())
            return false;

        // Probe on this thread, then switch it off again.
        const bool on = prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, 0, 0, &selector) == 0;
        if (on)
            prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);
        return on;
    }();

    return available;
}

ScopedSystemCallTrap::ScopedSystemCallTrap()
{
    if (! isAvailable())
        return;

    firstCaught = -1;
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;
    armed = prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, 0, 0, &selector) == 0;

    if (armed)
        selector = SYSCALL_DISPATCH_FILTER_BLOCK;
}

ScopedSystemCallTrap::~ScopedSystemCallTrap()
{
    if (! armed)
        return;

    selector = SYSCALL_DISPATCH_FILTER_ALLOW;
    prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);
}

bool ScopedSystemCallTrap::caughtOne() const
{
    return firstCaught >= 0;
}

long ScopedSystemCallTrap::firstCall() const
{
    return firstCaught;
}
} // namespace testsupport
