/*
 * A popup menu item that draws a face thumbnail, either given outright or fetched through a source
 * when getIdealSize or paint first needs it. While highlighted (set by mouseEnter, cleared by
 * mouseExit), paint fills the item with the highlight colour before drawing the thumbnail.
 */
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

DVKMeterMenuItem::DVKMeterMenuItem (ThumbnailSource sourceToUse)
    : juce::PopupMenu::CustomComponent (true),
      source (std::move (sourceToUse))
{
}

const juce::Image* DVKMeterMenuItem::getThumbnail()
{
    // The source is called once and then dropped, so its result, even a null pointer, is kept for
    // every later call.
    if (source != nullptr)
    {
        thumbnail = source();
        source = nullptr;
    }

    return thumbnail;
}

DVKMeterMenuItem::~DVKMeterMenuItem() = default;

void DVKMeterMenuItem::mouseEnter (const juce::MouseEvent&) { highlighted = true; }
void DVKMeterMenuItem::mouseExit (const juce::MouseEvent&) { highlighted = false; }

void DVKMeterMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    const auto* picture = getThumbnail();
    const auto valid = picture != nullptr && picture->isValid();
    // The item takes the thumbnail's own size, or 0 by 0 when there is none.
    idealWidth = valid ? picture->getWidth() : 0;
    idealHeight = valid ? picture->getHeight() : 0;
}

void DVKMeterMenuItem::paint (juce::Graphics& g)
{
    if (highlighted)
        g.fillAll (juce::Colour (highlightColour));

    const auto* picture = getThumbnail();

    if (picture != nullptr && picture->isValid())
        g.drawImage (*picture, thumbnailOffset, thumbnailOffset, thumbnailWidth, thumbnailHeight,
                     0, 0, thumbnailWidth, thumbnailHeight, false);
}
