/*
 * Checks KAW::UnitReportParser::parse in two ways. For well-formed reports, including the two
 * parts the simulator's stream is divided into, the result must match juce::JSON::parse down to
 * the type of every value, as sameVar judges it. For broken or extreme texts, the parser must
 * either return void or read long digit runs as doubles. Expected results for those are compared
 * as juce::JSON::toString writes them.
 */
#include "core/UnitReportParser.h"

#include <unitsim/StreamText.h>

#include <gtest/gtest.h>

using KAW::UnitReportParser;

namespace
{
// Equal values of equal types all the way down: an int must not turn into an int64 or a double.
::testing::AssertionResult sameVar (const juce::var& expected, const juce::var& actual, const juce::String& path = "$")
{
    // A label for each kind of var, so that an int read back as an int64 or a double fails even
    // when the numbers are equal.
    const auto typeOf = [] (const juce::var& v) -> juce::String
    {
        return v.isVoid() ? "void" : v.isBool() ? "bool" : v.isInt() ? "int" : v.isInt64() ? "int64"
             : v.isDouble() ? "double" : v.isString() ? "string" : v.isArray() ? "array"
             : v.getDynamicObject() != nullptr ? "object" : "other";
    };

    // A mismatch is reported with the path where it happened, for example "$.o.p.q[0]: array vs
    // int".
    if (typeOf (expected) != typeOf (actual))
        return ::testing::AssertionFailure() << path << ": " << typeOf (expected) << " vs " << typeOf (actual);

    if (const auto* items = expected.getArray())
    {
        const auto* others = actual.getArray();
        // Arrays compare their lengths first, then each element under the path extended with its
        // index.
        if (items->size() != others->size())
            return ::testing::AssertionFailure() << path << ": " << items->size() << " vs " << others->size() << " elements";

        for (int i = 0; i < items->size(); ++i)
            if (auto result = sameVar (items->getReference (i), others->getReference (i), path + "[" + juce::String (i) + "]"); ! result)
                return result;

        return ::testing::AssertionSuccess();
    }

    if (auto* object = expected.getDynamicObject())
    {
        const auto& members = object->getProperties();
        // Objects compare member counts, then look each expected member up by name. Member order
        // therefore does not matter, and a member missing from the actual object reads as void and
        // fails on type.
        const auto& otherMembers = actual.getDynamicObject()->getProperties();
        if (members.size() != otherMembers.size())
            return ::testing::AssertionFailure() << path << ": " << members.size() << " vs " << otherMembers.size() << " members";

        for (const auto& member : members)
            if (auto result = sameVar (member.value, otherMembers[member.name], path + "." + member.name.toString()); ! result)
                return result;

        return ::testing::AssertionSuccess();
    }

    // Doubles are compared by exact numeric value through casts, so 0.0 and -0.0 count as equal;
    // every other leaf uses var's own equality.
    if (expected.isDouble() ? (double) expected != (double) actual : expected != actual)
        return ::testing::AssertionFailure() << path << ": " << expected.toString() << " vs " << actual.toString();

    return ::testing::AssertionSuccess();
}

// What the unit and its simulator stream, as the receiver divides it.
std::vector<std::string> simulatedParts()
{
    // One frame with a few values moved from the defaults, an override set and both meters
    // negative.
    unitsim::StreamFrame frame;
    frame.values = unitsim::defaultKnobValues();
    frame.values[0] = 255;
    frame.values[10] = 15;
    frame.overrides[3] = true;
    frame.firstMeter = -1200;
    frame.secondMeter = -500;

    std::vector<std::string> parts;
    // Two flag encodings times five stream forms, each split into two parts: 20 texts in all.
    for (const auto asBooleans : { false, true })
    {
        frame.flagsAsBooleans = asBooleans;
        for (const auto form : { unitsim::StreamForm::normal, unitsim::StreamForm::oversized, unitsim::StreamForm::wrongTypes,
                                 unitsim::StreamForm::shortEntries, unitsim::StreamForm::emptyEntries })
        {
            const auto text = unitsim::composeStreamText (frame, form);
            // The knob part is the text up to and including the first "]]" plus a closing brace.
            // The compressor part is an opening brace plus what follows the separator and the one
            // character after it. So {"knobs":[[1]], "comp":[2]} gives {"knobs":[[1]]} and
            // {"comp":[2]}.
            const auto separator = text.find ("]],");
            parts.push_back (text.substr (0, separator + 2) + "}");
            parts.push_back ("{" + text.substr (separator + 4));
        }
    }
    return parts;
}
} // namespace

// The reader replaces juce::JSON::parse at the stream's edge: for every well-formed report it
// gives exactly what JUCE gave.
TEST (UnitReportParser, ReadsWellFormedReportsExactlyAsJuceDid)
{
    // Hand-written texts covering the knob and compressor shapes the report tests use, number
    // edges, escapes, nesting, white space, trailing text and a duplicate key.
    std::vector<std::string> texts {
        R"({"knobs":[[10,0,0,0,0],[20,1,2,3,1]], "comp":[-500,-1200]})",
        R"({"knobs":[[1,0,0,0,true],[2,0,0,0,false]]})",
        R"({"comp":[11,22]})", R"({"comp":[33]})", R"({"comp":7})", R"({"comp":7.5})", R"({"comp":[]})",
        R"({"comp":"x"})", R"({"comp":{"a":1}})", R"({"comp":9999999999})", R"({"comp":[1.9,-2.7,5]})",
        R"({"comp":["12abc",true]})", R"({"comp":[1e300,-1e300]})", R"({"comp":["-99999999999",null]})",
        R"({"knobs":[]})", R"({"knobs":7})", R"({"knobs":[5,[1,0,0,0,1]]})", R"({})",
        // Number forms at the edges of JUCE's int and int64 types.
        R"({"n":[0,-0,2147483647,2147483648,-2147483647,-2147483648,9223372036854775807,-9223372036854775807]})",
        R"({"n":[1.5,-1.5,1e3,1E3,1e+3,1e-3,-2.5e-3,0.1,123456.789,6.02214076e23,1e-300,0.0,-0.0]})",
        // Strings, escapes, nesting, white space, and text after the object.
        R"({"s":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20ac", "e":"", "u":"\u00fc\u00df"})",
        R"({"o":{"p":{"q":[[[1]],{"r":null}]}}})",
        " \t\r\n{ \"knobs\" : [ [ 1 , 0 , 0 , 0 , 0 ] ] }\n",
        R"({"knobs":[[3,0,0,0,1]]} trailing words ]], "comp":[1,2]})",
        R"({"a":1,"a":2})",
    };

    for (const auto& part : simulatedParts())
        texts.push_back (part);

    for (const auto& text : texts)
    {
        // Both readers get the same UTF-8 decoded text.
        const auto juceText = juce::String::fromUTF8 (text.data(), (int) text.size());
        const auto expected = juce::JSON::parse (juceText);
        // JUCE must read each text as an object first; otherwise two void results would compare
        // equal and the case would pass without testing anything.
        ASSERT_NE (expected.getDynamicObject(), nullptr) << text;
        EXPECT_TRUE (sameVar (expected, UnitReportParser::parse (juceText))) << text;
    }
}

// Texts on which JUCE's reader overflowed, read past the end or recursed without bound: each is
// either refused whole or read with its long digit runs as doubles, which the report's own
// conversions then clamp.
TEST (UnitReportParser, HostileTextsAreRefusedOrSaturated)
{
    // 23 nines, beyond any int64, and 100000 opening brackets that are never closed.
    const auto huge = std::string ("99999999999999999999999");
    const auto deep = std::string (100000, '[');

    struct Case
    {
        std::string text;
        const char* expected; // JSON of the result as JUCE writes it; nullptr: refused
    };

    const Case cases[] {
        { "{\"knobs\":[[" + huge + ",0,0,0," + huge + "]], \"comp\":[" + huge + ", 1]}",
          R"({"knobs": [[9.999999999999999e22, 0, 0, 0, 9.999999999999999e22]], "comp": [9.999999999999999e22, 1]})" },
        { "{\"comp\":[-" + huge + "]}", R"({"comp": [-9.999999999999999e22]})" },
        { "{\"comp\":-18446744073709551616}", R"({"comp": -1.844674407370955e19})" },
        { "{\"comp\":18446744073709551615}", R"({"comp": 1.844674407370955e19})" },
        { "{\"comp\": -", nullptr },
        { "{\"comp\": -}", nullptr },
        { "{\"comp\": - 5}", nullptr },
        { "{\"comp\":[1e400]}", nullptr },
        { "{\"comp\":[NaN]}", nullptr },
        { "{\"comp\":[Infinity]}", nullptr },
        { "{\"comp\":[1.]}", nullptr },
        { "{\"comp\":[007]}", nullptr },
        { "{\"knobs\":" + deep, nullptr },
        { "{\"knobs\":" + std::string (31, '[') + std::string (31, ']') + "}", R"({"knobs": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})" },
        { "{\"knobs\":" + std::string (32, '[') + std::string (32, ']') + "}", nullptr },
        { "{\"knobs\":[[9", nullptr },
        { "{\"knobs\":[[9,0,0,0,1]", nullptr },
        { "{\"s\":\"unterminated", nullptr },
        { "{\"s\":\"\\u12", nullptr },
        { "{\"s\":\"\\u0000\"}", nullptr },
        { "{\"\":1}", nullptr },
        { "{\"knobs\":[[1,0,0,0,1],]}", nullptr },
        { "{'knobs':[[1]]}", nullptr },
        { "[[1,0,0,0,1]]", nullptr },
        { "5", nullptr },
        { "", nullptr },
        { "   ", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 80));
        const auto result = UnitReportParser::parse (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));

        if (c.expected == nullptr)
            EXPECT_TRUE (result.isVoid());
        else
            EXPECT_EQ (juce::JSON::toString (result, true), c.expected);
    }
}
