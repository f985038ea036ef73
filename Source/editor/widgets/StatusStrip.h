#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A coloured one-line status under a VU face. Clicks fall through to the editor behind it.
// Message thread only.
class StatusStrip : public juce::Component
{
public:
    enum Kind
    {
        normal = 0,
        searching = 1,
        fault = 2
    };

    StatusStrip();
    ~StatusStrip() override;

    void setStatus (int newKind, const juce::String& newText);

    int getKind() const noexcept { return kind; }
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    static juce::Colour fillColourFor (int kind);
    static juce::Colour textColourFor (int kind);

private:
    int kind = searching;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusStrip)
};
