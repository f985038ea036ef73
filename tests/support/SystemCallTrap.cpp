#include "support/SystemCallTrap.h"

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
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
thread_local void* firstCaughtAt = nullptr;
thread_local void* firstCaughtCaller = nullptr;

void onTrappedCall (int, siginfo_t* info, void* context)
{
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;

    if (firstCaught < 0)
    {
        firstCaught = info->si_syscall;
        firstCaughtAt = info->si_call_addr;
#if defined(__x86_64__)
        // Inside a libc wrapper, which keeps no frame of its own: the return address on top of
        // the stack names the wrapper's caller.
        firstCaughtCaller = *reinterpret_cast<void**> (static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RSP]);
#endif
    }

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

    static const bool available = []
    {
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

// Looked up once the trap is off: the lookup itself may make calls.
static bool isInSanitizerRuntime (void* address)
{
    Dl_info info {};

    if (address == nullptr || dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return false;

    for (const char* runtime : { "libasan", "libubsan", "libtsan", "liblsan" })
        if (std::strstr (info.dli_fname, runtime) != nullptr)
            return true;

    return false;
}

ScopedSystemCallTrap::ScopedSystemCallTrap (Result& resultToFill)
    : result (resultToFill)
{
    result = {};

    if (! isAvailable())
        return;

    firstCaught = -1;
    firstCaughtAt = nullptr;
    firstCaughtCaller = nullptr;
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

    result.call = firstCaught;
    result.bySanitizerRuntime = firstCaught >= 0 && (isInSanitizerRuntime (firstCaughtAt) || isInSanitizerRuntime (firstCaughtCaller));
}
} // namespace testsupport
