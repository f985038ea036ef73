/*
 * Puts a combo box inside a titled group frame and binds it to a parameter with no undo manager.
 */
#include "editor/widgets/LabeledComboBox.h"

namespace
{
constexpr int comboInset = 20;
} // namespace

LabeledComboBox::LabeledComboBox (const juce::String& title, juce::RangedAudioParameter& parameter)
    : comboBox (title)
{
    setText (title);
    setTextLabelPosition (juce::Justification::centredTop);
    addAndMakeVisible (comboBox);
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, comboBox, nullptr);
}

LabeledComboBox::~LabeledComboBox() = default;

void LabeledComboBox::resized()
{
    // The box sits 20 pixels in from each edge; jmax keeps its size at 0 when the frame is under
    // 40 pixels.
    comboBox.setBounds (comboInset, comboInset, juce::jmax (0, getWidth() - 2 * comboInset),
                        juce::jmax (0, getHeight() - 2 * comboInset));
}
