/*
 * Parses knob settings from the query part of a request path: the text after the first '?' is
 * split on slashes and read as knob/value pairs. A pair becomes a setting only when both parts are
 * plain decimal numbers within range. Otherwise the pair, or a trailing unpaired part, goes to
 * rejected as text. Example: "/set?3/120/x/5/7" keeps 3/120 if both are in range, rejects "x/5",
 * and rejects "7".
 */
#include "unitsim/KnobPath.h"

#include "unitsim/Protocol.h"

#include <optional>

namespace unitsim
{
namespace
{
    // Six digits at most, so the value cannot overflow int before the range check.
    constexpr std::size_t longestNumber = 6;

    // Signs, blanks and empty text are all rejected.
    std::optional<int> plainNumber (const std::string& text, int highest)
    {
        if (text.empty() || text.size() > longestNumber)
            return std::nullopt;

        int value = 0;
        for (const char c : text)
        {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value <= highest ? std::optional<int> (value) : std::nullopt;
    }

    std::vector<std::string> splitOnSlash (const std::string& text)
    {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;)
        {
            const auto slash = text.find ('/', start);
            // Empty parts are kept: "a//b" gives a, empty, b, and a trailing slash adds an empty
            // last part.
            parts.push_back (text.substr (start, slash - start));
            if (slash == std::string::npos)
                return parts;
            start = slash + 1;
        }
    }
} // namespace

KnobRequest parseKnobPath (const std::string& path)
{
    KnobRequest request;
    const auto question = path.find ('?');
    // No '?' or nothing after it yields an empty request.
    if (question == std::string::npos || question + 1 >= path.size())
        return request;

    const auto parts = splitOnSlash (path.substr (question + 1));

    for (std::size_t i = 0; i < parts.size(); i += 2)
    {
        if (i + 1 >= parts.size())
        {
            request.rejected.push_back (parts[i]);
            break;
        }

        // Knob numbers run from 0 to knobCount - 1.
        const auto knob = plainNumber (parts[i], protocol::knobCount - 1);
        const auto value = plainNumber (parts[i + 1], protocol::knobValueMax);

        if (knob && value)
            request.settings.push_back ({ *knob, *value });
        else
            request.rejected.push_back (parts[i] + "/" + parts[i + 1]);
    }
    return request;
}
} // namespace unitsim
