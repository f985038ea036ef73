/*
 * Draws the message box's text and places its one or two buttons. A click reaches the owner's
 * callback as true for the first button and false for the second. The second button exists only
 * when its text is not empty. Both buttons share one width and sit centred near the bottom, with
 * the abort button on the left.
 */
#include "editor/windows/InfoWindowContent.h"

#include <algorithm>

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
constexpr int buttonGap = 8;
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
    // At most six lines with no horizontal squashing (scale 1.0); the bottom 96 px stay free for
    // the buttons.
    g.drawFittedText (message, messageInsetX, messageTop, getWidth() - 2 * messageInsetX,
                      getHeight() - messageBottomReserve, juce::Justification::centredTop, maxMessageLines, 1.0f);
}

// Both buttons get one width, wide enough for the longer text on one line at the button's font:
// squeezed into the usual 78 pixels, "Connect anyway" broke into two unreadable lines.
int InfoWindowContent::fittingButtonWidth() const
{
    auto width = std::max (buttonWidth, okButton->getBestWidthForHeight (buttonHeight));

    if (abortButton != nullptr)
        width = std::max (width, abortButton->getBestWidthForHeight (buttonHeight));

    const auto buttons = abortButton != nullptr ? 2 : 1;
    // Each button's share of the inner width: for content 340 px wide, (340 - 48 - 8) / 2 = 142
    // with two buttons, or 292 with one.
    const auto room = (getWidth() - 2 * messageInsetX - (buttons - 1) * buttonGap) / buttons;
    // A long text is capped at that share, but never below 78 px, even when the share is smaller.
    return std::max (buttonWidth, std::min (width, room));
}

void InfoWindowContent::resized()
{
    const auto w = getWidth();
    const auto top = getHeight() - buttonBottomOffset;
    const auto width = fittingButtonWidth();

    if (abortButton != nullptr)
    {
        // The pair meets 4 px either side of the centre: for w = 340 and width 100, abort spans
        // 66–166 and OK spans 174–274.
        abortButton->setBounds (w / 2 - buttonGap / 2 - width, top, width, buttonHeight);
        okButton->setBounds (w / 2 + buttonGap / 2, top, width, buttonHeight);
        return;
    }

    okButton->setBounds (w / 2 - width / 2, top, width, buttonHeight);
}

void InfoWindowContent::buttonClicked (juce::Button* button)
{
    // The window deletes itself (and this content) inside the call: call a copy, not the member.
    const auto report = onButton;

    // With no callback a click does nothing and the window stays open.
    if (report == nullptr)
        return;

    if (button == okButton.get())
        report (true);
    else if (button == abortButton.get())
        report (false);
}
