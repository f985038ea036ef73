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
} // namespace KAW::EnvironmentSettings
