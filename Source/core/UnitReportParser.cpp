#include "core/UnitReportParser.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace KAW
{
namespace
{
using Json = nlohmann::json;

// Builds juce::var values from the parser's events. The parser itself keeps no recursion; this
// keeps the nesting bounded so that neither building nor freeing the result recurses deeply.
class VarBuilder : public nlohmann::json_sax<Json>
{
public:
    juce::var takeRoot() { return std::move (root); }

    bool null() override { return add ({}); }
    bool boolean (bool value) override { return add (value); }
    bool number_integer (number_integer_t value) override { return add (wholeNumber (value)); }
    bool number_unsigned (number_unsigned_t value) override
    {
        return value <= (number_unsigned_t) std::numeric_limits<juce::int64>::max() ? add (wholeNumber ((juce::int64) value))
                                                                                       : add ((double) value);
    }
    bool number_float (number_float_t value, const string_t&) override { return add (value); }

    bool string (string_t& value) override
    {
        if (holdsNul (value))
            return false;

        return add (juce::String::fromUTF8 (value.data(), (int) value.size()));
    }

    bool binary (binary_t&) override { return false; }

    bool start_object (std::size_t) override
    {
        if (! canNest())
            return false;

        open.push_back ({ juce::var (new juce::DynamicObject()), {} });
        return true;
    }

    bool key (string_t& name) override
    {
        // JUCE's reader refused these names, and with them the whole text.
        if (name.empty() || holdsNul (name))
            return false;

        open.back().key = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
        return true;
    }

    bool end_object() override { return close(); }

    bool start_array (std::size_t) override
    {
        // Only an object starts a report.
        if (open.empty() || ! canNest())
            return false;

        open.push_back ({ juce::var (juce::Array<juce::var>()), {} });
        return true;
    }

    bool end_array() override { return close(); }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Container
    {
        juce::var value;
        juce::Identifier key;
    };

    // As JUCE types them: int while the magnitude fits 31 bits, else int64.
    static juce::var wholeNumber (juce::int64 value)
    {
        constexpr juce::int64 intLimit = juce::int64 { 1 } << 31;
        return (value > -intLimit && value < intLimit) ? juce::var ((int) value) : juce::var (value);
    }

    static bool holdsNul (const string_t& text) { return text.find ('\0') != string_t::npos; }

    bool canNest() const { return (int) open.size() < UnitReportParser::maxNesting; }

    bool add (juce::var value)
    {
        // A report is an object: a bare value at the top ends the reading.
        if (open.empty())
            return false;

        auto& parent = open.back();

        if (auto* array = parent.value.getArray())
            array->add (std::move (value));
        else
            parent.value.getDynamicObject()->setProperty (parent.key, std::move (value));

        return true;
    }

    bool close()
    {
        auto finished = std::move (open.back().value);
        open.pop_back();

        if (! open.empty())
            return add (std::move (finished));

        root = std::move (finished);
        return true;
    }

    std::vector<Container> open;
    juce::var root;
};
} // namespace

juce::var UnitReportParser::parse (const juce::String& text)
{
    const auto* first = text.toRawUTF8();
    const auto* last = first + text.getNumBytesAsUTF8();
    VarBuilder builder;

    try
    {
        // Not strict: like JUCE's reader, whatever follows the first value is ignored.
        if (! Json::sax_parse (first, last, &builder, Json::input_format_t::json, false))
            return {};
    }
    catch (const std::exception&)
    {
        return {};
    }

    auto root = builder.takeRoot();
    return root.getDynamicObject() != nullptr ? root : juce::var();
}
} // namespace KAW
