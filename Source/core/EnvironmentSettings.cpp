#include "EnvironmentSettings.h"

#include "platform/Ipv4Address.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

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
    if (text == nullptr || ! Platform::isCanonicalIpv4 (text, std::strlen (text)))
        return defaultFallbackUnitIp;

    return text;
}

juce::String readFallbackUnitIp()
{
    return fallbackUnitIpFromText (std::getenv (fallbackUnitIpVariable));
}
} // namespace KAW::EnvironmentSettings
