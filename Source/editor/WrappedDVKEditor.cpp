#include "editor/WrappedDVKEditor.h"

#include "core/PluginProcessor.h"
#include "editor/EditorScale.h"
#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace
{
constexpr int settingsSaveDelayMs = 3000;
} // namespace

juce::PropertiesFile::Options WrappedDVKEditor::storageOptions (const juce::File& propertiesFolder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Drovamat";
    options.filenameSuffix = "settings";
    options.folderName = propertiesFolder == juce::File() ? juce::String() : propertiesFolder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

WrappedDVKEditor::WrappedDVKEditor (KAW::PluginProcessor& processorToUse)
    : WrappedDVKEditor (processorToUse, juce::File())
{
}

WrappedDVKEditor::WrappedDVKEditor (KAW::PluginProcessor& processorToUse, const juce::File& propertiesFolder)
    : juce::AudioProcessorEditor (processorToUse),
      content (processorToUse, processorToUse.getValueTreeState()),
      valueTreeState (processorToUse.getValueTreeState()),
      processor (processorToUse)
{
    addAndMakeVisible (content);
    properties.setStorageParameters (storageOptions (propertiesFolder));

    dualMono = (bool) valueTreeState.state.getProperty (DUAL_MONO, false);
    const auto designHeight = EditorScale::designHeightFor (dualMono);

    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) EditorScale::designWidth / designHeight);

    auto scale = EditorScale::defaultScale;
    if (auto* file = settings())
        scale = EditorScale::sanitise (file->getDoubleValue (scaleFactorKey, EditorScale::defaultScale));

    // A scale stored on a larger screen (or grown by a window manager) must not open the window
    // past the edges of this one.
    scale = EditorScale::fitToArea (scale, largestScreenArea(), dualMono);

    setResizable (true, true);

    const auto width = EditorScale::widthForScale (scale);
    setSize (width, EditorScale::heightForWidth (width, dualMono));

    valueTreeState.state.addListener (this);
}

WrappedDVKEditor::~WrappedDVKEditor()
{
    valueTreeState.state.removeListener (this);
    closeHostWindowFirst();
}

void WrappedDVKEditor::parentHierarchyChanged()
{
    // The holder takes this editor off itself before deleting it, so remember it while attached.
    if (auto* parent = getParentComponent())
        wrapperHolder = parent;
}

// JUCE's Linux VST2 wrapper runs the host's thread as message thread while an editor is open and
// restarts its own message thread when the holder component lets go of it, which on effClose
// (editor still open) happens before the holder's window is destroyed: the restarted thread then
// repaints a window being torn down. Taking the window down here, while the host's thread is
// still the message thread, leaves nothing for it to touch.
void WrappedDVKEditor::closeHostWindowFirst()
{
   #if JUCE_LINUX
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_VST)
        return;

    if (wrapperHolder != nullptr && wrapperHolder->isOnDesktop())
        wrapperHolder->removeFromDesktop();
   #endif
}

juce::Rectangle<int> WrappedDVKEditor::largestScreenArea()
{
    juce::Rectangle<int> largest;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.userArea.getWidth() * display.userArea.getHeight() > largest.getWidth() * largest.getHeight())
            largest = display.userArea;

    return largest;
}

juce::PropertiesFile* WrappedDVKEditor::settings()
{
    return properties.getCommonSettings (true);
}

void WrappedDVKEditor::resized()
{
    const auto scale = EditorScale::scaleForWidth (getWidth());

    if (auto* file = settings())
        file->setValue (scaleFactorKey, scale);

    content.setTransform (juce::AffineTransform::scale ((float) scale));
    content.setBounds (0, 0, EditorScale::designWidth, EditorScale::designHeightFor (dualMono));
}

void WrappedDVKEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == DUAL_MONO)
        updateWindowSize();
}

void WrappedDVKEditor::valueTreeRedirected (juce::ValueTree&)
{
    updateWindowSize();
}

// Always posted: the size changes on the message thread, and the flag is read there too, so a
// host thread writing DUAL_MONO never races with the layout.
void WrappedDVKEditor::updateWindowSize()
{
    juce::MessageManager::callAsync ([safe = self]
    {
        if (auto* editor = safe.getComponent())
            editor->applyWindowSize();
    });
}

void WrappedDVKEditor::applyWindowSize()
{
    dualMono = (bool) valueTreeState.state.getProperty (DUAL_MONO, false);
    const auto designHeight = EditorScale::designHeightFor (dualMono);

    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio ((double) EditorScale::designWidth / designHeight);

    setSize (getWidth(), EditorScale::heightForWidth (getWidth(), dualMono));
    resized();
}
