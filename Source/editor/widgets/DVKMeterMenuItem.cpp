#include "editor/widgets/DVKMeterMenuItem.h"

namespace
{
constexpr juce::uint32 highlightColour = 0x96133ba4;
constexpr int thumbnailOffset = 10;
constexpr int thumbnailWidth = 200;
constexpr int thumbnailHeight = 120;
} // namespace

DVKMeterMenuItem::DVKMeterMenuItem (const juce::Image* thumbnailToShow)
    : juce::PopupMenu::CustomComponent (true),
      thumbnail (thumbnailToShow)
{
}

DVKMeterMenuItem::~DVKMeterMenuItem() = default;

void DVKMeterMenuItem::mouseEnter (const juce::MouseEvent&) { highlighted = true; }
void DVKMeterMenuItem::mouseExit (const juce::MouseEvent&) { highlighted = false; }

void DVKMeterMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    const auto valid = thumbnail != nullptr && thumbnail->isValid();
    idealWidth = valid ? thumbnail->getWidth() : 0;
    idealHeight = valid ? thumbnail->getHeight() : 0;
}

void DVKMeterMenuItem::paint (juce::Graphics& g)
{
    if (highlighted)
        g.fillAll (juce::Colour (highlightColour));

    if (thumbnail != nullptr && thumbnail->isValid())
        g.drawImage (*thumbnail, thumbnailOffset, thumbnailOffset, thumbnailWidth, thumbnailHeight,
                     0, 0, thumbnailWidth, thumbnailHeight, false);
}
