/*
 * Lays out the preset bar and turns its clicks into calls on the preset service. The combo box is
 * rebuilt from the service's list each time it opens, with sub-folders as sub-menus. It stays in
 * step with the service's current name through a Value listener. Item ids are positions in
 * presetList plus one. Saves from the dialog send the service's error text back to the dialog
 * through saveRefusal. Other errors open a message window.
 */
#include "editor/PresetPanel.h"

#include "editor/FolderLink.h"
#include "editor/windows/InfoWindow.h"

namespace Gui
{
namespace
{
// Fractions of the width after the outer margin. For 400 units: Save 80, "<" 40, box 160, ">" 40,
// and Delete gets the remaining 80. Each part then loses another margin on every side.
constexpr int margin = 4;
constexpr float saveShare = 0.2f;
constexpr float stepShare = 0.1f;
constexpr float boxShare = 0.4f;
} // namespace

// The hook runs before the list is built, so presets added or removed on disk show in this
// opening.
void PresetPanel::RefreshingComboBox::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();

    juce::ComboBox::showPopup();
}

PresetPanel::PresetPanel (Service::PresetManager& manager) : presetManager (manager)
{
    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    presetBox.setTextWhenNothingSelected ("No Preset Selected");
    presetBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    presetBox.onBeforePopup = [this] { loadPresetList(); };
    addAndMakeVisible (presetBox);
    presetBox.addListener (this);

    // The service outlives every panel; a replaced panel's hook finds its panel gone.
    presetManager.onError = [safeThis = juce::Component::SafePointer<PresetPanel> (this)] (const juce::String& title, const juce::String& message)
    {
        // The service may still call a hook set by a panel that has since been deleted. The
        // SafePointer turns that call into a no-op.
        if (safeThis == nullptr)
            return;

        // During a save from the dialog, the message becomes the dialog's answer instead of a
        // separate window.
        if (safeThis->saveRefusal != nullptr)
            *safeThis->saveRefusal = message;
        else
            safeThis->showError (title, message);
    };

    revealFolder = [this] (const juce::File& folder) { showFolder (folder); };

    presetManager.presetNameValue.addListener (this);
    loadPresetList();
}

PresetPanel::~PresetPanel()
{
    // The dialog goes first, while the panel its callbacks point into is still whole.
    saveDialog.reset();
    presetManager.presetNameValue.removeListener (this);

    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
        button->removeListener (this);

    presetBox.removeListener (this);
}

//==============================================================================
void PresetPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    const auto width = (float) area.getWidth();

    saveButton.setBounds (area.removeFromLeft ((int) (saveShare * width)).reduced (margin));
    previousButton.setBounds (area.removeFromLeft ((int) (stepShare * width)).reduced (margin));
    presetBox.setBounds (area.removeFromLeft ((int) (boxShare * width)).reduced (margin));
    nextButton.setBounds (area.removeFromLeft ((int) (stepShare * width)).reduced (margin));
    deleteButton.setBounds (area.reduced (margin));
}

//==============================================================================
void PresetPanel::loadPresetList()
{
    // Cleared without notification, so comboBoxChanged does not run for the emptied box.
    presetBox.clear (juce::dontSendNotification);
    presetList = presetManager.getAllPresets();

    // The flat index plus one is each item's id. With {"Bass/A", "Bass/B", "Lead"}, the top level
    // gets a sub-menu "Bass" holding A (1) and B (2), then "Lead" (3).
    addMenuLevel (*presetBox.getRootMenu(), {});
    presetBox.addSeparator();
    presetBox.addItem ("Open Presets Folder...", openFolderItemId);

    selectCurrentPreset();
}

// One level of the menu: the sub-folders first (in the order they first occur in the sorted
// list), then the presets of this level.
void PresetPanel::addMenuLevel (juce::PopupMenu& menu, const juce::String& prefix) const
{
    juce::StringArray folders;

    for (const auto& name : presetList)
    {
        if (! name.startsWith (prefix))
            continue;

        const auto rest = name.substring (prefix.length());

        if (! rest.containsChar ('/'))
            continue;

        const auto folder = rest.upToFirstOccurrenceOf ("/", false, false);

        // Every preset in a folder passes here. Only the first one adds its sub-menu.
        if (folders.contains (folder))
            continue;

        folders.add (folder);
        juce::PopupMenu subMenu;
        addMenuLevel (subMenu, prefix + folder + "/");
        menu.addSubMenu (folder, subMenu, true);
    }

    for (int i = 0; i < presetList.size(); ++i)
    {
        const auto& name = presetList[i];

        if (name.startsWith (prefix) && ! name.substring (prefix.length()).containsChar ('/'))
            menu.addItem (i + 1, name.substring (prefix.length()), true, false);
    }
}

int PresetPanel::indexOfCurrentPreset (const juce::StringArray& names) const
{
    // The match is case-sensitive. It gives -1 when the name is not in the list.
    return names.indexOf (presetManager.presetNameValue.toString(), false);
}

void PresetPanel::selectCurrentPreset()
{
    const auto current = presetManager.presetNameValue.toString();
    // An empty or unknown name gives id 0. That selects nothing, so the box shows "No Preset
    // Selected".
    const auto index = current.isEmpty() ? -1 : indexOfCurrentPreset (presetList);
    presetBox.setSelectedId (index + 1, juce::dontSendNotification);
}

//==============================================================================
void PresetPanel::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &presetBox)
        return;

    const auto id = presetBox.getSelectedId();

    if (id == openFolderItemId)
    {
        // The current preset is selected again, so the box does not keep showing the folder item.
        selectCurrentPreset();
        revealFolder (presetManager.presetsFolder);
    }
    else if (id >= 1 && id <= presetList.size())
    {
        // Ids outside 1..size, such as 0 for no selection, load nothing.
        presetManager.loadPreset (presetList[id - 1]);
    }
}

// A name restored, kept or forgotten elsewhere shows at once, not at the next opening.
void PresetPanel::valueChanged (juce::Value&)
{
    selectCurrentPreset();
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        launchSaveDialog();
    else if (button == &previousButton)
        step (-1);
    else if (button == &nextButton)
        step (1);
    else if (button == &deleteButton)
        deleteCurrentPreset();
}

void PresetPanel::launchSaveDialog()
{
    // Only one dialog at a time. A second "Save" brings the open one to the front.
    if (saveDialog != nullptr)
    {
        saveDialog->bringToFront();
        return;
    }

    // The dialog is a member: its callbacks never outlive the panel.
    saveDialog = std::make_unique<PresetSaveDialog> (presetManager.presetNameValue.toString(),
                                                     [this] (const juce::String& typed) { return saveTypedName (typed); },
                                                     [this] { closeSaveDialog(); });
    saveDialog->showOver (*this);
}

void PresetPanel::closeSaveDialog()
{
    saveDialog.reset();
}

juce::String PresetPanel::saveTypedName (const juce::String& typed)
{
    const auto name = presetNameForTypedText (typed);

    // An empty name is refused before the service is asked.
    if (name.isEmpty())
        return emptyNameReason;

    juce::String refusal;
    Service::PresetStatus status;
    {
        // The capture lasts only for savePreset. Afterwards saveRefusal is back to nullptr, and
        // later errors open windows again.
        const juce::ScopedValueSetter<juce::String*> capture (saveRefusal, &refusal);
        status = presetManager.savePreset (name);
    }

    // The list is rebuilt whatever the outcome, so a new preset appears and the selection follows
    // the current name.
    loadPresetList();

    if (status == Service::PresetStatus::ok)
        return {};

    // If the service failed without sending a message, the status text stands in.
    return refusal.isNotEmpty() ? refusal : "The preset could not be saved: " + Service::toString (status) + ".";
}

// Only the preset files' own extension goes: "Take.2" names the preset "Take.2".
juce::String PresetPanel::presetNameForTypedText (const juce::String& typed) const
{
    const auto name = typed.trim();
    const auto suffix = "." + presetManager.fileExtension;

    // The match ignores case. "Take.2.<extension>" becomes "Take.2", and "Take.2" stays as it is.
    return name.endsWithIgnoreCase (suffix) ? name.dropLastCharacters (suffix.length()) : name;
}

// Steps through a fresh list, wrapping at both ends; from no current preset "<" goes to the last
// and ">" to the first.
void PresetPanel::step (int direction)
{
    // A fresh list is read, not presetList, so files changed since the last opening count.
    const auto names = presetManager.getAllPresets();

    if (names.isEmpty())
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    // With no current preset the index is -1, so +1 gives 0 (the first) and -1 gives -2, which
    // wraps to the last. With three names and index 2, +1 gives 3, which wraps to 0.
    const auto index = indexOfCurrentPreset (names);
    auto target = index + direction;

    if (target < 0)
        target = names.size() - 1;
    else if (target >= names.size())
        target = 0;

    presetManager.loadPreset (names[target]);
    // Set without notification, so comboBoxChanged does not load the preset a second time.
    presetBox.setSelectedId (target + 1, juce::dontSendNotification);
}

void PresetPanel::deleteCurrentPreset()
{
    const auto current = presetManager.presetNameValue.toString();

    // The name is cleared only when the deletion succeeded. valueChanged then shows nothing
    // selected.
    if (current.isNotEmpty() && presetManager.deletePreset (current) == Service::PresetStatus::ok)
        presetManager.presetNameValue = juce::String();

    loadPresetList();
}

void PresetPanel::showFolder (const juce::File& folder)
{
    FolderLink::open (folder, [safeThis = juce::Component::SafePointer<PresetPanel> (this)] (const juce::String& title, const juce::String& message)
    {
        // If the panel is gone when the launcher reports a failure, a plain message window is
        // shown instead.
        if (safeThis != nullptr)
            safeThis->showError (title, message);
        else
            new InfoWindow (title, message, "OK", {}, nullptr);
    });
}

// A message window of its own (not modal), wholly on the screen that shows the panel.
void PresetPanel::showError (const juce::String& title, const juce::String& message)
{
    auto* window = new InfoWindow (title, message, "OK", {}, nullptr);

    // A hidden panel still gets the window, left at its own position.
    if (! isShowing())
        return;

    // The window is centred on the panel's display and kept within that display's usable area.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        window->setBounds (window->getBounds().withCentre (display->userArea.getCentre()).constrainedWithin (display->userArea));
}
} // namespace Gui
