/*
 * Fills the about box. The Close button and a link to the maker's domain are child buttons; the
 * embedded logo and the version and serial lines are painted onto the background. All positions
 * are fixed rectangles in the 300 x 300 design. Close asks the enclosing DocumentWindow to close,
 * so the window decides how it goes.
 */
#include "editor/windows/AboutUsContent.h"

#include "BinaryData.h"
#include "editor/widgets/WebLinkButton.h"

namespace
{
const juce::Rectangle<float> logoArea { 50.0f, 30.0f, 200.0f, 36.0f };
const juce::Rectangle<int> versionArea { 0, 100, 300, 24 };
const juce::Rectangle<int> serialArea { 0, 175, 300, 24 };
const juce::Rectangle<int> webLinkArea { 75, 137, 150, 20 };
const juce::Rectangle<int> closeButtonArea { 112, 240, 78, 24 };
constexpr float textHeight = 13.0f;
} // namespace

juce::URL AboutUsContent::makerSite()
{
    return juce::URL (JucePlugin_ManufacturerWebsite);
}

// The serial line is serialLabel followed directly by serial, with no separator added between
// them.
AboutUsContent::AboutUsContent (juce::String serial, juce::String version, juce::String serialLabel)
    : versionLine ("Version: " + version),
      serialLine (serialLabel + serial)
{
    closeButton = std::make_unique<juce::TextButton> ("new button");
    closeButton->setButtonText ("Close");
    closeButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    const auto site = makerSite();
    // The link shows only the host part of the address, as its text and tooltip, while a click
    // opens the full URL.
    const auto hostName = site.getDomain();
    webLink = std::make_unique<WebLinkButton> (hostName, site);
    webLink->setTooltip (hostName);
    webLink->setButtonText (hostName);
    webLink->setColour (juce::HyperlinkButton::textColourId, juce::Colours::white);
    addAndMakeVisible (*webLink);

    // A logo that fails to load gives an invalid image, which paint then skips.
    logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);

    setSize (contentSize, contentSize);
}

AboutUsContent::~AboutUsContent()
{
    closeButton->removeListener (this);
}

void AboutUsContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colours::white);

    if (logo.isValid())
        g.drawImage (logo, logoArea, juce::RectanglePlacement::stretchToFit);

    g.setFont (juce::Font (textHeight));
    g.drawText (versionLine, versionArea, juce::Justification::centred, true);
    g.drawText (serialLine, serialArea, juce::Justification::centred, true);
}

void AboutUsContent::resized()
{
    if (closeButton != nullptr)
        closeButton->setBounds (closeButtonArea);

    if (webLink != nullptr)
        webLink->setBounds (webLinkArea);
}

void AboutUsContent::buttonClicked (juce::Button* button)
{
    // Only the Close button is handled here; the link handles its own clicks.
    if (button != closeButton.get())
        return;

    // This goes through the window's own close handling, which for AboutUs deletes the window and
    // this content with it. Nothing may touch members after this call.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}
