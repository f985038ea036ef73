#pragma once

#include <cstddef>

namespace KAW
{
// True when the bytes are well-formed UTF-8 without NUL bytes, overlong forms or surrogates.
// JUCE's XML reader reads past the end of malformed sequences, so outside text is checked first.
bool isStrictUtf8 (const void* data, std::size_t size) noexcept;
} // namespace KAW
