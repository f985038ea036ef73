#include "EnvironmentSettings.h"

#include <cctype>
#include <cstdlib>

namespace KAW::EnvironmentSettings
{
int httpPortFromText (const char* text)
{
    if (text == nullptr)
        return defaultHttpPort;

    // Parse by hand: atol overflows undefined on huge digit runs, we only need to know whether
    // the number lies in the port range.
    const char* p = text;
    while (std::isspace (static_cast<unsigned char> (*p)))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long long value = 0;
    while (std::isdigit (static_cast<unsigned char> (*p)))
    {
        value = value * 10 + (*p++ - '0');
        if (value > 65535)
            return defaultHttpPort;
    }

    if (negative || value < 1)
        return defaultHttpPort;

    return static_cast<int> (value);
}

int readHttpPort()
{
    return httpPortFromText (std::getenv (httpPortVariable));
}

juce::String fallbackUnitIpFromText (const char* text)
{
    if (text == nullptr)
        return defaultFallbackUnitIp;

    const juce::String candidate (text);
    juce::StringArray parts;
    parts.addTokens (candidate, ".", {});

    if (parts.size() != 4)
        return defaultFallbackUnitIp;

    for (const auto& part : parts)
    {
        const bool canonical = part.containsOnly ("0123456789") && part.length() >= 1 && part.length() <= 3
                            && (part.length() == 1 || ! part.startsWith ("0")) && part.getIntValue() <= 255;
        if (! canonical)
            return defaultFallbackUnitIp;
    }

    return candidate;
}

juce::String readFallbackUnitIp()
{
    return fallbackUnitIpFromText (std::getenv (fallbackUnitIpVariable));
}
} // namespace KAW::EnvironmentSettings
