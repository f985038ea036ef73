#include "editor/windows/InfoWindowContent.h"

namespace
{
constexpr float messageFontHeight = 15.0f;
constexpr int messageInsetX = 24;
constexpr int messageTop = 28;
constexpr int messageBottomReserve = 96;
constexpr int maxMessageLines = 6;
constexpr int buttonWidth = 78;
constexpr int buttonHeight = 24;
constexpr int buttonBottomOffset = 44;
constexpr int twoButtonLeftOffset = 82;
constexpr int twoButtonRightOffset = 4;
} // namespace

InfoWindowContent::InfoWindowContent (const juce::String& messageText, const juce::String& okText,
                                      const juce::String& abortText, std::function<void (bool)> onButtonToUse)
    : message (messageText),
      onButton (std::move (onButtonToUse))
{
    okButton = makeButton ("ok", okText);

    if (abortText.isNotEmpty())
        abortButton = makeButton ("abort", abortText);
}

InfoWindowContent::~InfoWindowContent() = default;

std::unique_ptr<juce::TextButton> InfoWindowContent::makeButton (const juce::String& name, const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (text);
    button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button->addListener (this);
    addAndMakeVisible (*button);
    return button;
}

void InfoWindowContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colours::white);
    g.setFont (messageFontHeight);
    g.drawFittedText (message, messageInsetX, messageTop, getWidth() - 2 * messageInsetX,
                      getHeight() - messageBottomReserve, juce::Justification::centredTop, maxMessageLines, 1.0f);
}

void InfoWindowContent::resized()
{
    const auto w = getWidth();
    const auto top = getHeight() - buttonBottomOffset;

    if (abortButton != nullptr)
    {
        abortButton->setBounds (w / 2 - twoButtonLeftOffset, top, buttonWidth, buttonHeight);
        okButton->setBounds (w / 2 + twoButtonRightOffset, top, buttonWidth, buttonHeight);
        return;
    }

    okButton->setBounds (w / 2 - buttonWidth / 2, top, buttonWidth, buttonHeight);
}

void InfoWindowContent::buttonClicked (juce::Button* button)
{
    // The window deletes itself (and this content) inside the call: call a copy, not the member.
    const auto report = onButton;

    if (report == nullptr)
        return;

    if (button == okButton.get())
        report (true);
    else if (button == abortButton.get())
        report (false);
}
