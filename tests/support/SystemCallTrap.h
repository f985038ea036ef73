#pragma once

// Catches every system call that the calling thread makes while a scope is open, through the
// kernel's syscall user dispatch (Linux 5.11+, x86-64): no seccomp, no preloaded library. Each
// call is made on the thread's behalf from the signal handler (so the code under test behaves
// as it would) and counted. A posted message, a wake-up, a pipe write, a contended lock (futex)
// or a yielding spin lock (sched_yield) all show up as system calls.
// Calls that a sanitizer runtime makes for itself (UBSan probes memory through a pipe, TSan and
// ASan map their shadow memory) are told apart by where the call instruction lies and who
// called libc, and counted apart; calls of ours that pass through a runtime's interceptor into
// libc count as ours.
// Threads: each scope belongs to the thread that opened it.
namespace testsupport
{
class ScopedSystemCallTrap
{
public:
    struct Result
    {
        long call = -1;            // the number of the first call of ours, -1 when none
        void* calledFrom = nullptr; // where that call's wrapper was called from
        int calls = 0;             // calls of ours
        int runtimeCalls = 0;      // calls that a sanitizer runtime made for itself
        bool watchedThroughout = false; // false when a call that cannot be made for the thread ended the watch
    };

    // The result is written when the scope closes.
    explicit ScopedSystemCallTrap (Result& result);
    ~ScopedSystemCallTrap();

    static bool isAvailable();
    // Why system calls cannot be watched here; empty when they can.
    static const char* unavailableReason();

private:
    Result& result;
    bool armed = false;
};
} // namespace testsupport
