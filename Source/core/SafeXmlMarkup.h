#pragma once

#include <cstddef>

namespace KAW
{
// Checks XML text from outside (project states, preset files) before JUCE's parser sees it. That
// parser recurses once per nesting level, misreads character references cut short at the end,
// expands entities declared in a DTD and loops forever on a processing instruction followed by
// text inside an element. What passes is plain markup that JUCE reads with the same structure,
// nested at most maxDepth levels. The text must already be valid UTF-8.
// Stateless; safe on any thread.
class SafeXmlMarkup
{
public:
    static bool check (const char* text, std::size_t size, int maxDepth, bool allowCommentsAndCdata) noexcept;

private:
    SafeXmlMarkup() = delete;
};
} // namespace KAW
