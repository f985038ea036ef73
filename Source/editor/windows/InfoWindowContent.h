/*
 * Declares the component inside a message window, which holds the message text and owns both
 * buttons through unique_ptrs. It registers as its own button listener, so `buttonClicked` is
 * where a press becomes the call to the stored `onButton`.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The inside of an InfoWindow: the message and one or two buttons. OK reports true, the second
// button false, through `onButton`. Message thread only.
class InfoWindowContent : public juce::Component,
                          public juce::Button::Listener
{
public:
    InfoWindowContent (const juce::String& message, const juce::String& okText,
                       const juce::String& abortText, std::function<void (bool)> onButton);
    ~InfoWindowContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // These getters hand out non-owning pointers that stay valid only while this content lives,
    // because the unique_ptrs below own the buttons.
    juce::TextButton* getOkButton() const noexcept { return okButton.get(); }
    juce::TextButton* getAbortButton() const noexcept { return abortButton.get(); }
    const juce::String& getMessage() const noexcept { return message; }

    // This is the same value PresetSaveDialog fills its background with.
    static constexpr juce::uint32 backgroundColour = 0xff30514c;

private:
    int fittingButtonWidth() const;
    std::unique_ptr<juce::TextButton> makeButton (const juce::String& name, const juce::String& text);

    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> abortButton;
    juce::String message;
    std::function<void (bool)> onButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindowContent)
};
