/*
 * A titled slider with two modes, told apart by attachment. With an attachment, the parameter
 * drives the slider both ways. Without one, the slider writes its value to a state property, and a
 * tree listener copies changes to that property back into the slider.
 */
#include "editor/widgets/LabeledSlider.h"

#include "editor/MessageThreadCall.h"

namespace
{
constexpr int sliderInset = 10;
} // namespace

LabeledSlider::LabeledSlider (juce::RangedAudioParameter& parameter, juce::AudioProcessorValueTreeState& state,
                              const juce::String& title)
    : slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow),
      valueTreeState (state),
      propertyName (title)
{
    setUpSlider (title);
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider, nullptr);
}

LabeledSlider::LabeledSlider (const juce::Identifier& property, juce::AudioProcessorValueTreeState& state)
    : slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow),
      valueTreeState (state),
      propertyName (property.toString())
{
    setUpSlider (propertyName);

    // Writes only in property mode. ValueTree skips notifying listeners when a value is unchanged,
    // so the echo from setValue below does not loop.
    slider.onValueChange = [this]
    {
        if (attachment == nullptr)
            valueTreeState.state.setProperty (propertyName, slider.getValue(), nullptr);
    };

    // The listener is added only in property mode, which is why the destructor removes it only
    // when attachment is null.
    valueTreeState.state.addListener (this);
}

LabeledSlider::~LabeledSlider()
{
    if (attachment == nullptr)
        valueTreeState.state.removeListener (this);
}

void LabeledSlider::setUpSlider (const juce::String& title)
{
    setText (title);
    setTextLabelPosition (juce::Justification::centredTop);
    addAndMakeVisible (slider);
    // Values show as whole numbers in the text box.
    slider.setNumDecimalPlacesToDisplay (0);
}

void LabeledSlider::resized()
{
    slider.setBounds (sliderInset, sliderInset, juce::jmax (0, getWidth() - 2 * sliderInset),
                      juce::jmax (0, getHeight() - 2 * sliderInset));
}

void LabeledSlider::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Notifications for any other property, or any notification while bound to a parameter, are
    // ignored.
    if (attachment != nullptr || property.toString() != propertyName)
        return;

    // The lambda receives the slider as an argument and reads the property when it runs, so the
    // latest value is shown.
    MessageThreadCall::run (*this, [] (LabeledSlider& labeled)
    {
        const auto value = (double) labeled.valueTreeState.state.getProperty (labeled.propertyName);
        // Asynchronous, so onValueChange runs later and writes the same value back, which the tree
        // ignores.
        labeled.slider.setValue (value, juce::sendNotificationAsync);
    });
}
