#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace KAW
{
// A flag that stays up while at least one scope that raised it lives, whichever threads the
// scopes run on and however they overlap: a count, not a saved-and-restored bool, so the last
// scope to end always leaves it down.
// Threads: Scope on any thread; reading on any thread, the audio thread included (one atomic).
class NestingFlag
{
public:
    explicit operator bool() const noexcept { return depth.load() > 0; }

    // Raises the flag for its lifetime; a scope made with raise false (or no flag) leaves it alone.
    class Scope
    {
    public:
        explicit Scope (NestingFlag& flagToUse, bool raise = true) noexcept
            : Scope (raise ? &flagToUse : nullptr)
        {
        }

        explicit Scope (NestingFlag* flagToUse) noexcept : flag (flagToUse)
        {
            if (flag != nullptr)
                ++flag->depth;
        }

        ~Scope()
        {
            if (flag != nullptr)
                --flag->depth;
        }

    private:
        NestingFlag* flag;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

private:
    std::atomic<int> depth { 0 };
};
} // namespace KAW
