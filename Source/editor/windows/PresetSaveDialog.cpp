#include "editor/windows/PresetSaveDialog.h"

namespace Gui
{
namespace
{
constexpr juce::uint32 backgroundColour = 0xff30514c;
constexpr juce::uint32 reasonColour = 0xffffc8a0;
constexpr int margin = 14;
constexpr int rowHeight = 26;
constexpr int gap = 8;
constexpr int buttonWidth = 90;
constexpr float textHeight = 15.0f;
constexpr int firstInFocusOrder = 1;
} // namespace

PresetSaveDialog::PresetSaveDialog (const juce::String& initialName,
                                    std::function<juce::String (const juce::String&)> onSaveToUse,
                                    std::function<void()> onCloseToUse)
    : onSave (std::move (onSaveToUse)),
      onClose (std::move (onCloseToUse))
{
    setName (title);
    setSize (dialogWidth, dialogHeight);

    prompt.setText ("Preset name (\"/\" between sub-folders):", juce::dontSendNotification);
    prompt.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (prompt);

    // The field comes first in focus order, so that it takes the keyboard whenever the window gets it.
    field.setText (initialName, false);
    field.setSelectAllWhenFocused (true);
    field.setExplicitFocusOrder (firstInFocusOrder);
    field.onReturnKey = [this] { attemptSave(); };
    field.onEscapeKey = [this] { cancel(); };
    addAndMakeVisible (field);

    // Read-only and wrapped, long words included, so that every reason is seen whole.
    reason.setMultiLine (true, true);
    reason.setReadOnly (true);
    reason.setCaretVisible (false);
    reason.setWantsKeyboardFocus (false);
    reason.setFont (juce::Font (textHeight));
    reason.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    reason.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    reason.setColour (juce::TextEditor::textColourId, juce::Colour (reasonColour));
    addAndMakeVisible (reason);

    saveButton.onClick = [this] { attemptSave(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
}

PresetSaveDialog::~PresetSaveDialog() = default;

void PresetSaveDialog::showOver (const juce::Component& owner)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = owner.isShowing() ? displays.getDisplayForRect (owner.getScreenBounds()) : nullptr;

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    if (display != nullptr)
        setBounds (getBounds().withCentre (display->userArea.getCentre()).constrainedWithin (display->userArea));

    addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton
                  | juce::ComponentPeer::windowAppearsOnTaskbar);
    // As the other windows of the editor: a host window clicked meanwhile must not hide it.
    setAlwaysOnTop (true);
    setVisible (true);
    bringToFront();
}

void PresetSaveDialog::bringToFront()
{
    toFront (true);
    // Effective at once when the window already has the keyboard; otherwise the field takes it
    // when the window manager hands the keyboard over (it comes first in focus order).
    field.grabKeyboardFocus();
}

// The window can take the keyboard only once the window manager has mapped it, which comes after
// showOver(): asked again then (toFront reports back here, hence the guard).
void PresetSaveDialog::broughtToFront()
{
    if (takingKeyboard || field.hasKeyboardFocus (false))
        return;

    const juce::ScopedValueSetter<bool> taking (takingKeyboard, true);
    bringToFront();
}

void PresetSaveDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void PresetSaveDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);

    prompt.setBounds (area.removeFromTop (rowHeight));
    field.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (gap);

    auto buttons = area.removeFromBottom (rowHeight);
    cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
    buttons.removeFromRight (gap);
    saveButton.setBounds (buttons.removeFromRight (buttonWidth));

    area.removeFromBottom (gap);
    reason.setBounds (area);
}

// Return and Escape reach here when a button has the keyboard (the field handles its own). The
// buttons' clicks come back from the message loop, after this key's handling has ended.
bool PresetSaveDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        saveButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    return false;
}

void PresetSaveDialog::userTriedToCloseWindow()
{
    cancel();
}

void PresetSaveDialog::attemptSave()
{
    const auto refusal = onSave != nullptr ? onSave (field.getText()) : juce::String();

    if (refusal.isNotEmpty())
    {
        reason.setText (refusal, false);
        field.grabKeyboardFocus();
        return;
    }

    // The owner may delete this dialog in the call: copy it first, touch nothing after.
    if (const auto close = onClose; close != nullptr)
        close();
}

void PresetSaveDialog::cancel()
{
    if (const auto close = onClose; close != nullptr)
        close();
}
} // namespace Gui
