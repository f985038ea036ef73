/*
 * Lays out the Device Settings tab. It holds a brightness slider when that parameter exists, then
 * any controls the editor hands over. They form one column from the top, each a fixed 220 x 80
 * item centred across the width, with 10 px above and to the left of it. The component owns every
 * control: the slider through a unique_ptr, the rest through the OwnedArray.
 */
#include "editor/windows/DeviceSettingsComponent.h"

#include "editor/widgets/LabeledSlider.h"
#include "editor/windows/SettingsWindow.h"

namespace
{
constexpr const char* brightnessParameterId = "7";
constexpr float itemWidth = 220.0f;
constexpr float itemHeight = 80.0f;
constexpr float itemMargin = 10.0f;
} // namespace

DeviceSettingsComponent::DeviceSettingsComponent (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
{
    // Parameter "7" may be missing from the state; then the tab has no brightness slider and
    // getBrightnessSlider returns null.
    if (auto* brightness = valueTreeState.getParameter (brightnessParameterId))
    {
        brightnessSlider = std::make_unique<LabeledSlider> (*brightness, valueTreeState, "Brightness Screen & LED");
        addAndMakeVisible (*brightnessSlider);
    }
}

DeviceSettingsComponent::~DeviceSettingsComponent() = default;

void DeviceSettingsComponent::addControl (std::unique_ptr<juce::Component> control)
{
    addAndMakeVisible (*control);
    // Ownership passes to the array only after the control is a child, so the array deletes it
    // along with this component.
    controls.add (control.release());
}

void DeviceSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (SettingsWindow::backgroundColour));
}

void DeviceSettingsComponent::resized()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // Every child is laid out in the order it was added, so the brightness slider from the
    // constructor comes first and addControl's controls follow.
    for (auto* child : getChildren())
        box.items.add (juce::FlexItem (*child)
                           .withWidth (itemWidth)
                           .withHeight (itemHeight)
                           .withMargin (juce::FlexItem::Margin (itemMargin, 0.0f, 0.0f, itemMargin))
                           .withFlex (0.0f, 1.0f, 0.0f));

    box.performLayout (getLocalBounds().toFloat());
}
