// The editor content built for a processor with seeded state: where everything lies, what is
// enabled, what the status shows, the "Connection lost" window, and snapshots of the whole editor.
#include "editor/ConnectionStatus.h"
#include "editor/widgets/DVKMeterMenuItem.h"
#include "editor/widgets/LabeledComboBox.h"
#include "editor/widgets/LabeledSlider.h"
#include "editor/windows/InfoWindowContent.h"
#include "support/EditorFixture.h"
#include "support/Snapshots.h"

using namespace StateIdentifiers;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
// Limit passed to pumpUntil for each asynchronous update to reach the editor.
constexpr int waitMs = 5000;

class EditorContent : public testsupport::EditorFixture
{
protected:
    juce::Rectangle<int> boundsOf (const juce::Component& c) { return c.getBounds(); }
};

// One row of the layout table: a label for the failure trace, a way to reach the component through
// the test-access wrapper, and the rectangle it must occupy.
struct Placement
{
    const char* name;
    std::function<juce::Component& (DVKEditorTestAccess&)> find;
    juce::Rectangle<int> bounds;
};

// Returns a lookup for the index-th knob in the order DVKEditorTestAccess lists them; the index is
// captured by value so the lambda stays valid after this call returns.
std::function<juce::Component& (DVKEditorTestAccess&)> knob (int index)
{
    return [index] (DVKEditorTestAccess& a) -> juce::Component& { return *a.knobs()[index]; };
}

// Same as knob, for the list of switches.
std::function<juce::Component& (DVKEditorTestAccess&)> button (int index)
{
    return [index] (DVKEditorTestAccess& a) -> juce::Component& { return *a.switches()[index]; };
}
} // namespace

TEST_F (EditorContent, EveryComponentAtItsDesignRectangle)
{
    // Dual mono is set before opening so the second-channel rows of the table are laid out and
    // visible.
    state().setProperty (DUAL_MONO, true, nullptr);
    openEditor();

    using A = DVKEditorTestAccess;
    // Knobs 8 to 14 are the second channel's, placed in the lower half that only the dual-mono
    // background of height 874 covers.
    const Placement table[] = {
        { "background", [] (A& a) -> juce::Component& { return a.background(); }, { 0, 50, 1600, 874 } },
        { "preset panel", [] (A& a) -> juce::Component& { return a.presetPanel(); }, { 80, 0, 1510, 50 } },
        { "menu button", [] (A& a) -> juce::Component& { return a.menuButton(); }, { 15, 8, 52, 37 } },
        { "Attack", knob (0), { 424, 94, 128, 113 } },
        { "Release", knob (1), { 424, 326, 128, 113 } },
        { "Input", knob (2), { 190, 127, 128, 113 } },
        { "Output", knob (3), { 1282, 127, 128, 113 } },
        { "Threshold", knob (4), { 190, 293, 128, 113 } },
        { "Mode", knob (5), { 1048, 94, 128, 113 } },
        { "ScFilter", knob (6), { 1048, 327, 128, 113 } },
        { "Mix", knob (7), { 1282, 293, 128, 113 } },
        { "Input2", knob (8), { 190, 564, 128, 113 } },
        { "Attack2", knob (9), { 424, 531, 128, 113 } },
        { "Output2", knob (10), { 1282, 564, 128, 113 } },
        { "Threshold2", knob (11), { 190, 730, 128, 113 } },
        { "Release2", knob (12), { 424, 763, 128, 113 } },
        { "ScFilter2", knob (13), { 1048, 764, 128, 113 } },
        { "Mix2", knob (14), { 1282, 730, 128, 113 } },
        { "Bypass", button (0), { 643, 385, 60, 60 } },
        { "Autogain", button (1), { 1510, 223, 80, 80 } },
        { "Dual Mono", button (2), { 9, 223, 80, 80 } },
        { "Auto-Gain caption", [] (A& a) -> juce::Component& { return a.autoGainLabel(); }, { 1505, 303, 90, 18 } },
        { "Dual Mono caption", [] (A& a) -> juce::Component& { return a.dualMonoLabel(); }, { 4, 303, 90, 18 } },
        { "address", [] (A& a) -> juce::Component& { return a.ipLabel(); }, { 1240, 55, 350, 40 } },
        { "VU 1", [] (A& a) -> juce::Component& { return a.vuMeter (0); }, { 645, 103, 310, 183 } },
        { "needle 1", [] (A& a) -> juce::Component& { return a.needle (0); }, { 645, 103, 310, 183 } },
        { "VU 2", [] (A& a) -> juce::Component& { return a.vuMeter (1); }, { 645, 540, 310, 183 } },
        { "needle 2", [] (A& a) -> juce::Component& { return a.needle (1); }, { 645, 540, 310, 183 } },
        { "status 1", [] (A& a) -> juce::Component& { return a.statusStrip (0); }, { 645, 256, 310, 30 } },
        { "status 2", [] (A& a) -> juce::Component& { return a.statusStrip (1); }, { 645, 693, 310, 30 } },
    };

    auto a = access();
    // The knob and switch counts are checked first so the index lookups in the table cannot go out
    // of range.
    ASSERT_EQ (a.knobs().size(), 15);
    ASSERT_EQ (a.switches().size(), 3);

    // Each component must sit at its rectangle, be visible and be a direct child of the content
    // component, so every rectangle is in the content's coordinates.
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        auto& component = row.find (a);
        EXPECT_EQ (component.getBounds(), row.bounds);
        EXPECT_TRUE (component.isVisible());
        EXPECT_EQ (component.getParentComponent(), &a.content());
    }

    // The settings window is placed when it is shown; a layout leaves it where it is.
    const auto settingsBounds = a.settingsWindow().getBounds();
    // Calling resized directly stands for any later layout pass.
    a.content().resized();
    EXPECT_EQ (a.settingsWindow().getBounds(), settingsBounds);
    EXPECT_EQ (settingsBounds.getWidth(), 400);
    EXPECT_EQ (settingsBounds.getHeight(), 300);
    EXPECT_FALSE (a.settingsWindow().isVisible());
}

TEST_F (EditorContent, StackingOrderBackToFront)
{
    openEditor();
    auto a = access();

    // Expected child order from back to front: preset panel, background, all knobs in access
    // order, the switches, then meters, needles, captions, address, menu button and status strips.
    std::vector<juce::Component*> expected { &a.presetPanel(), &a.background() };
    for (auto* k : a.knobs())
        expected.push_back (k);
    for (auto* b : a.switches())
        expected.push_back (b);
    for (auto* c : std::initializer_list<juce::Component*> { &a.vuMeter (0), &a.vuMeter (1), &a.needle (0), &a.needle (1),
                                                            &a.dualMonoLabel(), &a.autoGainLabel(), &a.ipLabel(),
                                                            &a.menuButton(), &a.statusStrip (0), &a.statusStrip (1) })
        expected.push_back (c);

    const auto& children = a.content().getChildren();
    // Equal counts come first, so the index loop compares every child and no extra one goes
    // unnoticed.
    ASSERT_EQ ((size_t) children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (children[(int) i], expected[i]) << "position " << i;
}

TEST_F (EditorContent, SingleLayoutHidesTheSecondChannel)
{
    openEditor();
    auto a = access();

    // Without dual mono the content is 487 high and the background 437, which from its y of 50
    // ends exactly at 487; the second channel's meter, needle and strip are hidden.
    EXPECT_EQ (a.content().getHeight(), 487);
    EXPECT_EQ (a.background().getBounds(), juce::Rectangle<int> (0, 50, 1600, 437));
    EXPECT_FALSE (a.background().isDualMono());
    EXPECT_FALSE (a.vuMeter (1).isVisible());
    EXPECT_FALSE (a.needle (1).isVisible());
    EXPECT_FALSE (a.statusStrip (1).isVisible());

    // Second-channel knobs exist and stay bound, below the visible area.
    EXPECT_GE (a.knobs()[8]->getY(), 487);

    // Switching DUAL_MONO on under the open editor shows the second channel without reopening, and
    // the background grows to its full 874.
    state().setProperty (DUAL_MONO, true, nullptr);
    EXPECT_TRUE (a.vuMeter (1).isVisible());
    EXPECT_TRUE (a.needle (1).isVisible());
    EXPECT_TRUE (a.statusStrip (1).isVisible());
    EXPECT_TRUE (a.background().isDualMono());
    EXPECT_EQ (a.background().getHeight(), 874);
}

TEST_F (EditorContent, ControlsEnabledOnlyWhileConnected)
{
    // Each row sets the four properties the enabled state depends on; only "complete" and
    // "complete again" satisfy all of them.
    struct Case
    {
        const char* name;
        juce::var searching, ip, connection, udp;
        bool enabled;
    };
    // An address of three spaces disables the controls just as an empty one would.
    const Case cases[] = {
        { "complete", false, "10.77.0.2", true, true, true },
        { "searching", true, "10.77.0.2", true, true, false },
        { "blank address", false, "   ", true, true, false },
        { "unreachable", false, "10.77.0.2", false, true, false },
        { "no data", false, "10.77.0.2", true, false, false },
        { "complete again", false, "10.77.0.3", true, true, true },
    };

    // Enabled controls are fully opaque and disabled ones drawn at half alpha; the menu button and
    // the preset panel stay enabled in every row.
    auto check = [this] (bool enabled)
    {
        auto a = access();
        const auto alpha = enabled ? 1.0f : 0.5f;
        for (auto* k : a.knobs())
        {
            EXPECT_EQ (k->isEnabled(), enabled);
            EXPECT_NEAR (k->getAlpha(), alpha, 0.01f);
        }
        for (auto* b : a.switches())
            EXPECT_EQ (b->isEnabled(), enabled);
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (a.vuMeter (channel).getAlpha(), alpha, 0.01f);
            EXPECT_NEAR (a.needle (channel).getAlpha(), alpha, 0.01f);
            EXPECT_EQ (a.vuMeter (channel).isEnabled(), enabled);
        }
        EXPECT_EQ (a.background().isEnabled(), enabled);
        EXPECT_TRUE (a.menuButton().isEnabled());
        EXPECT_TRUE (a.presetPanel().isEnabled());
    };

    // At construction and on every later change.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = state();
        s.setProperty (DEVICE_FINDER_SEARCHING, c.searching, nullptr);
        s.setProperty (DEVICE_IP, c.ip, nullptr);
        s.setProperty (CONNECTION, c.connection, nullptr);
        s.setProperty (UDP_CONNECTED, c.udp, nullptr);

        // Only the first row opens the editor after setting the state; later rows change the state
        // under the editor already open, then reopen it, so each row checks a live update and a
        // fresh construction.
        if (editor == nullptr)
            openEditor();
        check (c.enabled);

        closeEditor();
        openEditor();
        check (c.enabled);
    }
}

TEST_F (EditorContent, StatusStripsAndAddressFollowTheState)
{
    state().setProperty (DUAL_MONO, true, nullptr);
    openEditor();
    auto a = access();
    const auto searchingText = juce::String (juce::CharPointer_UTF8 ("Searching\xe2\x80\xa6"));

    // Both strips must show the same kind and text, and the address label the given text.
    auto expectStatus = [&a] (int kind, const juce::String& text, const juce::String& address)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (a.statusStrip (channel).getKind(), kind);
            EXPECT_EQ (a.statusStrip (channel).getText(), text);
        }
        EXPECT_EQ (a.ipLabel().getText(), address);
    };

    // Before any connection both strips show the searching state and the address label is empty.
    expectStatus (StatusStrip::searching, searchingText, {});

    setConnected (true);
    expectStatus (StatusStrip::normal, ConnectionStatus::modeName (0), "10.77.0.2");

    // Parameter "10" selects the mode whose name the strips show; the change arrives
    // asynchronously, so the test pumps until strip 0 shows mode 7.
    setParameter ("10", 7.0f);
    pumpUntil ([&a] { return a.statusStrip (0).getText() == ConnectionStatus::modeName (7); }, waitMs);
    expectStatus (StatusStrip::normal, ConnectionStatus::modeName (7), "10.77.0.2");

    // Each step below removes one more condition, which gives the precedence: searching over no
    // device found, that over unreachable, and that over no data.
    state().setProperty (UDP_CONNECTED, false, nullptr);
    expectStatus (StatusStrip::fault, "No data from device", "10.77.0.2");

    state().setProperty (CONNECTION, false, nullptr);
    expectStatus (StatusStrip::fault, "Device unreachable", "10.77.0.2");

    state().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    expectStatus (StatusStrip::searching, searchingText, {});

    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    state().setProperty (DEVICE_IP, "", nullptr);
    expectStatus (StatusStrip::fault, "No device found", juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));
}

// The preset panel is rebuilt only when the root's DEVICE_IP becomes empty; SafePointer turns null
// once the old panel is deleted, which is how the test sees a rebuild.
TEST_F (EditorContent, ClearedAddressRebuildsThePresetPanelOnlyThen)
{
    setConnected (true);
    openEditor();
    auto a = access();
    juce::Component::SafePointer<juce::Component> firstPanel (&a.presetPanel());

    state().setProperty (CONNECTION, false, nullptr);
    EXPECT_NE (firstPanel.getComponent(), nullptr) << "another property leaves the panel";

    state().setProperty (DEVICE_IP, "", nullptr);
    EXPECT_EQ (firstPanel.getComponent(), nullptr);
    // The replacement panel takes the old one's rectangle and is visible.
    EXPECT_EQ (a.presetPanel().getBounds(), juce::Rectangle<int> (80, 0, 1510, 50));
    EXPECT_TRUE (a.presetPanel().isVisible());

    juce::Component::SafePointer<juce::Component> secondPanel (&a.presetPanel());
    state().setProperty (UDP_CONNECTED, false, nullptr);
    EXPECT_NE (secondPanel.getComponent(), nullptr);

    // A unit-list entry's DEVICE_IP is not the unit's address.
    auto list = state().getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
    juce::ValueTree entry (DEVICE_IP);
    list.appendChild (entry, nullptr);
    // The entry is a child tree whose type and property are both DEVICE_IP; setting and then
    // clearing it must leave the panel, so only a change on the root counts.
    entry.setProperty (DEVICE_IP, "10.77.0.9", nullptr);
    entry.setProperty (DEVICE_IP, "", nullptr);
    EXPECT_NE (secondPanel.getComponent(), nullptr);
}

TEST_F (EditorContent, HeartbeatTimeoutOpensOneConnectionLostWindow)
{
    // Rows vary the order in which the disconnect flag and its reason arrive and the reason's
    // letter case; a reason other than a heartbeat timeout opens no window.
    struct Case
    {
        const char* name;
        bool reasonFirst;
        juce::String reason;
        int windows;
    };
    const Case cases[] = {
        { "flag then reason", false, "Heartbeat timeout", 1 },
        { "reason then flag", true, "Heartbeat timeout", 1 },
        { "any letter case", false, "HEARTBEAT timeout", 1 },
        { "other reason", false, "Socket error", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts connected, with an empty reason and a fresh editor, so no window from an
        // earlier row is counted.
        setConnected (true);
        state().setProperty (UDP_CONNECTION_REASON, "", nullptr);
        openEditor();

        auto s = state();
        if (c.reasonFirst)
            s.setProperty (UDP_CONNECTION_REASON, c.reason, nullptr);
        s.setProperty (UDP_CONNECTED, false, nullptr);
        if (! c.reasonFirst)
            s.setProperty (UDP_CONNECTION_REASON, c.reason, nullptr);
        // pumpPending lets the asynchronous window opening run before the windows are counted.
        pumpPending();

        const auto windows = infoWindows();
        ASSERT_EQ ((int) windows.size(), c.windows);
        if (c.windows == 1)
        {
            // The window is named, visible and always on top, and the editor's access returns the
            // same pointer, so the editor tracks the window it opened.
            EXPECT_EQ (windows[0]->getName(), "Connection lost");
            EXPECT_TRUE (windows[0]->isVisible());
            EXPECT_TRUE (windows[0]->isAlwaysOnTop());
            auto* content = dynamic_cast<InfoWindowContent*> (windows[0]->getContentComponent());
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (content->getMessage(), c.reason + ".\nReconnecting...");
            EXPECT_EQ (content->getAbortButton(), nullptr);
            EXPECT_EQ (access().connectionLostWindow(), windows[0]);

            // The data returning closes it: its cause is gone. The next loss opens one again.
            s.setProperty (UDP_CONNECTED, true, nullptr);
            pumpPending();
            EXPECT_TRUE (infoWindows().empty());
            EXPECT_EQ (access().connectionLostWindow(), nullptr);
            s.setProperty (UDP_CONNECTED, false, nullptr);
            pumpPending();
            EXPECT_EQ (infoWindows().size(), 1u);

            // A second loss report while one is open adds none.
            s.setProperty (UDP_CONNECTION_REASON, c.reason + " ", nullptr);
            pumpPending();
            EXPECT_EQ (infoWindows().size(), 1u);
        }

        // Closing every info window must also clear the editor's pointer to the connection-lost
        // window before the next row.
        closeInfoWindows();
        EXPECT_EQ (access().connectionLostWindow(), nullptr);
        closeEditor();
    }
}

TEST_F (EditorContent, ConnectionLostWindowOutlivesTheEditor)
{
    setConnected (true);
    openEditor();
    // Here the flag drops before the reason arrives; the window is present without pumping
    // messages, survives the editor's closing and goes only when its own close button is pressed.
    state().setProperty (UDP_CONNECTED, false, nullptr);
    state().setProperty (UDP_CONNECTION_REASON, "Heartbeat timeout", nullptr);
    ASSERT_EQ (infoWindows().size(), 1u);

    closeEditor();
    ASSERT_EQ (infoWindows().size(), 1u);
    infoWindows()[0]->closeButtonPressed();
    EXPECT_TRUE (infoWindows().empty());
}

TEST_F (EditorContent, KnobsShowTheUnitsOverrideFlags)
{
    setConnected (true);
    // Override flag "2" is set before the editor exists, so the knob must pick it up at
    // construction; a shown override also disables the knob's slider.
    setOverride ("2", true);
    openEditor();
    auto a = access();

    EXPECT_TRUE (a.knobs()[2]->isOverrideShown()) << "a flag set before the editor opened shows";
    EXPECT_FALSE (a.knobs()[2]->slider.isEnabled());

    // Flag "12" shows on knob 7, so flag names are not knob indices; its LED sits at (116, 101),
    // 10 by 10, inside the 128 by 113 knob.
    setOverride ("12", true);
    EXPECT_TRUE (a.knobs()[7]->isOverrideShown());
    EXPECT_EQ (a.knobs()[7]->getLed().getBounds(), juce::Rectangle<int> (116, 101, 10, 10));
    EXPECT_FALSE (a.knobs()[0]->isOverrideShown());

    // Clearing the flag hides the override and enables the slider again.
    setOverride ("12", false);
    EXPECT_FALSE (a.knobs()[7]->isOverrideShown());
    EXPECT_TRUE (a.knobs()[7]->slider.isEnabled());
}

TEST_F (EditorContent, SwitchLampsAndBindings)
{
    openEditor();
    auto a = access();
    auto& images = a.imageManager();

    // Bypass is lit while off, Autogain and Dual Mono while on.
    EXPECT_EQ (a.switches()[0]->getNormalImage(), *images.lampOnImage);
    EXPECT_EQ (a.switches()[0]->getDownImage(), *images.lampOffImage);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (a.switches()[i]->getNormalImage(), *images.lampOffImage);
        EXPECT_EQ (a.switches()[i]->getDownImage(), *images.lampOnImage);
    }

    // Parameter "14" drives the Bypass switch, whose toggle state follows asynchronously.
    setParameter ("14", 1.0f);
    ASSERT_TRUE (pumpUntil ([&a] { return a.switches()[0]->getToggleState(); }, waitMs));

    // Parameter "0" drives the first knob; 127.5, the middle of the 0 to 255 range, must select
    // frame 89.
    setParameter ("0", 127.5f);
    ASSERT_TRUE (pumpUntil ([&a] { return a.knobs()[0]->slider.getValue() == 127.5; }, waitMs));
    EXPECT_EQ (a.knobLookAndFeel().frameIndexFor (127.5, 0.0, 255.0), 89);
}

TEST_F (EditorContent, VuFacesFollowMeterImageParameter)
{
    // With meterImageNumber removed, opening the editor writes it as 0 while the faces show
    // parameter "6", here 4.
    state().removeProperty ("meterImageNumber", nullptr);
    setParameter ("6", 4.0f);
    openEditor();
    auto a = access();
    auto& images = a.imageManager();

    EXPECT_EQ ((int) state().getProperty ("meterImageNumber"), 0);
    // Faces are indexed 0 to 20; indices outside that give null, and each face is four times its
    // thumbnail's width.
    EXPECT_EQ (images.getNumMeterImages(), 21);
    EXPECT_EQ (a.vuMeter (0).getImage(), *images.getMeterImage (4));

    // Both meters switch face when the parameter changes under the open editor.
    setParameter ("6", 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return a.vuMeter (0).getImage() == *images.getMeterImage (20); }, waitMs));
    EXPECT_EQ (a.vuMeter (1).getImage(), *images.getMeterImage (20));

    EXPECT_EQ (images.getMeterImage (-1), nullptr);
    EXPECT_EQ (images.getMeterImage (21), nullptr);
    EXPECT_EQ (images.getMeterThumbnail (21), nullptr);
    for (int i = 0; i < 21; ++i)
    {
        ASSERT_NE (images.getMeterThumbnail (i), nullptr);
        EXPECT_EQ (images.getMeterImage (i)->getWidth(), 4 * images.getMeterThumbnail (i)->getWidth());
    }
}

TEST_F (EditorContent, EditorsShareDecodedPicturesForTheProcessesLife)
{
    openEditor();
    // The knob frame store and the typeface are kept for the process: a second editor gets the
    // same pointers.
    auto frames = access().imageManager().knobFrames;
    ASSERT_NE (frames, nullptr);
    const auto firstFrame = frames->getFrame (0);
    const auto panel = *access().imageManager().getBackgroundImage();
    const auto face = *access().imageManager().getMeterImage (0);
    const auto typeface = DVKEditor::embeddedTypeface();
    ASSERT_NE (typeface, nullptr);

    // A second editor on the same processor, reported to the processor as deleted while it is
    // still in scope.
    WrappedDVKEditor second (*processor, propertiesFolder);
    DVKEditorTestAccess other (second);
    EXPECT_EQ (other.imageManager().knobFrames, frames);
    EXPECT_EQ (DVKEditor::embeddedTypeface(), typeface);
    processor->editorBeingDeleted (&second);

    // Reopened after every editor had closed and JUCE's image cache had let go of its pictures:
    // nothing is decoded again (juce::Image compares its pixel data).
    closeEditor();
    juce::ImageCache::releaseUnusedImages();
    openEditor();
    EXPECT_EQ (access().imageManager().knobFrames->getFrame (0), firstFrame);
    EXPECT_EQ (*access().imageManager().getBackgroundImage(), panel);
    EXPECT_EQ (*access().imageManager().getMeterImage (0), face);
}

TEST_F (EditorContent, OpeningDecodesOnlyTheKnobFramesAndTheFaceItShows)
{
    // The store lives for the process, so earlier tests may have decoded frames: count new ones.
    const auto before = [this]
    {
        // Opens an editor once only to reach the shared store and read how many frames it had
        // decoded so far.
        openEditor();
        return access().imageManager().knobFrames->getNumDecodedFrames();
    }();

    closeEditor();
    // Parameter "6" selects face 7, and knobs 0, 1, 2, 3 and 8 get 30 + 20 × index, giving 30, 50,
    // 70, 90 and 190.
    setParameter ("6", 7.0f);
    for (int knob : { 0, 1, 2, 3, 8 })
        setParameter (juce::String (knob), 30.0f + 20.0f * (float) knob);

    auto& editor = openEditor();
    // The snapshot paints every component, so each knob's current frame is requested from the
    // store.
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    auto a = access();
    auto& frames = *a.imageManager().knobFrames;

    EXPECT_EQ (frames.getFrameCount(), 180);
    EXPECT_EQ (frames.getFrameWidth(), 250);
    EXPECT_EQ (frames.getFrameHeight(), 250);
    EXPECT_GT (frames.getNumDecodedFrames(), before) << "the new knob positions were drawn";
    // The store has 180 frames of 250 by 250, but at most one new frame per knob may be decoded,
    // not the whole set.
    EXPECT_LE (frames.getNumDecodedFrames() - before, a.knobs().size());

    EXPECT_EQ (a.vuMeter (0).getImage(), *a.imageManager().getMeterImage (7));
}

TEST_F (EditorContent, SettingsTabHoldsItsControls)
{
    // BALANCE starts at 2 so the test can see opening the editor replace it with 5.
    state().setProperty (BALANCE, 2.0, nullptr);
    openEditor();
    auto a = access();
    auto& tabs = a.settingsWindow().getTabs();

    // One tab, named Device Settings, whose content is the same component access() returns.
    ASSERT_EQ (tabs.getNumTabs(), 1);
    EXPECT_EQ (tabs.getTabNames()[0], "Device Settings");
    EXPECT_EQ (tabs.getTabContentComponent (0), &a.deviceSettings());

    auto& settings = a.deviceSettings();
    ASSERT_NE (settings.getBrightnessSlider(), nullptr);
    EXPECT_EQ (settings.getBrightnessSlider()->getText(), "Brightness Screen & LED");
    EXPECT_EQ (settings.getBrightnessSlider()->slider.getMaximum(), 15.0);
    // The brightness slider is held apart from the control list, which has two entries: the face
    // chooser, then the balance slider.
    ASSERT_EQ (settings.getControls().size(), 2);

    auto* chooser = dynamic_cast<LabeledComboBox*> (settings.getControls()[0]);
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (chooser->getText(), "Change VU Meter Image");
    EXPECT_EQ (chooser->comboBox.getNumItems(), 21);
    // Item ids run from 1 to 21 for faces 0 to 20, one above the face index.
    EXPECT_EQ (chooser->comboBox.getItemId (0), 1);
    EXPECT_EQ (chooser->comboBox.getItemId (20), 21);

    // Each item shows its face's thumbnail, fetched when the menu first lays it out.
    int items = 0;
    // Walks the root menu and checks every custom meter item: its width is its face's thumbnail
    // width and its height 120; items without that component are skipped.
    for (juce::PopupMenu::MenuItemIterator it (*chooser->comboBox.getRootMenu()); it.next();)
    {
        auto* item = dynamic_cast<DVKMeterMenuItem*> (it.getItem().customComponent.get());
        if (item == nullptr)
            continue;

        int w = 0, h = 0;
        item->getIdealSize (w, h);
        EXPECT_EQ (w, a.imageManager().getMeterThumbnail (items)->getWidth());
        EXPECT_EQ (h, 120);
        ++items;
    }
    EXPECT_EQ (items, 21);

    auto* balance = dynamic_cast<LabeledSlider*> (settings.getControls()[1]);
    ASSERT_NE (balance, nullptr);
    EXPECT_EQ (balance->getText(), "BALANCE");

    // Opening the editor sets BALANCE to 5 (asynchronously).
    ASSERT_TRUE (pumpUntil ([this] { return (double) state().getProperty (BALANCE) == 5.0; }, waitMs));

    // BALANCE written elsewhere moves its slider; the slider writes its value back.
    state().setProperty (BALANCE, 7.25, nullptr);
    ASSERT_TRUE (pumpUntil ([balance] { return balance->slider.getValue() == 7.25; }, waitMs));
    EXPECT_EQ (balance->slider.getMinimum(), 0.0);
    EXPECT_EQ (balance->slider.getMaximum(), 10.0);
    // A synchronous change of the slider writes straight back to BALANCE.
    balance->slider.setValue (3.5, juce::sendNotificationSync);
    EXPECT_EQ ((double) state().getProperty (BALANCE), 3.5);

    // Whole steps for the brightness, shown as whole numbers.
    auto& brightness = settings.getBrightnessSlider()->slider;
    EXPECT_EQ (brightness.getInterval(), 1.0);
    EXPECT_EQ (brightness.getTextFromValue (12.0), "12");

    // Choosing face k sets parameter "6" to k - 1.
    chooser->comboBox.setSelectedId (8, juce::sendNotificationSync);
    auto* meterImage = processor->getValueTreeState().getParameter ("6");
    // convertFrom0to1 turns the normalised value back into the parameter's range, so 7 here is the
    // face index of item 8.
    EXPECT_EQ (meterImage->convertFrom0to1 (meterImage->getValue()), 7.0f);

    // Closing hides, it does not delete.
    a.settingsWindow().setVisible (true);
    a.settingsWindow().closeButtonPressed();
    EXPECT_FALSE (a.settingsWindow().isVisible());
}

namespace
{
// Types into a slider's text box as the user does: the box's editor opens, takes the text, and
// the user leaves it with Return.
void typeIntoTextBox (juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    // The slider's text box is a Label child; the last one found is the one used.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text);
    // hideEditor (false) keeps the typed text, so the label commits it as leaving with Return
    // would.
    box->hideEditor (false);
}
} // namespace

// Text that is not a number changes nothing (it once sent 0 to the unit's display); a number
// outside the range is clamped, and the box always shows the value then held.
TEST_F (EditorContent, NumericBoxesRefuseWhatIsNotANumber)
{
    openEditor();
    auto a = access();
    a.settingsWindow().show(); // the boxes are typed into on the screen
    auto& settings = a.deviceSettings();
    auto& brightness = settings.getBrightnessSlider()->slider;
    auto* balance = dynamic_cast<LabeledSlider*> (settings.getControls()[1]);
    ASSERT_NE (balance, nullptr);
    // Waits for the editor's asynchronous BALANCE of 5, so it cannot overwrite the values the rows
    // set.
    ASSERT_TRUE (pumpUntil ([this] { return (double) state().getProperty (BALANCE) == 5.0; }, waitMs));
    // Parameter "7" holds the brightness, checked in its own range after each row.
    auto* brightnessParameter = processor->getValueTreeState().getParameter ("7");

    struct Case
    {
        const char* typed;
        double brightness; // held afterwards, starting from 9
        double balance;    // held afterwards, starting from 4
    };

    // Rejected text leaves 9 and 4 in place; nan, inf and the overflowing 1e400 count as not a
    // number. Accepted numbers are trimmed and may carry a plus sign. Brightness rounds to whole
    // steps, so 2.6 gives 3, while balance keeps 2.6. Out-of-range values clamp: 99 gives 15 and
    // 10, and -4 gives 0 for both.
    const Case cases[] = {
        { "abc", 9.0, 4.0 },
        { "", 9.0, 4.0 },
        { "   ", 9.0, 4.0 },
        { "12x", 9.0, 4.0 },
        { "x12", 9.0, 4.0 },
        { "1-2", 9.0, 4.0 },
        { "-", 9.0, 4.0 },
        { ".", 9.0, 4.0 },
        { "nan", 9.0, 4.0 },
        { "inf", 9.0, 4.0 },
        { "1e400", 9.0, 4.0 },
        { "7", 7.0, 7.0 },
        { " 3 ", 3.0, 3.0 },
        { "+2", 2.0, 2.0 },
        { "2.6", 3.0, 2.6 },
        { "0", 0.0, 0.0 },
        { "99", 15.0, 10.0 },
        { "-4", 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.typed + "\"");
        // Both sliders are reset synchronously before each row, so one row's value cannot carry
        // into the next.
        brightness.setValue (9.0, juce::sendNotificationSync);
        balance->slider.setValue (4.0, juce::sendNotificationSync);

        typeIntoTextBox (brightness, c.typed);
        typeIntoTextBox (balance->slider, c.typed);

        EXPECT_EQ (brightness.getValue(), c.brightness);
        EXPECT_EQ (brightnessParameter->convertFrom0to1 (brightnessParameter->getValue()), (float) c.brightness);
        // The text comparison checks the formatted value as well as the number.
        EXPECT_EQ (brightness.getTextFromValue (brightness.getValue()), brightness.getTextFromValue (c.brightness));
        EXPECT_EQ (balance->slider.getValue(), c.balance);
        EXPECT_EQ ((double) state().getProperty (BALANCE), c.balance);

        // Every Label child of both sliders must show the formatted value now held, whether the
        // typed text was taken or refused.
        for (auto* slider : { static_cast<juce::Slider*> (&brightness), static_cast<juce::Slider*> (&balance->slider) })
            for (auto* child : slider->getChildren())
            {
                if (auto* box = dynamic_cast<juce::Label*> (child))
                {
                    EXPECT_EQ (box->getText(), slider->getTextFromValue (slider->getValue())) << "the box shows the value held";
                }
            }
    }

    a.settingsWindow().closeButtonPressed();
}

namespace
{
// The processor itself reacting to the state, as in the plug-in.
class EditorWithLiveProcessor : public testsupport::EditorFixture
{
protected:
    // Clearing the fixture's flag in the constructor, before any test body runs, keeps the
    // processor attached to the state for the whole test.
    EditorWithLiveProcessor() { detachProcessorFromState = false; }
};
} // namespace

TEST_F (EditorWithLiveProcessor, FollowsTheProcessorDroppingAnUnreachableUnit)
{
    openEditor();
    auto a = access();

    // Nothing answers at this address inside the test's namespace: when the stream state changes
    // the processor probes the unit, drops it and starts searching; the editor shows that.
    setConnected (true);
    // The processor sets the search flag asynchronously; pumpPending then lets the editor handle
    // the changes that followed before the checks.
    ASSERT_TRUE (pumpUntil ([this] { return (bool) state().getProperty (DEVICE_FINDER_SEARCHING); }, waitMs));
    pumpPending();

    // Searching empties the address label and disables knobs and switches, as the state-only tests
    // above show.
    EXPECT_EQ (a.statusStrip (0).getKind(), StatusStrip::searching);
    EXPECT_TRUE (a.ipLabel().getText().isEmpty());
    EXPECT_FALSE (a.knobs()[0]->isEnabled());
    EXPECT_FALSE (a.switches()[0]->isEnabled());
}

//==============================================================================
namespace
{
// Sums getBrightness over every pixel of area and divides by the pixel count, giving a mean
// between 0 and 1.
float averageBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum / (float) area.getWidth() / (float) area.getHeight();
}
} // namespace

TEST_F (EditorContent, SnapshotsAtDesignSize)
{
    // Four snapshots, single and dual mono, connected and not; the dual-mono window is 924 high,
    // 437 more than the single 487, the same as the background's growth.
    struct Case { const char* name; bool dualMono, connected; int height; };
    const Case cases[] = {
        { "editor-single-connected", false, true, 487 },
        { "editor-dualmono-connected", true, true, 924 },
        { "editor-single-disconnected", false, false, 487 },
        { "editor-dualmono-disconnected", true, false, 924 },
    };

    // Fixed parameter values so every snapshot shows the same knob positions and face, with
    // parameter "6" at 2.
    const std::pair<const char*, float> knobValues[] = {
        { "0", 60.0f }, { "1", 200.0f }, { "2", 127.5f }, { "3", 150.0f }, { "8", 90.0f }, { "10", 4.0f },
        { "11", 30.0f }, { "12", 255.0f }, { "17", 100.0f }, { "15", 180.0f }, { "18", 140.0f },
        { "19", 70.0f }, { "16", 20.0f }, { "20", 220.0f }, { "21", 128.0f }, { "6", 2.0f },
    };
    for (const auto& [id, value] : knobValues)
        setParameter (id, value);
    setParameter ("5", 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The editor is closed before the state changes, so each snapshot shows an editor built
        // from that row's state.
        closeEditor();
        state().setProperty (DUAL_MONO, c.dualMono, nullptr);
        setParameter ("22", c.dualMono ? 1.0f : 0.0f);
        setConnected (c.connected);
        // Override flags on three knobs follow the connection, so only the connected snapshots
        // show them.
        setOverride ("2", c.connected);
        setOverride ("11", c.connected);
        setOverride ("19", c.connected);
        // COMP and COMP_R are zeroed before opening, so the values set after it arrive as changes
        // to an open editor.
        state().setProperty (COMP, 0, nullptr);
        state().setProperty ("COMP_R", 0, nullptr);
        auto& window = openEditor();
        auto a = access();

        // The needles follow the unit's reports that arrive while the editor is open.
        state().setProperty (COMP, c.connected ? -3200 : 0, nullptr);
        state().setProperty ("COMP_R", c.connected ? -8000 : 0, nullptr);
        // Waits until knob 2 shows 127.5 and needle 0 has reached the reported value, so the
        // snapshot is not taken part way through an update.
        ASSERT_TRUE (pumpUntil ([&a, &c]
                                {
                                    return a.knobs()[2]->slider.getValue() == 127.5
                                           && a.needle (0).currentValue == (c.connected ? -3200.0f : 0.0f);
                                },
                                waitMs));

        ASSERT_EQ (window.getWidth(), 1600);
        ASSERT_EQ (window.getHeight(), c.height);
        const auto image = testsupport::writeSnapshot (window, c.name);
        EXPECT_EQ (image.getWidth(), 1600);
        EXPECT_EQ (image.getHeight(), c.height);

        // The front panel is drawn (not a black frame) and disabled knobs are dimmer.
        const juce::Rectangle<int> knobArea (190, 127, 128, 113);
        // A mean brightness above 0.05 over the upper panel area rules out an unpainted black
        // frame.
        EXPECT_GT (averageBrightness (image, { 0, 60, 1600, 400 }), 0.05f);
        // For a disconnected row a connected editor is snapshotted too, and the Input knob's area
        // in the disabled snapshot must be darker than in the lit one.
        if (! c.connected)
        {
            closeEditor();
            setConnected (true);
            auto& lit = openEditor();
            const auto litImage = lit.createComponentSnapshot (lit.getLocalBounds(), true, 1.0f);
            EXPECT_LT (averageBrightness (image, knobArea), averageBrightness (litImage, knobArea));
        }
    }
}
