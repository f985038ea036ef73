/*
 * Builds JUCE's standalone window with a single channel layout of no inputs and two outputs, the
 * default look-and-feel's window background colour, and the caller's settings object.
 */
#include "StandaloneWindow.h"

#include <iterator>

namespace
{
constexpr short outputChannels = 2;
} // namespace

std::unique_ptr<juce::StandaloneFilterWindow> makeStandaloneWindow (juce::PropertySet* settings)
{
    const juce::StandalonePluginHolder::PluginInOuts outputOnly[] = { { 0, outputChannels } };

    return std::make_unique<juce::StandaloneFilterWindow> (
        JucePlugin_Name,
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings, false, juce::String(), nullptr,
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> (outputOnly, (int) std::size (outputOnly)));
}
