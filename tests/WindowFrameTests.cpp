// A window whose frame timer went quiet (nothing painted for a while, no vblank listener): a
// repaint still reaches the screen promptly, and a VBlankAttachment added then gets its frames.
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
constexpr int shownWaitMs = 5000;
// Longer than a few frames, shorter than the 3 s after which the window lets go of its buffer.
constexpr int quietMs = 300;
// A frame is 10 to 17 ms; the bound only has to survive a loaded machine.
constexpr int promptMs = 1000;
constexpr int framesWanted = 10;

class CountingComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

class QuietWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setOpaque (true);
        window.setBounds (40, 40, 200, 120);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return window.paints > 0; }, shownWaitMs));
        pumpFor (quietMs);
    }

    void TearDown() override { window.removeFromDesktop(); }

    CountingComponent window;
};
} // namespace

TEST_F (QuietWindow, RepaintIsPaintedPromptly)
{
    for (int round = 0; round < 3; ++round)
    {
        const auto before = window.paints;
        window.repaint();
        EXPECT_TRUE (pumpUntil ([&] { return window.paints > before; }, promptMs)) << "round " << round;
        pumpFor (quietMs);
    }
}

TEST_F (QuietWindow, VBlankAttachmentGetsFramesUntilRemoved)
{
    int frames = 0;
    auto attachment = std::make_unique<juce::VBlankAttachment> (&window, [&frames] { ++frames; });
    EXPECT_TRUE (pumpUntil ([&] { return frames >= framesWanted; }, promptMs));

    // An animation that stops and starts again: the window goes quiet, then frames come back.
    attachment.reset();
    pumpFor (quietMs);
    frames = 0;
    attachment = std::make_unique<juce::VBlankAttachment> (&window, [&frames] { ++frames; });
    EXPECT_TRUE (pumpUntil ([&] { return frames >= framesWanted; }, promptMs));
}
