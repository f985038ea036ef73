#pragma once

// Catches the first system call that the calling thread makes while a scope is open, through the
// kernel's syscall user dispatch (Linux 5.11+, x86-64): no seccomp, no preloaded library. The
// call is then let through (so the code under test behaves as it would), and its number kept;
// later calls in the same scope are not looked at. A posted message, a wake-up, a pipe write,
// a contended lock (futex) or a yielding spin lock (sched_yield) all show up as system calls.
// Not available under TSan, whose runtime holds back the signal that reports the call.
// Threads: each scope belongs to the thread that opened it.
namespace testsupport
{
class ScopedSystemCallTrap
{
public:
    ScopedSystemCallTrap();
    ~ScopedSystemCallTrap();

    static bool isAvailable();

    bool caughtOne() const;
    // The number of the first call caught, -1 when none.
    long firstCall() const;

private:
    bool armed = false;
};
} // namespace testsupport
