#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace KAW
{
// The front-panel picture behind the knobs: drawn once, or twice stacked at its own size while
// Dual Mono shows the second channel. Rendered through a cached image, so it is drawn again
// only after a repaint request. Message thread only.
class BackgroundImage : public juce::Component
{
public:
    // The second picture, if valid, is the lower one of the stacked pair.
    explicit BackgroundImage (const juce::Image& picture, const juce::Image& lowerPicture = {});
    ~BackgroundImage() override;

    void paint (juce::Graphics& g) override;

    void setDualMono (bool shouldShowTwice) noexcept { dualMono = shouldShowTwice; }
    // The lower picture of the stacked pair, given when it is first needed.
    void setLowerPicture (const juce::Image& lowerPicture);
    bool isDualMono() const noexcept { return dualMono; }

private:
    std::unique_ptr<juce::Image> image;
    juce::Image lowerImage;
    std::atomic<bool> dualMono { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundImage)
};
} // namespace KAW
