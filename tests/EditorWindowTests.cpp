// The editor window: scale memory, Dual Mono height, host windows that follow late or never,
// state from other threads, state replacement, and repeated opening and closing.
#include "editor/EditorScale.h"
#include "support/EditorFixture.h"

#include <cmath>
#include <thread>

using namespace StateIdentifiers;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
constexpr int waitMs = 5000;

// True only for a pure scale by the same factor on both axes, with no shear or offset. The tests
// use it to check that the content keeps its design size and is shrunk or grown only through its
// transform.
bool isUniformScale (const juce::AffineTransform& t, float scale)
{
    return juce::approximatelyEqual (t.mat00, scale) && juce::approximatelyEqual (t.mat11, scale)
           && t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat02 == 0.0f && t.mat12 == 0.0f;
}

// Tests that read and write the editor's stored scale directly in the properties file under the
// fixture's folder. Each helper opens its own PropertiesFile, so it sees what is on disk at that
// moment.
class EditorWindow : public testsupport::EditorFixture
{
protected:
    void storeScale (const juce::var& value)
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        file.setValue (WrappedDVKEditor::scaleFactorKey, value);
        // Saving must succeed, or the next opening would read an older value and the test would
        // check the wrong thing.
        ASSERT_TRUE (file.save());
    }

    double storedScale()
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        // -1.0 is returned when the key is missing. No valid scale is negative, so a missing value
        // cannot pass for a stored one.
        return file.getDoubleValue (WrappedDVKEditor::scaleFactorKey, -1.0);
    }

    bool sizeIs (int width, int height) const
    {
        return editor->getWidth() == width && editor->getHeight() == height;
    }

    juce::var storedValue()
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        // Returned as a var, so a stored string such as "garbage" can be compared unchanged.
        return file.getValue (WrappedDVKEditor::scaleFactorKey);
    }
};

// A host's window around the editor, as hosts embed it: a desktop window of its own that takes the
// size the editor asks for only after a delay, or never. Like JUCE's VST2 holder it may also hold
// the editor to its own size while it keeps it.
class HostStandIn : public juce::Component, private juce::Timer
{
public:
    // Passed as the answer delay, this makes the host record the editor's requests but never start
    // its timer, so the window keeps its opening size.
    static constexpr int never = -1;

    HostStandIn (juce::Component& editorToHold, int answerDelayMs, bool holdsTheEditor, juce::Point<int> position)
        : editor (&editorToHold), answerMs (answerDelayMs), holds (holdsTheEditor)
    {
        setOpaque (true);
        addAndMakeVisible (editorToHold);
        // The host window starts at the editor's current size at the given screen position. Only
        // later requests are delayed.
        setBounds (editorToHold.getBounds().withPosition (position));
        addToDesktop (0);
        setVisible (true);
    }

    ~HostStandIn() override
    {
        if (editor != nullptr)
            removeChildComponent (editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        // holdEditor sets the editor's bounds, which calls back here. Without the holding flag the
        // host would take its own size as a new request and ask again.
        if (holding || child != editor)
            return;

        // Only the size is kept. The answer resizes the host window itself, and the editor stays
        // at the host's origin.
        requested = child->getBounds().withPosition (0, 0);
        // Each new request restarts the timer, so a burst of requests is answered once, with the
        // last size, after the delay.
        if (answerMs != never)
            startTimer (std::max (1, answerMs));

        // The hold is posted, so the editor keeps the size it asked for until the message loop
        // runs. Then it is pressed back to the host's current bounds, as a holder that refuses the
        // change would do.
        if (holds)
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HostStandIn> (this)]
                                             {
                                                 if (safe != nullptr)
                                                     safe->holdEditor();
                                             });
    }

    void resized() override
    {
        // When the delayed answer resizes the host, a holding host stretches the editor to the new
        // size as well.
        if (holds)
            holdEditor();
    }

private:
    void timerCallback() override
    {
        stopTimer();
        setSize (requested.getWidth(), requested.getHeight());
    }

    void holdEditor()
    {
        // Restored to false when the function returns, so later requests from the editor are heard
        // again.
        const juce::ScopedValueSetter<bool> marking (holding, true);
        if (editor != nullptr)
            editor->setBounds (getLocalBounds());
    }

    // Becomes null if the editor is deleted, so the destructor and a late posted hold both skip
    // it.
    juce::Component::SafePointer<juce::Component> editor;
    const int answerMs;
    const bool holds;
    bool holding = false;
    juce::Rectangle<int> requested;
};

class EditorInHostWindow : public EditorWindow
{
protected:
    void TearDown() override
    {
        // The host window goes first and detaches the editor in its destructor, before the
        // fixture's own teardown runs.
        host.reset();
        EditorWindow::TearDown();
    }

    void openInHost (int answerMs, bool holds, juce::Point<int> position = {})
    {
        // Any earlier host is destroyed before a new editor is opened, so it lets go of its editor
        // first.
        host.reset();
        host = std::make_unique<HostStandIn> (openEditor(), answerMs, holds, position);
    }

    // What the host's window shows of the editor, and where the scaled content lies in it.
    juce::Rectangle<float> shownArea() const
    {
        // The host's bounds are shifted into the editor's coordinates and intersected with them.
        // Example: a 1120 × 340 host around a 1120 × 646 editor shows 1120 × 340.
        return editor->getLocalBounds().getIntersection (host->getLocalBounds() - editor->getPosition()).toFloat();
    }

    juce::Rectangle<float> contentArea()
    {
        auto& content = access().content();
        // Only the x factor is read. The content is expected to be scaled uniformly, so one factor
        // serves both sides.
        const auto scale = content.getTransform().mat00;
        return { 0.0f, 0.0f, (float) content.getWidth() * scale, (float) content.getHeight() * scale };
    }

    bool shows (bool dualMono)
    {
        // The content itself stays at the design height for the mode, 924 for Dual Mono and 487
        // otherwise, whatever the window's scale.
        return access().content().isDualMono() == dualMono
               && access().content().getHeight() == EditorScale::designHeightFor (dualMono);
    }

    // The whole layout lies in what the window shows (no row cut off) at one scale.
    bool showsWholeLayout()
    {
        // One pixel is allowed for rounding: 487 × 0.7 is 340.9 pixels drawn in a 340 pixel
        // window.
        constexpr float roundingPx = 1.0f;
        return ! shownArea().isEmpty() && shownArea().expanded (roundingPx).contains (contentArea());
    }

    // ... and fills it, but for what a window of another shape leaves over on one side.
    bool fills (bool bothSides)
    {
        constexpr float roundingPx = 1.0f;
        const auto shown = shownArea();
        const auto drawn = contentArea();
        const auto widthFilled = std::abs (shown.getWidth() - drawn.getWidth()) <= roundingPx;
        const auto heightFilled = std::abs (shown.getHeight() - drawn.getHeight()) <= roundingPx;
        // With bothSides false, one side may fall short, as when a window that never answers keeps
        // its old shape and the layout is fitted inside it.
        return showsWholeLayout() && (bothSides ? widthFilled && heightFilled : widthFilled || heightFilled);
    }

    bool hostHas (juce::Point<int> size) const
    {
        // Both sizes are checked, so this holds only once the host has answered and the editor
        // follows the host's window.
        return host->getWidth() == size.x && host->getHeight() == size.y && editor->getWidth() == size.x
               && editor->getHeight() == size.y;
    }

    std::unique_ptr<HostStandIn> host;
};
} // namespace

TEST_F (EditorWindow, FirstOpeningAtDesignSizeWritesTheScale)
{
    // The fixture starts without a settings file, so this opening uses no stored scale.
    EXPECT_FALSE (settingsFile().exists());

    auto& window = openEditor();
    EXPECT_EQ (window.getWidth(), 1600);
    EXPECT_EQ (window.getHeight(), 487);
    EXPECT_TRUE (window.isResizable());

    closeEditor();
    EXPECT_TRUE (settingsFile().existsAsFile());
    // Closing writes the scale even when the user never resized: 1600 wide is scale 1.0.
    EXPECT_EQ (storedScale(), 1.0);
}

TEST_F (EditorWindow, StoredScaleDecidesTheOpeningSize)
{
    struct Case { juce::var stored; bool dualMono; int width, height; };
    // Sizes follow from the design sizes 1600 × 487 and 1600 × 924 times the scale, with the
    // fraction dropped: 487 × 0.7 = 340.9 gives 340. A tiny scale still opens 400 wide, a quarter
    // of 1600, so the Dual Mono height is 924 × 0.25 = 231.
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
        // The content keeps its design height and only its transform changes with the scale.
        EXPECT_EQ (access().content().getHeight(), c.dualMono ? 924 : 487);
        closeEditor();
    }
}

TEST_F (EditorWindow, StoredScaleTooLargeForTheScreenOpensFittingIt)
{
    juce::Rectangle<int> screen;
    // The display with the largest user area is used as the bound. The editor is expected to fit
    // within it whichever display it opens on.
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
        // Because the aspect ratio is kept, only one side can reach the screen's edge. That side
        // must reach it, so the window is as large as fits.
        EXPECT_TRUE (editor->getWidth() == screen.getWidth() || editor->getHeight() == screen.getHeight())
            << "as large as fits: " << editor->getWidth() << " x " << editor->getHeight();
        closeEditor();
    }
}

TEST_F (EditorWindow, StoredScaleIsReadWithoutBeingRewritten)
{
    const juce::var cases[] = { 4.0, 0.0001, 0.7, "garbage" };

    for (const auto& stored : cases)
    {
        SCOPED_TRACE (stored.toString());
        storeScale (stored);
        openEditor();
        closeEditor();
        // Compared as strings, so numbers and text alike must come back exactly as written. This
        // holds even for values the opening clamped, such as 4.0 shrunk to the screen or 0.0001
        // raised to 400 wide.
        EXPECT_EQ (storedValue().toString(), stored.toString());
    }
}

TEST_F (EditorWindow, ScaleRoundTripsWithoutDrift)
{
    // An odd width such as 1119 and three reopenings each catch a conversion from width to scale
    // and back that loses a pixel every time.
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
    // Half the design width. The height 487 / 2 = 243.5 gives 243.
    window.setSize (800, 243);

    auto& content = access().content();
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1600, 487));
    EXPECT_TRUE (isUniformScale (content.getTransform(), 0.5f));

    // A host resize through the constrainer keeps the aspect ratio, and the content follows.
    window.setBoundsConstrained ({ 0, 0, 1200, 100 });
    // The constrainer keeps the 1600:487 ratio, so the height lies within a pixel of the width
    // times 487 / 1600, whichever side it adjusted.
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
    // The resize is posted, so the loop is pumped. The Dual Mono height at 0.7 is 924 × 0.7 =
    // 646.8, giving 646.
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1120, 646); }, waitMs));
    EXPECT_EQ (access().content().getHeight(), 924);
    EXPECT_TRUE (access().content().isDualMono());

    state().setProperty (DUAL_MONO, false, nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return sizeIs (1120, 340); }, waitMs));
    EXPECT_EQ (access().content().getHeight(), 487);

    // Switched on and off before the posted calls run: the window ends at the last state.
    state().setProperty (DUAL_MONO, true, nullptr);
    state().setProperty (DUAL_MONO, false, nullptr);
    // Both changes are queued before any posted call runs. The window must end at the second
    // state, not at the first or midway.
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

    // Checked right after join and before any pumping: the change must be queued for the message
    // thread, not applied on the host thread.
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

    // Both the connection and a parameter value are written off the message thread. The editor
    // must pick up both only once the loop is pumped.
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
    // Removed from the new tree. After the swap the editor is expected to have written it back.
    newState.removeProperty ("meterImageNumber", nullptr);
    {
        juce::ValueTree flag (MANUAL_OVERRIDE);
        flag.setProperty (MANUAL_OVERRIDE, true, nullptr);
        newState.getChildWithProperty ("id", "3").appendChild (flag, nullptr);
    }
    // Taken before replaceState, after which state() returns the new tree.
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
    // A write to the tree that was replaced must not reach any knob. The same flag set through the
    // current state must reach it.
    oldState.getChildWithProperty ("id", "0").appendChild (oldFlag, nullptr);
    EXPECT_FALSE (access().knobs()[0]->isOverrideShown());
    setOverride ("0", true);
    EXPECT_TRUE (access().knobs()[0]->isOverrideShown());

    // The drag flag and the address are written to and read from the new tree.
    auto& content = access().content();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A synthetic drag on the content. Only the MOUSE_DRAG flag it leaves in the tree is checked.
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

    // Over 25 rounds Dual Mono alternates, the connection is off every third round, and every
    // fifth round pumps longer, so closes happen both with posted calls pending and without.
    for (int round = 0; round < 25; ++round)
    {
        state().setProperty (DUAL_MONO, round % 2 == 1, nullptr);
        setConnected (round % 3 != 0);
        openEditor();
        // The editor itself is not put on the desktop here, so any extra desktop component counts
        // as a window left over.
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << "the hidden settings window stays off the desktop";
        state().setProperty (COMP, -100 * round, nullptr);
        state().setProperty (DUAL_MONO, round % 2 == 0, nullptr);
        testsupport::pumpFor (round % 5 == 0 ? 150 : 5);
        closeEditor();
        // Calls still queued after closing are run, and they must not add a window either.
        pumpPending();
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore) << "round " << round;
    }
}

TEST_F (EditorInHostWindow, DualMonoAlwaysShowsTheWholeLayoutAtTheChosenScale)
{
    struct Case { const char* name; int answerMs; bool holds; };
    const Case cases[] = {
        { "host answering soon", 50, false },
        { "host answering late, holding the editor meanwhile", 600, true },
        { "host answering after every ask is spent", 2500, true },
        { "host never answering", HostStandIn::never, false },
        { "host never answering, holding the editor", HostStandIn::never, true },
    };
    // At 0.7 the single layout is 1120 × 340 and the Dual Mono layout 1120 × 646.
    constexpr double chosen = 0.7;
    const juce::Point<int> single { 1120, 340 }, dual { 1120, 646 };
    // Long enough for every ask the editor makes of a window that never answers.
    constexpr int asksOverMs = 2500;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        storeScale (chosen);
        state().setProperty (DUAL_MONO, false, nullptr);
        openInHost (c.answerMs, c.holds);
        ASSERT_TRUE (hostHas (single));

        for (int round = 0; round < 6; ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round));
            const auto on = round % 2 == 0;

            // Now and then the user clicks twice more before the host has answered.
            if (round % 3 == 1)
            {
                // A third of the host's delay, so both extra clicks land while its timer is still
                // pending and each one restarts it.
                const auto whileUnanswered = c.answerMs == HostStandIn::never ? 100 : c.answerMs / 3;
                state().setProperty (DUAL_MONO, on, nullptr);
                testsupport::pumpFor (whileUnanswered);
                state().setProperty (DUAL_MONO, ! on, nullptr);
                testsupport::pumpFor (whileUnanswered);
            }

            state().setProperty (DUAL_MONO, on, nullptr);

            // A host that answers must end with its window and the editor at the target size and
            // the content filling both sides. The wait is extended by two answer delays.
            if (c.answerMs != HostStandIn::never)
            {
                EXPECT_TRUE (pumpUntil ([&] { return shows (on) && hostHas (on ? dual : single) && fills (true); },
                                        waitMs + 2 * c.answerMs))
                    << "window " << host->getBounds().toString() << ", editor " << editor->getBounds().toString()
                    << ", content " << contentArea().toString();
                continue;
            }

            // A host that never answers keeps its opening size, so the layout is fitted inside
            // with one side filled.
            EXPECT_TRUE (pumpUntil ([&] { return shows (on) && fills (false); }, waitMs));
            // The loop keeps running past the editor's last request, then the check is repeated so
            // that nothing later undoes the fit.
            testsupport::pumpFor (asksOverMs);
            EXPECT_TRUE (shows (on) && fills (false))
                << "window " << host->getBounds().toString() << ", editor " << editor->getBounds().toString()
                << ", content " << contentArea().toString();
        }

        host.reset();
        closeEditor();
        // Dual Mono height changes and the host's answers must not alter the stored scale.
        EXPECT_EQ (storedScale(), chosen) << "only the user's scale is stored";
    }
}

TEST_F (EditorInHostWindow, AShrinkToFitTheScreenIsNotStoredAndDualMonoOffUndoesIt)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    constexpr double chosen = 1.1;
    // The window is placed this far above the bottom of the primary display's user area. Dual Mono
    // then has to shrink to the largest width whose height fits.
    constexpr int roomBelow = 900; // the chosen scale's Dual Mono height is more than this
    const juce::Point<int> position { area.getX(), area.getBottom() - roomBelow };
    const auto chosenWidth = EditorScale::widthForScale (chosen);
    const auto shrunkWidth = EditorScale::largestWidthWithin ({ area.getRight() - position.x, roomBelow }, true);
    // The shrunk width must be smaller than the chosen one, or the test would not exercise a
    // shrink.
    ASSERT_LT (shrunkWidth, chosenWidth);

    storeScale (chosen);
    openInHost (50, true, position);
    // Waits until the host has taken the chosen scale's single-layout size before the switching
    // starts.
    ASSERT_TRUE (pumpUntil ([&] { return hostHas ({ chosenWidth, EditorScale::heightForWidth (chosenWidth, false) }); },
                            waitMs));

    for (int round = 0; round < 3; ++round)
    {
        state().setProperty (DUAL_MONO, true, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return shows (true) && fills (true)
                                             && hostHas ({ shrunkWidth, EditorScale::heightForWidth (shrunkWidth, true) }); },
                                waitMs))
            << host->getBounds().toString();

        state().setProperty (DUAL_MONO, false, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return shows (false) && fills (true)
                                             && hostHas ({ chosenWidth, EditorScale::heightForWidth (chosenWidth, false) }); },
                                waitMs))
            << host->getBounds().toString();
    }

    host.reset();
    closeEditor();
    // The shrink made to fit the screen is never written: the stored value stays at the user's
    // 1.1.
    EXPECT_EQ (storedScale(), chosen);
}
