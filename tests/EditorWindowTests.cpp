// The editor window: scale memory, Dual Mono height, state from other threads, state replacement,
// and repeated opening and closing.
#include "editor/EditorScale.h"
#include "support/EditorFixture.h"

#include <thread>

using namespace StateIdentifiers;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
constexpr int waitMs = 5000;

bool isUniformScale (const juce::AffineTransform& t, float scale)
{
    return juce::approximatelyEqual (t.mat00, scale) && juce::approximatelyEqual (t.mat11, scale)
           && t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat02 == 0.0f && t.mat12 == 0.0f;
}

class EditorWindow : public testsupport::EditorFixture
{
protected:
    void storeScale (const juce::var& value)
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        file.setValue (WrappedDVKEditor::scaleFactorKey, value);
        ASSERT_TRUE (file.save());
    }

    double storedScale()
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        return file.getDoubleValue (WrappedDVKEditor::scaleFactorKey, -1.0);
    }

    bool sizeIs (int width, int height) const
    {
        return editor->getWidth() == width && editor->getHeight() == height;
    }
};
} // namespace

TEST_F (EditorWindow, FirstOpeningAtDesignSizeWritesTheScale)
{
    EXPECT_FALSE (settingsFile().exists());

    auto& window = openEditor();
    EXPECT_EQ (window.getWidth(), 1600);
    EXPECT_EQ (window.getHeight(), 487);
    EXPECT_TRUE (window.isResizable());

    closeEditor();
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (storedScale(), 1.0);
}

TEST_F (EditorWindow, StoredScaleDecidesTheOpeningSize)
{
    struct Case { juce::var stored; bool dualMono; int width, height; };
    const Case cases[] = {
        { 0.5, true, 800, 462 },
        { 0.7, false, 1120, 340 },
        { 0.75, false, 1200, 365 },
        // Values no window can use are read back sane.
        { 0.0, false, 1600, 487 },
        { -2.0, false, 1600, 487 },
        { "nan", false, 1600, 487 },
        { "garbage", false, 1600, 487 },
        { 0.0001, true, 400, 231 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString() + (c.dualMono ? " dual" : " single"));
        state().setProperty (DUAL_MONO, c.dualMono, nullptr);
        storeScale (c.stored);

        openEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (access().content().getHeight(), c.dualMono ? 924 : 487);
        closeEditor();
    }
}

TEST_F (EditorWindow, StoredScaleTooLargeForTheScreenOpensFittingIt)
{
    juce::Rectangle<int> screen;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.userArea.getWidth() * display.userArea.getHeight() > screen.getWidth() * screen.getHeight())
            screen = display.userArea;
    ASSERT_FALSE (screen.isEmpty());

    for (const bool dualMono : { false, true })
    {
        SCOPED_TRACE (dualMono ? "dual" : "single");
        state().setProperty (DUAL_MONO, dualMono, nullptr);
        storeScale (4.0);

        openEditor();
        EXPECT_LE (editor->getWidth(), screen.getWidth());
        EXPECT_LE (editor->getHeight(), screen.getHeight());
        EXPECT_TRUE (editor->getWidth() == screen.getWidth() || editor->getHeight() == screen.getHeight())
            << "as large as fits: " << editor->getWidth() << " x " << editor->getHeight();
        closeEditor();
    }
}

TEST_F (EditorWindow, ScaleRoundTripsWithoutDrift)
{
    for (const auto width : { 1120, 1119, 1000, 800, 1240 })
    {
        SCOPED_TRACE (width);
        openEditor().setSize (width, EditorScale::heightForWidth (width, false));
        closeEditor();

        for (int opening = 0; opening < 3; ++opening)
        {
            openEditor();
            EXPECT_EQ (editor->getWidth(), width) << "opening " << opening;
            EXPECT_EQ (editor->getHeight(), EditorScale::heightForWidth (width, false));
            closeEditor();
        }
    }
}

TEST_F (EditorWindow, ContentIsScaledToTheWidth)
{
    auto& window = openEditor();
    window.setSize (800, 243);

    auto& content = access().content();
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1600, 487));
    EXPECT_TRUE (isUniformScale (content.getTransform(), 0.5f));

    // A host resize through the constrainer keeps the aspect ratio, and the content follows.
    window.setBoundsConstrained ({ 0, 0, 1200, 100 });
    EXPECT_NEAR (window.getHeight(), window.getWidth() * 487.0 / 1600.0, 1.0);
    const auto scale = (float) window.getWidth() / 1600.0f;
    EXPECT_TRUE (isUniformScale (content.getTransform(), scale));
}

TEST_F (EditorWindow, DualMonoChangesTheHeightAndKeepsTheWidth)
{
    storeScale (0.7);
    openEditor();
    ASSERT_TRUE (sizeIs (1120, 340));

    state().setProperty (DUAL_MONO, true, nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1120, 646); }, waitMs));
    EXPECT_EQ (access().content().getHeight(), 924);
    EXPECT_TRUE (access().content().isDualMono());

    state().setProperty (DUAL_MONO, false, nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1120, 340); }, waitMs));
    EXPECT_EQ (access().content().getHeight(), 487);

    // Switched on and off before the posted calls run: the window ends at the last state.
    state().setProperty (DUAL_MONO, true, nullptr);
    state().setProperty (DUAL_MONO, false, nullptr);
    pumpPending();
    EXPECT_TRUE (sizeIs (1120, 340));
}

TEST_F (EditorWindow, DualMonoFromAHostThreadIsAppliedOnTheMessageThread)
{
    openEditor();
    ASSERT_TRUE (sizeIs (1600, 487));

    // A host restoring its state on a thread of its own writes DUAL_MONO there.
    std::thread hostThread ([tree = state()]() mutable { tree.setProperty (DUAL_MONO, true, nullptr); });
    hostThread.join();

    EXPECT_FALSE (access().content().isDualMono()) << "nothing is touched off the message thread";
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1600, 924); }, waitMs));
    EXPECT_TRUE (access().content().isDualMono());
    EXPECT_TRUE (access().vuMeter (1).isVisible());
    EXPECT_TRUE (access().statusStrip (1).isVisible());
    EXPECT_EQ (access().background().getHeight(), 874);
}

TEST_F (EditorWindow, ConnectionChangesFromAHostThreadArePosted)
{
    openEditor();
    EXPECT_FALSE (access().knobs()[0]->isEnabled());

    std::thread hostThread ([this] { setConnected (true); state().setProperty (COMP, -3200, nullptr); });
    hostThread.join();

    ASSERT_TRUE (pumpUntil ([this] { return access().knobs()[0]->isEnabled(); }, waitMs));
    EXPECT_EQ (access().ipLabel().getText(), "10.77.0.2");
    EXPECT_EQ (access().needle (0).getTargetValue(), -3200.0f);
}

TEST_F (EditorWindow, ReplacedStateIsFollowed)
{
    setConnected (true);
    openEditor();
    auto& apvts = processor->getValueTreeState();

    auto newState = apvts.copyState();
    newState.setProperty (DUAL_MONO, true, nullptr);
    newState.setProperty (COMP, -8000, nullptr);
    newState.removeProperty ("meterImageNumber", nullptr);
    {
        juce::ValueTree flag (MANUAL_OVERRIDE);
        flag.setProperty (MANUAL_OVERRIDE, true, nullptr);
        newState.getChildWithProperty ("id", "3").appendChild (flag, nullptr);
    }
    auto oldState = state();
    apvts.replaceState (newState);

    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1600, 924); }, waitMs));
    EXPECT_TRUE (access().content().isDualMono());
    EXPECT_EQ (access().needle (0).getTargetValue(), -8000.0f);
    EXPECT_TRUE (state().hasProperty ("meterImageNumber"));

    // Knob "3" (Output) is entry 3 of the descriptors.
    auto& output = *access().knobs()[3];
    EXPECT_TRUE (output.isOverrideShown());
    EXPECT_EQ (output.getParamTree(), newState.getChildWithProperty ("id", "3"));

    // The old tree is not heard any more; the new one is.
    juce::ValueTree oldFlag (MANUAL_OVERRIDE);
    oldFlag.setProperty (MANUAL_OVERRIDE, true, nullptr);
    oldState.getChildWithProperty ("id", "0").appendChild (oldFlag, nullptr);
    EXPECT_FALSE (access().knobs()[0]->isOverrideShown());
    setOverride ("0", true);
    EXPECT_TRUE (access().knobs()[0]->isOverrideShown());

    // The drag flag and the address are written to and read from the new tree.
    auto& content = access().content();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent drag (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &content, &content,
                                 juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, true);
    content.mouseDrag (drag);
    EXPECT_TRUE ((bool) newState.getProperty (MOUSE_DRAG));
    EXPECT_FALSE ((bool) oldState.getProperty (MOUSE_DRAG));
    newState.setProperty (DEVICE_IP, "10.77.0.3", nullptr);
    EXPECT_EQ (access().deviceIpValue().toString(), "10.77.0.3");
    EXPECT_EQ (access().ipLabel().getText(), "10.77.0.3");

    // The Dual Mono switch of the new tree drives the layout.
    newState.setProperty (DUAL_MONO, false, nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1600, 487); }, waitMs));
}

TEST_F (EditorWindow, OpeningAndClosingRepeatedlyLeavesNothingBehind)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();

    for (int round = 0; round < 25; ++round)
    {
        state().setProperty (DUAL_MONO, round % 2 == 1, nullptr);
        setConnected (round % 3 != 0);
        openEditor();
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << "the hidden settings window stays off the desktop";
        state().setProperty (COMP, -100 * round, nullptr);
        state().setProperty (DUAL_MONO, round % 2 == 0, nullptr);
        testsupport::pumpFor (round % 5 == 0 ? 150 : 5);
        closeEditor();
        pumpPending();
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << "round " << round;
    }
}
