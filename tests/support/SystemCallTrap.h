#pragma once

// Catches the first system call that the calling thread makes while a scope is open, through the
// kernel's syscall user dispatch (Linux 5.11+, x86-64): no seccomp, no preloaded library. The
// call is then let through (so the code under test behaves as it would), and its number kept;
// later calls in the same scope are not looked at. A posted message, a wake-up, a pipe write,
// a contended lock (futex) or a yielding spin lock (sched_yield) all show up as system calls.
// Calls that a sanitizer's runtime makes for its own checks (UBSan probes memory through a
// pipe) are told apart. Not available under TSan, whose runtime holds back the signal that
// reports the call.
// Threads: each scope belongs to the thread that opened it.
namespace testsupport
{
class ScopedSystemCallTrap
{
public:
    struct Result
    {
        long call = -1; // the number of the first call caught, -1 when none
        bool bySanitizerRuntime = false;
    };

    // The result is written when the scope closes.
    explicit ScopedSystemCallTrap (Result& result);
    ~ScopedSystemCallTrap();

    static bool isAvailable();

private:
    Result& result;
    bool armed = false;
};
} // namespace testsupport
