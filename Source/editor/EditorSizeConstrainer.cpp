#include "editor/EditorSizeConstrainer.h"

#include "editor/EditorScale.h"

namespace
{
// Larger than any screen: the limit until the editor knows its room.
constexpr int unboundedRoom = 1 << 20;
// Only keeps a drag from reaching an empty editor; a host may make it as small as it likes above it.
constexpr int smallestWidth = 16;
} // namespace

EditorSizeConstrainer::EditorSizeConstrainer()
{
    setRoom ({ unboundedRoom, unboundedRoom });
    setLayout (false);
}

void EditorSizeConstrainer::setLayout (bool dualMonoLayout)
{
    dualMono = dualMonoLayout;
    setFixedAspectRatio ((double) EditorScale::designWidth / EditorScale::designHeightFor (dualMono));
    updateLimits();
}

void EditorSizeConstrainer::setRoom (juce::Rectangle<int> room)
{
    if (room.isEmpty())
        return;

    roomWidth = room.getWidth();
    roomHeight = room.getHeight();
    updateLimits();
}

// Both limits come from one shaped size, so neither side can pull the other past the room.
void EditorSizeConstrainer::updateLimits()
{
    const auto smallest = smallestWidth;
    const auto largest = EditorScale::largestWidthWithin ({ roomWidth, roomHeight }, dualMono);
    setSizeLimits (smallest, EditorScale::heightForWidth (smallest, dualMono),
                   largest, EditorScale::heightForWidth (largest, dualMono));
}

juce::Point<int> EditorSizeConstrainer::sizeForWidth (int width) const noexcept
{
    const auto limited = juce::jlimit (getMinimumWidth(), getMaximumWidth(), width);
    return { limited, EditorScale::heightForWidth (limited, dualMono) };
}

void EditorSizeConstrainer::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    // JUCE rounds the side it derives; the layout's own rule decides the height exactly.
    const auto size = sizeForWidth (bounds.getWidth());
    const juce::ScopedValueSetter<bool> marking (applying, true);
    juce::ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds.withSize (size.x, size.y));
}
