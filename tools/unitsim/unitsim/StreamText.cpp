/*
 * Builds the JSON text a unit streams: a knobs array of five-element entries followed by a
 * two-element comp array. It also builds the malformed variants that StreamForm selects, for
 * testing a receiver. wellFormed writes the shape and the per-entry variants through knobEntry,
 * and composeStreamText derives the remaining forms from a normal frame. meterPattern supplies
 * moving meter values as two phase-shifted triangle waves.
 */
#include "unitsim/StreamText.h"

#include <sstream>

namespace unitsim
{
namespace
{
    constexpr std::size_t oversizedLength = 65100; // above 65,000, below the UDP limit of 65,507
    constexpr std::uint64_t meterPeriodTicks = 80;

    std::string knobEntry (const StreamFrame& frame, std::size_t knob, StreamForm form)
    {
        const auto value = std::to_string (frame.values[knob]);
        const bool flag = frame.overrides[knob];
        // The override flag in the fifth position is written as JSON true/false or as 1/0,
        // depending on flagsAsBooleans.
        const std::string flagText = frame.flagsAsBooleans ? (flag ? "true" : "false") : (flag ? "1" : "0");

        switch (form)
        {
            case StreamForm::wrongTypes: return "[\"high\",0,0,0,\"" + std::string (flag ? "yes" : "no") + "\"]";
            case StreamForm::shortEntries: return "[" + value + ",0,0]";
            case StreamForm::emptyEntries: return "[]";
            default: return "[" + value + ",0,0,0," + flagText + "]";
        }
    }

    std::string wellFormed (const StreamFrame& frame, StreamForm form)
    {
        std::ostringstream text;
        text << "{\"knobs\":[";
        for (std::size_t knob = 0; knob < frame.values.size(); ++knob)
            text << (knob == 0 ? "" : ",") << knobEntry (frame, knob, form);
        // noBlank omits the single space written between the knobs array and comp.
        text << "]," << (form == StreamForm::noBlank ? "" : " ") << "\"comp\":";

        if (form == StreamForm::wrongTypes)
            text << "\"loud\"";
        else
            text << '[' << frame.secondMeter << ',' << frame.firstMeter << ']';

        if (form == StreamForm::oversized)
        {
            const auto head = text.str();
            const std::string member = ", \"pad\":\"";
            // The fill makes the final text exactly oversizedLength: head, the 9-character member,
            // the fill, the closing quote and the brace. For example, a 400-byte head gives
            // 65100-400-9-2 = 64689 x's.
            const auto fill = oversizedLength - head.size() - member.size() - 2;
            text << member << std::string (fill, 'x') << '"';
        }
        text << '}';
        return text.str();
    }
} // namespace

std::string composeStreamText (const StreamFrame& frame, StreamForm form)
{
    switch (form)
    {
        case StreamForm::notJson: return "DROVAN stream unavailable";

        case StreamForm::truncated:
        {
            const auto text = wellFormed (frame, StreamForm::normal);
            // Cutting three characters removes the closing ] and } and the last digit of the
            // first-channel meter, so the text ends inside a number.
            return text.substr (0, text.size() - 3);
        }

        case StreamForm::nulBytes:
        {
            auto text = wellFormed (frame, StreamForm::normal);
            // The NUL goes right after the [ that opens the knobs array; std::string keeps it as
            // an ordinary byte.
            text.insert (text.find ('[') + 1, 1, '\0');
            return text;
        }

        default: return wellFormed (frame, form);
    }
}

std::pair<int, int> meterPattern (std::uint64_t tick)
{
    const auto triangle = [] (std::uint64_t t)
    {
        const auto phase = static_cast<long long> (t % meterPeriodTicks);
        const auto half = static_cast<long long> (meterPeriodTicks / 2);
        // phase runs 0..79 and rising climbs 0..40 and back down. For example, tick 20 gives
        // -16000 + 16000*20/40 = -8000, and tick 40 gives 0.
        const auto rising = phase < half ? phase : static_cast<long long> (meterPeriodTicks) - phase;
        const long long span = protocol::meterCeiling - protocol::meterFloor;
        return static_cast<int> (protocol::meterFloor + span * rising / half);
    };
    // The second value is taken a quarter period (20 ticks) ahead. At tick 0 the first reads
    // -16000 and the second -8000.
    return { triangle (tick), triangle (tick + meterPeriodTicks / 4) };
}
} // namespace unitsim
