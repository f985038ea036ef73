// The editor's windows on a desktop with a window manager (openbox on a private display), as a
// user meets them: stacking, clicks, keyboard focus and the screen's edges.
#include "editor/EditorScale.h"
#include "editor/windows/ManualIpDialog.h"
#include "editor/windows/PresetSaveDialog.h"
#include "support/EditorFixture.h"
#include "support/PrivateDesktop.h"
#include "support/Snapshots.h"
#include "support/TempFolder.h"
#include "support/X11Desktop.h"

#include "StandaloneWindow.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace StateIdentifiers;
using testsupport::pumpFor;
using testsupport::pumpUntil;
namespace x11 = testsupport::x11;

namespace
{
constexpr int waitMs = 10000;
constexpr const char* unitIp = "127.0.0.2";
constexpr const char* otherUnitIp = "127.0.0.3";
constexpr int inputKnobNumber = 2;

// A top-level window holding the editor, as the standalone program's window does: it draws its own
// title bar and takes the editor's size whenever the editor changes it.
class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::Component& editor)
        : juce::DocumentWindow ("Drovamat", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setContentNonOwned (&editor, true);
        setTopLeftPosition (hostPosition);
        setVisible (true);
    }

    ~HostWindow() override { clearContentComponent(); }

    void closeButtonPressed() override {}

    static constexpr juce::Point<int> hostPosition { 10, 40 };
};

bool isManaged (const juce::Component& window)
{
    const auto order = x11::stackingOrder();
    return std::find (order.begin(), order.end(), x11::windowOf (window)) != order.end();
}

// Gives input as a user does, again when it had no effect: on a loaded machine a press now and
// then does not reach the window (seen about once in a few hundred clicks); a user clicks again.
bool tryInput (const std::function<void()>& give, const std::function<bool()>& hasTakenEffect)
{
    constexpr int attempts = 3;
    constexpr int effectWaitMs = 3000;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        give();
        if (pumpUntil (hasTakenEffect, effectWaitMs))
            return true;
    }

    return false;
}

// Counts the presses that reach a component or its children. The window manager raises and
// focuses a clicked window before it hands the press on, so once a press has arrived the
// stacking it caused is in place.
struct PressCounter : juce::MouseListener
{
    explicit PressCounter (juce::Component& c) : component (&c) { c.addMouseListener (this, true); }

    ~PressCounter() override
    {
        if (component != nullptr)
            component->removeMouseListener (this);
    }

    void mouseDown (const juce::MouseEvent&) override { ++presses; }

    juce::Component::SafePointer<juce::Component> component;
    int presses = 0;
};

class DesktopWindows : public testsupport::EditorFixture
{
protected:
    void TearDown() override
    {
        host.reset();
        EditorFixture::TearDown();
    }

    DVKEditorTestAccess openInHostWindow()
    {
        auto& editor = openEditor();
        host = std::make_unique<HostWindow> (editor);

        // Until the window manager has placed the window, JUCE's idea of where it is may be out of
        // date; a user's clicks come later than that.
        EXPECT_TRUE (pumpUntil ([this]
                                {
                                    return isManaged (*host) && host->isShowing()
                                           && host->getScreenBounds() == x11::windowBoundsOf (*host);
                                },
                                waitMs))
            << host->getScreenBounds().toString() << " " << x11::windowBoundsOf (*host).toString();
        return access();
    }

    // A point of the editor in screen pixels, from design coordinates.
    juce::Point<int> onScreen (juce::Point<int> designPoint)
    {
        auto& content = access().content();
        return content.localPointToGlobal (designPoint);
    }

    void storeScale (double scale)
    {
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        file.setValue (WrappedDVKEditor::scaleFactorKey, scale);
        ASSERT_TRUE (file.save());
    }

    // The whole window as the server has it (frame and title bar included) lies on the screen,
    // and the editor in it has the layout's shape.
    bool windowFitsTheScreen() const
    {
        const juce::Rectangle<int> screen (0, 0, testsupport::PrivateDesktop::screenWidth,
                                           testsupport::PrivateDesktop::screenHeight);
        const auto frame = x11::frameOf (*host);
        return ! frame.isEmpty() && screen.contains (frame);
    }

    // Puts the window against the screen's left edge; a loaded window manager now and then drops
    // or undoes a move, so it is asked again.
    bool moveHostToTheLeftEdge()
    {
        constexpr int attempts = 3;
        constexpr int settleMs = 3000;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const auto frame = x11::frameOf (*host);
            host->setTopLeftPosition (host->getX() - frame.getX(), host->getY());
            if (pumpUntil ([this]
                           {
                               return x11::frameOf (*host).getX() == 0
                                      && host->getScreenBounds() == x11::windowBoundsOf (*host);
                           },
                           settleMs))
                return true;
        }

        return false;
    }

    juce::Rectangle<int> resizeCornerOnScreen() const
    {
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                return child->getScreenBounds();
        return {};
    }

    bool editorHasItsShape() const
    {
        const auto dual = (bool) processor->getValueTreeState().state[DUAL_MONO];
        return editor->getHeight() == EditorScale::heightForWidth (editor->getWidth(), dual);
    }

    std::unique_ptr<HostWindow> host;
};
} // namespace

TEST_F (DesktopWindows, SettingsStayAboveTheEditorEachTimeTheyAreShown)
{
    auto a = openInHostWindow();
    auto& settings = a.settingsWindow();
    PressCounter pressesOnEditor (a.content());

    const auto clickEditorBesideTheSettings = [&]
    {
        const auto covered = x11::frameOf (settings);
        juce::Point<int> spot;
        for (const auto designPoint : { juce::Point<int> (1500, 400), juce::Point<int> (100, 400) })
            if (! covered.contains (spot = onScreen (designPoint)))
                break;

        const auto before = pressesOnEditor.presses;
        return tryInput ([&] { x11::click (spot); }, [&] { return pressesOnEditor.presses > before; });
    };

    for (int opening = 1; opening <= 3; ++opening)
    {
        SCOPED_TRACE ("opening " + juce::String (opening));
        a.chooseMenuItem (DVKEditor::settingsItem);
        ASSERT_TRUE (pumpUntil ([&] { return isManaged (settings); }, waitMs));
        EXPECT_TRUE (x11::hasWindowState (settings, "_NET_WM_STATE_ABOVE"));

        ASSERT_TRUE (clickEditorBesideTheSettings());
        EXPECT_TRUE (x11::isStackedAbove (settings, *host));

        // The editor's layout changes leave the settings where they are, above it.
        const auto placed = settings.getScreenBounds();
        state().setProperty (DUAL_MONO, opening % 2 == 1, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return a.content().isDualMono() == (opening % 2 == 1); }, waitMs));
        ASSERT_TRUE (clickEditorBesideTheSettings());
        EXPECT_EQ (settings.getScreenBounds(), placed);
        EXPECT_TRUE (x11::isStackedAbove (settings, *host));

        settings.closeButtonPressed();
        ASSERT_TRUE (pumpUntil ([&] { return ! isManaged (settings); }, waitMs));
    }
}

TEST_F (DesktopWindows, AClickOnInputReachesTheUnitWhileSettingsAreOpen)
{
    unitsim::Simulator sim { unitsim::SimulatorConfig { false } };
    unitsim::UnitConfig unit;
    unit.address = unitIp;
    unit.streaming = false;
    sim.addUnit (unit);

    // Bound and streaming, the way a finished connection leaves the state.
    auto s = state();
    s.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    s.setProperty (DEVICE_IP, unitIp, nullptr);
    s.setProperty (CONNECTION, true, nullptr);
    s.setProperty (UDP_CONNECTED, true, nullptr);
    s.setProperty (PLUGIN_INIT, false, nullptr);

    auto a = openInHostWindow();
    auto& settings = a.settingsWindow();

    // The user's way there: settings opened, closed, opened again, Dual Mono switched on.
    a.chooseMenuItem (DVKEditor::settingsItem);
    settings.closeButtonPressed();
    a.chooseMenuItem (DVKEditor::settingsItem);
    ASSERT_TRUE (pumpUntil ([&] { return isManaged (settings); }, waitMs));
    state().setProperty (DUAL_MONO, true, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return a.content().isDualMono(); }, waitMs));
    pumpFor (200);

    const auto& descriptors = processor->getKnobDescriptors();
    int inputIndex = 0;
    while (inputIndex < descriptors.size() && descriptors[inputIndex]->name != "Input")
        ++inputIndex;
    ASSERT_LT (inputIndex, a.knobs().size());
    auto& input = *a.knobs()[inputIndex];
    const auto centre = input.getScreenBounds().getCentre();
    ASSERT_FALSE (settings.getScreenBounds().contains (centre)) << "no layout moves the settings over INPUT";
    const auto before = input.slider.getValue();

    ASSERT_TRUE (tryInput ([&] { x11::drag (centre, centre.translated (0, -60)); },
                           [&] { return input.slider.getValue() > before; }))
        << "the knob turned";
    const auto inputChange = [] (const unitsim::LogEntry& e)
    { return e.kind == unitsim::LogEntry::Kind::knobChange && e.knob == inputKnobNumber; };
    EXPECT_TRUE (pumpUntil ([&] { return sim.log().count (inputChange) > 0; }, waitMs)) << "the unit heard INPUT";
    settings.closeButtonPressed();
}

TEST_F (DesktopWindows, TheWindowStaysOnTheScreenWhateverChangesTheEditorsSize)
{
    struct Case
    {
        const char* name;
        double storedScale;
        bool dualMonoAtOpening;
    };

    const Case cases[] = {
        { "Dual Mono switched on at a large scale", 1.16, false },
        { "opened in Dual Mono at a scale taller than the screen", 1.3, true },
        { "opened at a scale wider than the screen", 1.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.reset();
        state().setProperty (DUAL_MONO, c.dualMonoAtOpening, nullptr);
        storeScale (c.storedScale);
        auto a = openInHostWindow();
        ASSERT_TRUE (pumpUntil ([&] { return windowFitsTheScreen() && editorHasItsShape(); }, waitMs))
            << x11::frameOf (*host).toString() << " " << editor->getBounds().toString();

        state().setProperty (DUAL_MONO, true, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return a.content().isDualMono() && editor->getHeight() > 900; }, waitMs));
        EXPECT_TRUE (pumpUntil ([&] { return windowFitsTheScreen() && editorHasItsShape(); }, waitMs))
            << x11::frameOf (*host).toString() << " " << editor->getBounds().toString();

        // The resize corner (or a host) asking for more than the screen gets what fits.
        editor->setBoundsConstrained (editor->getBounds().withSize (2400, 1400));
        EXPECT_TRUE (pumpUntil ([&] { return windowFitsTheScreen() && editorHasItsShape(); }, waitMs))
            << x11::frameOf (*host).toString() << " " << editor->getBounds().toString();
        const auto widthBefore = editor->getWidth();

        // Back to the single row: the width the screen allowed stays.
        state().setProperty (DUAL_MONO, false, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return ! a.content().isDualMono() && editor->getHeight() < 700; }, waitMs));
        EXPECT_EQ (editor->getWidth(), widthBefore);
        EXPECT_TRUE (editorHasItsShape());
    }
}

TEST_F (DesktopWindows, TheResizeCornerKeepsTheWindowOnTheScreen)
{
    struct Case { const char* name; bool dualMono; double storedScale; };
    const Case cases[] = {
        { "single row, dragged down until the width meets the screen's edge", false, 1.0 },
        { "Dual Mono, dragged down to the screen's bottom", true, 0.8 },
    };
    constexpr int rightwardPx = 40;
    constexpr int aboveTheBottomPx = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.reset();
        state().setProperty (DUAL_MONO, c.dualMono, nullptr);
        storeScale (c.storedScale);
        openInHostWindow();
        ASSERT_TRUE (pumpUntil ([&] { return windowFitsTheScreen() && editorHasItsShape(); }, waitMs));
        ASSERT_TRUE (moveHostToTheLeftEdge()) << x11::frameOf (*host).toString();

        const auto corner = resizeCornerOnScreen();
        ASSERT_FALSE (corner.isEmpty());
        const auto from = corner.getCentre();
        const juce::Point<int> to { from.x + rightwardPx, testsupport::PrivateDesktop::screenHeight - aboveTheBottomPx };
        const auto sizeBefore = editor->getBounds();
        ASSERT_TRUE (tryInput ([&] { x11::drag (from, to); }, [&] { return editor->getBounds() != sizeBefore; }));

        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    return windowFitsTheScreen() && editorHasItsShape()
                                           && host->getScreenBounds() == x11::windowBoundsOf (*host);
                                },
                                waitMs))
            << x11::frameOf (*host).toString() << " " << editor->getBounds().toString();
        EXPECT_GT (editor->getWidth(), sizeBefore.getWidth()) << "the drag took effect";
        x11::moveMouse ({ 1, 1 }); // away from the windows of later tests

        // The size the user chose is the one remembered.
        const auto chosenWidth = editor->getWidth();
        host.reset();
        closeEditor();
        juce::PropertiesFile file (WrappedDVKEditor::storageOptions (propertiesFolder));
        EXPECT_EQ (file.getDoubleValue (WrappedDVKEditor::scaleFactorKey), EditorScale::scaleForWidth (chosenWidth));
    }
}

TEST_F (DesktopWindows, TypingGoesStraightIntoTheAddressDialog)
{
    unitsim::Simulator sim { unitsim::SimulatorConfig { false } };
    unitsim::UnitConfig unit;
    unit.address = otherUnitIp;
    unit.streaming = false;
    sim.addUnit (unit);
    state().setProperty (DEVICE_IP, unitIp, nullptr);

    auto a = openInHostWindow();
    a.chooseMenuItem (DVKEditor::manualIpItem);
    const auto dialogs = testsupport::desktopWindows<ManualIpDialog>();
    ASSERT_EQ (dialogs.size(), 1u);
    juce::Component::SafePointer<ManualIpDialog> dialog (dialogs.front());
    auto* field = dialog->getTextEditor (ManualIpDialog::fieldName);

    // The user sees the dialog come up, then types: the field has the keyboard by then.
    ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); }, waitMs));
    testsupport::writeSnapshot (*dialog, "dialog-set-ip-address");

    x11::typeText (std::string (otherUnitIp) + "\n");

    EXPECT_TRUE (pumpUntil ([&] { return processor->getCurrentDeviceIp() == otherUnitIp; }, waitMs))
        << "Return confirmed \"" << (dialog != nullptr ? field->getText() : juce::String ("(gone)")) << "\"";
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, waitMs));
}

// The preset Save dialog has the keyboard as soon as it shows: Escape closes it, typing and Return
// save; the editor going (its window closed) takes an open dialog with it.
TEST_F (DesktopWindows, TypingGoesStraightIntoThePresetSaveDialog)
{
    auto a = openInHostWindow();
    auto& panel = a.presetPanel();
    const auto folder = processor->getPresetManager().presetsFolder;
    const auto saved = folder.getChildFile ("take42.fxb");
    saved.deleteFile();

    juce::TextButton* saveButton = nullptr;
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Save")
            saveButton = button;
    ASSERT_NE (saveButton, nullptr);

    const auto openDialog = [&]() -> Gui::PresetSaveDialog*
    {
        const auto centre = saveButton->getScreenBounds().getCentre();
        EXPECT_TRUE (tryInput ([centre] { x11::click (centre); }, [&panel] { return panel.getSaveDialog() != nullptr; }));
        auto* dialog = panel.getSaveDialog();

        // The user sees the dialog come up, then types: the field has the keyboard by then.
        EXPECT_TRUE (dialog != nullptr && pumpUntil ([dialog] { return dialog->getField().hasKeyboardFocus (false); }, waitMs));
        return dialog;
    };

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (isManaged (*dialog));
    x11::typeText ("\x1b");
    EXPECT_TRUE (pumpUntil ([&panel] { return panel.getSaveDialog() == nullptr; }, waitMs)) << "Escape cancels";
    EXPECT_FALSE (saved.exists());

    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    testsupport::writeSnapshot (*dialog, "dialog-save-preset");
    x11::typeText ("take42\n");
    EXPECT_TRUE (pumpUntil ([&panel] { return panel.getSaveDialog() == nullptr; }, waitMs))
        << "Return saves \"" << (panel.getSaveDialog() != nullptr ? panel.getSaveDialog()->getField().getText() : juce::String()) << "\"";
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (processor->getPresetManager().presetNameValue.toString(), "take42");

    ASSERT_NE (openDialog(), nullptr);
    host.reset();
    closeEditor();
    EXPECT_TRUE (testsupport::desktopWindows<Gui::PresetSaveDialog>().empty()) << "closed with the editor's window";
    saved.deleteFile();
}

namespace
{
bool showsText (juce::Component& root, const juce::String& text)
{
    if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->isShowing() && label->getText() == text)
        return true;

    for (auto* child : root.getChildren())
        if (showsText (*child, text))
            return true;

    return false;
}
} // namespace

TEST (StandaloneWindow, ShowsNoMutedInputBannerAndKeepsTheAudioSettings)
{
    const testsupport::TempFolder folder;
    juce::PropertiesFile::Options options;
    options.applicationName = "standalone";
    options.filenameSuffix = "settings";
    juce::PropertiesFile settings (folder.folder.getChildFile ("standalone.settings"), options);

    auto window = makeStandaloneWindow (&settings);
    window->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }, waitMs));

    auto* editor = window->getAudioProcessor()->getActiveEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (showsText (*window, "Audio input is muted to avoid feedback loop"));
    EXPECT_EQ (window->getContentComponent()->getHeight(), editor->getHeight()) << "no banner above the editor";

    // Options, "Audio/MIDI Settings...": JUCE's device dialog.
    window->handleMenuResult (1);
    const auto settingsDialog = []
    {
        for (auto* dialog : testsupport::desktopWindows<juce::DialogWindow>())
            if (dialog->getName() == "Audio/MIDI Settings")
                return dialog;
        return static_cast<juce::DialogWindow*> (nullptr);
    };
    ASSERT_TRUE (pumpUntil ([&] { return settingsDialog() != nullptr; }, waitMs));
    delete settingsDialog();

    window.reset();
    pumpFor (100);
}
