#include "support/SystemCallTrap.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <link.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef PR_SET_SYSCALL_USER_DISPATCH
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
#define SYSCALL_DISPATCH_FILTER_ALLOW 0
#define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

#ifndef SYS_USER_DISPATCH
#define SYS_USER_DISPATCH 2 // si_code of a call caught by syscall user dispatch
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DROVAMAT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DROVAMAT_SANITIZED 1
#endif
#endif

// The handler runs inside whatever the thread was doing, a sanitizer's interceptor included:
// it is left uninstrumented.
#if defined(__clang__) || defined(__GNUC__)
#define DROVAMAT_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "thread", "undefined")))
#else
#define DROVAMAT_UNINSTRUMENTED
#endif

namespace
{
#if defined(__x86_64__)
constexpr bool supported = true;

// The kernel's view of a signal action (rt_sigaction), which names the return trampoline.
struct KernelSignalAction
{
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

// The trampoline that returns from a signal handler ("mov $15, %rax; syscall"): its call must
// always pass, or no handler could return while the trap is on.
constexpr unsigned long restorerLength = 16;

constexpr int maxRuntimeRanges = 32;

// Filled once, before any trap is armed; read by the signal handler.
struct Setup
{
    bool ready = false;
    const char* reason = "";
    void* restorer = nullptr;
    std::uintptr_t runtimeBegin[maxRuntimeRanges] {};
    std::uintptr_t runtimeEnd[maxRuntimeRanges] {};
    int runtimeRanges = 0;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

constexpr int maxRecordedCalls = 64;

struct CaughtCall
{
    long call;
    void* at;     // just past the call instruction
    void* caller; // the return address on top of the stack
};

// Only recorded in the handler: telling the calls apart needs the dynamic linker's tables.
struct ThreadWatch
{
    CaughtCall caught[maxRecordedCalls];
    int numCaught = 0;
    bool ended = false;
};

thread_local volatile char selector = SYSCALL_DISPATCH_FILTER_ALLOW;
thread_local ThreadWatch watch;

DROVAMAT_UNINSTRUMENTED bool isInRuntime (std::uintptr_t address)
{
    const auto& s = setup();
    for (int i = 0; i < s.runtimeRanges; ++i)
        if (address >= s.runtimeBegin[i] && address < s.runtimeEnd[i])
            return true;
    return false;
}

// Calls that change the thread's flow or its memory map in ways a handler cannot stand in for.
// A mask set from the handler would be undone by its return.
DROVAMAT_UNINSTRUMENTED bool mustRunInPlace (long call)
{
    for (long special : { (long) SYS_rt_sigreturn, (long) SYS_rt_sigprocmask, (long) SYS_clone, (long) SYS_fork, (long) SYS_vfork,
                          (long) SYS_execve, (long) SYS_exit, (long) SYS_exit_group
#ifdef SYS_clone3
                          , (long) SYS_clone3
#endif
         })
        if (call == special)
            return true;
    return false;
}

DROVAMAT_UNINSTRUMENTED long rawSystemCall (long call, long a1, long a2, long a3, long a4, long a5, long a6)
{
    long result;
    register long r10 asm ("r10") = a4;
    register long r8 asm ("r8") = a5;
    register long r9 asm ("r9") = a6;
    asm volatile ("syscall"
                  : "=a"(result)
                  : "a"(call), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
                  : "rcx", "r11", "memory");
    return result;
}

// The "syscall" instruction is two bytes long; the kernel reports the trap just past it.
constexpr long syscallInstructionBytes = 2;

DROVAMAT_UNINSTRUMENTED void onTrappedCall (int, siginfo_t* info, void* context)
{
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;

    if (info->si_code != SYS_USER_DISPATCH)
        return;

    auto& registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;
    const long call = info->si_syscall;

    if (watch.numCaught < maxRecordedCalls)
        // Inside a libc wrapper, which keeps no frame of its own: the return address on top of
        // the stack names the wrapper's caller.
        watch.caught[watch.numCaught] = { call, info->si_call_addr, *reinterpret_cast<void**> (registers[REG_RSP]) };

    ++watch.numCaught;

    if (mustRunInPlace (call))
    {
        // Runs again, let through, and the watch ends here.
        registers[REG_RIP] -= syscallInstructionBytes;
        watch.ended = true;
        return;
    }

    registers[REG_RAX] = rawSystemCall (call, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                        registers[REG_R10], registers[REG_R8], registers[REG_R9]);
    selector = SYSCALL_DISPATCH_FILTER_BLOCK;
}

// A runtime's exported functions other than its own interface are its interceptors, which
// stand in for libc's functions when our code calls them.
bool isInterceptor (void* address)
{
    Dl_info info {};
    void* entry = nullptr;

    if (dladdr1 (address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr || info.dli_sname == nullptr)
        return false;

    const auto* symbol = static_cast<const ElfW (Sym)*> (entry);
    const auto offset = static_cast<std::uintptr_t> (static_cast<char*> (address) - static_cast<char*> (info.dli_saddr));
    if (offset >= symbol->st_size)
        return false; // past the exported function: in a hidden one of the runtime's own

    for (const char* ownInterface : { "__asan", "__ubsan", "__lsan", "__tsan", "__sanitizer", "__sancov" })
        if (std::strncmp (info.dli_sname, ownInterface, std::strlen (ownInterface)) == 0)
            return false;

    return true;
}

// Made by a runtime for itself: from its own code, or from libc called by its own code (UBSan
// opens a pipe through libc to probe memory); a call of ours through an interceptor is ours.
bool isRuntimesOwn (const CaughtCall& caught)
{
    if (isInRuntime (reinterpret_cast<std::uintptr_t> (caught.at)))
        return true;

    return isInRuntime (reinterpret_cast<std::uintptr_t> (caught.caller)) && ! isInterceptor (caught.caller);
}

int addRuntimeRanges (dl_phdr_info* object, size_t, void* data)
{
    auto& s = *static_cast<Setup*> (data);
    const char* name = object->dlpi_name;

    if (name == nullptr)
        return 0;

    bool isRuntime = false;
    for (const char* runtime : { "libasan", "libubsan", "libtsan", "liblsan" })
        isRuntime = isRuntime || std::strstr (name, runtime) != nullptr;

    if (! isRuntime)
        return 0;

    for (int i = 0; i < object->dlpi_phnum && s.runtimeRanges < maxRuntimeRanges; ++i)
    {
        const auto& segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;

        s.runtimeBegin[s.runtimeRanges] = object->dlpi_addr + segment.p_vaddr;
        s.runtimeEnd[s.runtimeRanges] = object->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        ++s.runtimeRanges;
    }

    return 0;
}

// Through libc's own sigaction: a sanitizer's interceptor would wrap the handler in its own,
// which holds the signal back (TSan) or makes calls of its own before ours runs.
bool installHandler (Setup& s)
{
    using SigactionFunction = int (*) (int, const struct sigaction*, struct sigaction*);
    void* libc = dlopen ("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    auto* libcSigaction = libc != nullptr ? reinterpret_cast<SigactionFunction> (dlsym (libc, "sigaction")) : nullptr;

    if (libcSigaction == nullptr)
    {
        s.reason = "libc's own sigaction was not found";
        return false;
    }

    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_sigaction = onTrappedCall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);

    KernelSignalAction installed {};
    if (libcSigaction (SIGSYS, &action, nullptr) != 0
        || syscall (SYS_rt_sigaction, SIGSYS, nullptr, &installed, sizeof (installed.mask)) != 0
        || installed.restorer == nullptr)
    {
        s.reason = "the SIGSYS handler could not be installed";
        return false;
    }

    s.restorer = installed.restorer;
    return true;
}

bool prepare (Setup& s)
{
    dl_iterate_phdr (addRuntimeRanges, &s);

#if defined(DROVAMAT_SANITIZED)
    if (s.runtimeRanges == 0)
    {
        s.reason = "the sanitizer runtime is linked statically: its own calls cannot be told apart";
        return false;
    }
#endif

    if (! installHandler (s))
        return false;

    // Probe on this thread, then switch it off again.
    const auto restorer = reinterpret_cast<unsigned long> (s.restorer);
    if (prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, restorer, restorerLength, &selector) != 0)
    {
        s.reason = "the kernel has no syscall user dispatch";
        return false;
    }

    prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);
    return true;
}
#else
constexpr bool supported = false;
#endif
} // namespace

namespace testsupport
{
bool ScopedSystemCallTrap::isAvailable()
{
#if defined(__x86_64__)
    static const bool available = []
    {
        auto& s = setup();
        s.ready = prepare (s);
        return s.ready;
    }();

    return available;
#else
    return supported;
#endif
}

const char* ScopedSystemCallTrap::unavailableReason()
{
#if defined(__x86_64__)
    return isAvailable() ? "" : setup().reason;
#else
    return "syscall user dispatch is watched on x86-64 only";
#endif
}

ScopedSystemCallTrap::ScopedSystemCallTrap (Result& resultToFill)
    : result (resultToFill)
{
    result = {};

    if (! isAvailable())
        return;

#if defined(__x86_64__)
    watch = {};
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;
    const auto restorer = reinterpret_cast<unsigned long> (setup().restorer);
    armed = prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, restorer, restorerLength, &selector) == 0;

    if (armed)
        selector = SYSCALL_DISPATCH_FILTER_BLOCK;
#endif
}

ScopedSystemCallTrap::~ScopedSystemCallTrap()
{
    if (! armed)
        return;

#if defined(__x86_64__)
    selector = SYSCALL_DISPATCH_FILTER_ALLOW;
    prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);

    // Calls beyond the record count as ours: they cannot be told apart.
    result.calls = std::max (watch.numCaught - maxRecordedCalls, 0);

    for (int i = 0; i < std::min (watch.numCaught, maxRecordedCalls); ++i)
    {
        const auto& caught = watch.caught[i];

        if (isRuntimesOwn (caught))
        {
            ++result.runtimeCalls;
            continue;
        }

        if (result.call < 0)
        {
            result.call = caught.call;
            result.calledFrom = caught.caller;
        }
        ++result.calls;
    }

    result.watchedThroughout = ! watch.ended;
#endif
}
} // namespace testsupport
