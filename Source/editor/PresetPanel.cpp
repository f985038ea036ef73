#include "editor/PresetPanel.h"

namespace Gui
{
namespace
{
constexpr int margin = 4;
constexpr float saveShare = 0.2f;
constexpr float stepShare = 0.1f;
constexpr float boxShare = 0.4f;
} // namespace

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
        if (safeThis != nullptr)
            safeThis->showError (title, message);
    };

    presetManager.presetNameValue.addListener (this);
    loadPresetList();
}

PresetPanel::~PresetPanel()
{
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
    presetBox.clear (juce::dontSendNotification);
    presetList = presetManager.getAllPresets();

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
    return names.indexOf (presetManager.presetNameValue.toString(), false);
}

void PresetPanel::selectCurrentPreset()
{
    const auto current = presetManager.presetNameValue.toString();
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
        selectCurrentPreset();
        revealFolder (presetManager.presetsFolder);
    }
    else if (id >= 1 && id <= presetList.size())
    {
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
    fileChooser = std::make_unique<juce::FileChooser> ("Please enter the name of the preset to save",
                                                       presetManager.presetsFolder,
                                                       "*." + presetManager.fileExtension,
                                                       true, false, nullptr);

    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode,
                              [safeThis = juce::Component::SafePointer<PresetPanel> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->saveAsChosenFile (chooser.getResult());
                              });
}

void PresetPanel::saveAsChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    presetManager.savePreset (presetNameForFile (chosen));
    loadPresetList();
}

juce::String PresetPanel::presetNameForFile (const juce::File& chosen) const
{
    const auto leaf = chosen.getFileNameWithoutExtension();
    const auto folder = chosen.getParentDirectory();
    const auto& presetsFolder = presetManager.presetsFolder;

    if (chosen.isAChildOf (presetsFolder) && folder != presetsFolder)
        return folder.getRelativePathFrom (presetsFolder).replaceCharacter ('\\', '/') + "/" + leaf;

    return leaf;
}

// Steps through a fresh list, wrapping at both ends; from no current preset "<" goes to the last
// and ">" to the first.
void PresetPanel::step (int direction)
{
    const auto names = presetManager.getAllPresets();

    if (names.isEmpty())
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    const auto index = indexOfCurrentPreset (names);
    auto target = index + direction;

    if (target < 0)
        target = names.size() - 1;
    else if (target >= names.size())
        target = 0;

    presetManager.loadPreset (names[target]);
    presetBox.setSelectedId (target + 1, juce::dontSendNotification);
}

void PresetPanel::deleteCurrentPreset()
{
    const auto current = presetManager.presetNameValue.toString();

    if (current.isNotEmpty() && presetManager.deletePreset (current) == Service::PresetStatus::ok)
        presetManager.presetNameValue = juce::String();

    loadPresetList();
}

void PresetPanel::showError (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
                                  nullptr);
}
} // namespace Gui
