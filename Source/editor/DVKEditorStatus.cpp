/*
 * Keeps the status strips, address label, enabled controls, needles, Dual Mono layout and the info
 * windows that close by themselves in step with the root of the state tree. Watched root
 * properties are posted through MessageThreadCall to handlePropertyChange, which sends connection
 * properties on to updateConnectionUi. When the tree is redirected to a new one, rebindToState
 * re-points the Values and knob widgets and replays needles, layout, status and enabled state from
 * the new tree.
 */
#include "editor/DVKEditor.h"

#include "core/PluginProcessor.h"
#include "editor/ConnectionStatus.h"
#include "editor/MessageThreadCall.h"
#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace
{
// Drives the second needle, as COMP drives the first.
const juce::Identifier compRight ("COMP_R");

constexpr const char* modeParameterId = "10";

bool isConnectionProperty (const juce::Identifier& property)
{
    return property == DEVICE_IP || property == DEVICE_FINDER_SEARCHING || property == CONNECTION
           || property == UDP_CONNECTED || property == UDP_CONNECTION_REASON;
}

bool isWatchedProperty (const juce::Identifier& property)
{
    // Other properties cause no work, not even a post to the message thread.
    return property == COMP || property == compRight || property == DUAL_MONO || isConnectionProperty (property);
}
} // namespace

//==============================================================================
void DVKEditor::updateStatus()
{
    // Does nothing until the first status strip exists.
    if (statusStrip == nullptr)
        return;

    // While the editor tries a unit the user chose, the search is what there is to see.
    const auto line = connecting ? ConnectionStatus::searchingLine()
                                 : ConnectionStatus::decide (valueTreeState.state, valueTreeState.getParameter (modeParameterId));
    statusStrip->setStatus (line.kind, line.text);

    // Both strips show the same line; the second may not exist.
    if (statusStrip2 != nullptr)
        statusStrip2->setStatus (line.kind, line.text);
}

void DVKEditor::updateIpLabel()
{
    ipLabel.setText (ConnectionStatus::addressText (valueTreeState.state), juce::dontSendNotification);
}

void DVKEditor::updateConnectionUi (const juce::Identifier& property)
{
    const auto& state = valueTreeState.state;

    // Only a complete connection enables the controls; in every other case the status and label
    // are still refreshed.
    if (ConnectionStatus::isComplete (state))
    {
        updateStatus();
        setControlsEnabled (true);
        updateIpLabel();
        return;
    }

    updateStatus();

    // The preset panel is rebuilt only when the address itself changed and there is none now.
    if (property == DEVICE_IP && ! ConnectionStatus::hasAddress (state))
        replacePresetPanel();

    setControlsEnabled (false);
    updateIpLabel();
}

void DVKEditor::replacePresetPanel()
{
    // The old panel is destroyed before the new one is built.
    presetPanel.reset();
    presetPanel = std::make_unique<Gui::PresetPanel> (processor.getPresetManager());
    addAndMakeVisible (*presetPanel);
    presetPanel->setBounds (80, 0, 1510, 50);
}

void DVKEditor::showConnectionLost (const juce::String& reason)
{
    // At most one such window; it stays until UDP_CONNECTED turns true.
    if (! connectionLostWindow.isOpen())
        connectionLostWindow.hold (new InfoWindow ("Connection lost", reason + ".\nReconnecting...", "OK", {}, nullptr));
}

void DVKEditor::showInfoWindow (const juce::String& title, const juce::String& message)
{
    // A second message is dropped while an info window is open, not queued.
    if (infoWindow != nullptr)
        return;

    infoWindow = new InfoWindow (title, message, "OK", {}, nullptr);
}

//==============================================================================
void DVKEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root carries these: the same names inside child lists (a unit-list entry's
    // DEVICE_IP) are other data and must not rebuild the preset panel or the status.
    if (tree != valueTreeState.state || ! isWatchedProperty (property))
        return;

    // Only the property name travels; the handler reads the state as it is when it runs.
    MessageThreadCall::run (*this, [property] (DVKEditor& editor) { editor.handlePropertyChange (property); });
}

void DVKEditor::handlePropertyChange (const juce::Identifier& property)
{
    const auto& state = valueTreeState.state;

    if (property == COMP)
        needle->setTargetValue ((float) state.getProperty (COMP, 0));

    if (property == compRight && needle2 != nullptr)
        needle2->setTargetValue ((float) state.getProperty (compRight, 0));

    if (property == DUAL_MONO)
        applyDualMono ((bool) state.getProperty (DUAL_MONO, false));

    if (property == DEVICE_IP)
    {
        // Each address change makes a pending Identify answer stale and closes its question.
        ++unitChanges;
        identifyQuestion.dismiss();
    }

    if (property == UDP_CONNECTED && (bool) state.getProperty (UDP_CONNECTED, false))
        connectionLostWindow.dismiss();

    if (isConnectionProperty (property))
        updateConnectionUi (property);

    // Runs after updateConnectionUi, so the status is already current when the window opens.
    if ((property == UDP_CONNECTED || property == UDP_CONNECTION_REASON) && ConnectionStatus::isHeartbeatLoss (state))
        showConnectionLost (state.getProperty (UDP_CONNECTION_REASON).toString());
}

void DVKEditor::applyDualMono (bool shouldShowSecondChannel)
{
    // Stored first because showDualMonoBackground and resized read it.
    dualMono = shouldShowSecondChannel;

    vuMeter2->setVisible (dualMono);
    needle2->setVisible (dualMono);
    statusStrip2->setVisible (dualMono);

    showDualMonoBackground();
    background->repaint();
    // Lays the controls out again for the new design height.
    resized();
}

void DVKEditor::showDualMonoBackground()
{
    // The lower picture is set only when turning Dual Mono on; turning it off only clears the
    // flag.
    if (dualMono)
        background->setLowerPicture (*imageManager->getSecondChannelBackgroundImage());

    background->setDualMono (dualMono);
}

//==============================================================================
void DVKEditor::valueTreeRedirected (juce::ValueTree&)
{
    // The tree passed in is not used; rebindToState reads valueTreeState.state.
    MessageThreadCall::run (*this, [] (DVKEditor& editor) { editor.rebindToState(); });
}

// A preset load replaces the whole state tree: everything bound to the old tree follows the new
// one, so the lamps, the drag flag, the address and the layout keep working.
void DVKEditor::rebindToState()
{
    auto& state = valueTreeState.state;

    // Values still referring to the old tree would go on watching it; referTo binds them to the
    // new tree's properties.
    deviceIpValue.referTo (state.getPropertyAsValue (DEVICE_IP, nullptr));
    mouseDragValue.referTo (state.getPropertyAsValue (MOUSE_DRAG, nullptr));
    ensureMeterImageNumber();

    const auto& knobs = processor.getKnobDescriptors();
    // Widgets and descriptors are paired by index; each widget gets the child whose "id" is its
    // parameter id, and surplus entries on either side are skipped.
    for (int i = 0; i < knobWidgets.size() && i < knobs.size(); ++i)
        knobWidgets[i]->setParamTree (state.getChildWithProperty ("id", knobs[i]->paramId.getParamID()));

    needle->setTargetValue ((float) state.getProperty (COMP, 0));
    needle2->setTargetValue ((float) state.getProperty (compRight, 0));

    // Applied even when unchanged, so the layout matches the new tree.
    applyDualMono ((bool) state.getProperty (DUAL_MONO, false));

    updateStatus();
    setControlsEnabled (ConnectionStatus::isComplete (state));
    updateIpLabel();
}
