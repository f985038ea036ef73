#include "editor/WrappedDVKEditor.h"

#include "core/PluginProcessor.h"
#include "editor/EditorScale.h"
#include "link/StateIdentifiers.h"

#include <algorithm>

using namespace StateIdentifiers;

namespace
{
constexpr int settingsSaveDelayMs = 3000;
constexpr int frameWaits = 40;
constexpr int framePollMs = 50;

// The window manager's frame around a window; none known yet counts as none.
juce::BorderSize<int> frameOf (const juce::ComponentPeer& peer)
{
    const auto frame = peer.getFrameSizeIfPresent();
    return frame ? *frame : juce::BorderSize<int>();
}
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
    // past the edges of this one. Once the window is on its screen, its frame is taken in too.
    scale = EditorScale::fitToArea (scale, largestScreenArea(), dualMono);
    limitSizeTo (largestScreenArea());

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

    // Put into a window (or that window onto the desktop): fit it to its screen once it shows.
    postKeepOnScreen();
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

    if (isShowing())
        limitSizeTo (screenRoom());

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

    // The width stays, unless the new height would not fit the screen.
    resizeOnScreen (getWidth());
    resized();
}

void WrappedDVKEditor::postKeepOnScreen()
{
    juce::MessageManager::callAsync ([safe = self]
    {
        if (auto* editor = safe.getComponent())
            editor->keepOnScreen (frameWaits);
    });
}

// A window manager tells the size of its frame a little after the window appears; until then the
// fit would leave the title bar out, so it waits for it a while.
void WrappedDVKEditor::keepOnScreen (int framePollsLeft)
{
    if (! isShowing())
        return;

    if (auto* peer = getTopLevelComponent()->getPeer(); ! peer->getFrameSizeIfPresent() && framePollsLeft > 0)
    {
        juce::Timer::callAfterDelay (framePollMs, [safe = self, framePollsLeft]
        {
            if (auto* editor = safe.getComponent())
                editor->keepOnScreen (framePollsLeft - 1);
        });
        return;
    }

    // Also brings back the layout's shape if something outside changed it.
    resizeOnScreen (getWidth());
}

// Takes the width (held to the room on the screen) and the layout's height for it. Its own window
// moves first where it would grow past the screen's edge: a window manager cuts a window that
// grows past the edge to a size of its own choosing.
void WrappedDVKEditor::resizeOnScreen (int wantedWidth)
{
    const auto room = screenRoom();
    limitSizeTo (room);

    const auto width = std::min (wantedWidth, EditorScale::largestWidthWithin (room, dualMono));
    const auto height = EditorScale::heightForWidth (width, dualMono);

    moveWindowOntoItsScreen (width - getWidth(), height - getHeight());

    if (width != getWidth() || height != getHeight())
        setSize (width, height);
}

// The size the editor may take where it is: the usable part of the screen its window is on, less
// what that window and the window manager's frame add around the editor, in editor pixels.
juce::Rectangle<int> WrappedDVKEditor::screenRoom() const
{
    auto* window = getTopLevelComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (! isShowing() || peer == nullptr || getWidth() <= 0)
        return largestScreenArea();

    const auto windowBounds = window->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (windowBounds);
    if (display == nullptr)
        return largestScreenArea();

    const auto frame = frameOf (*peer);
    const auto editorBounds = getScreenBounds();
    const auto extraWidth = windowBounds.getWidth() - editorBounds.getWidth() + frame.getLeftAndRight();
    const auto extraHeight = windowBounds.getHeight() - editorBounds.getHeight() + frame.getTopAndBottom();
    const auto pixelsPerUnit = (double) editorBounds.getWidth() / getWidth();

    return { 0, 0, (int) ((display->userArea.getWidth() - extraWidth) / pixelsPerUnit),
             (int) ((display->userArea.getHeight() - extraHeight) / pixelsPerUnit) };
}

// Resizing by the user, the resize corner or a host goes through the constrainer.
void WrappedDVKEditor::limitSizeTo (juce::Rectangle<int> room)
{
    auto* constrainer = getConstrainer();
    if (constrainer == nullptr || room.isEmpty())
        return;

    constrainer->setMaximumSize (EditorScale::largestWidthWithin (room, dualMono), room.getHeight());
}

// Moves the editor's window so that, once the editor has grown by the given amounts, it lies on
// its screen. Only a window of its own (the standalone program's) is moved: a host places its
// windows itself.
void WrappedDVKEditor::moveWindowOntoItsScreen (int growWidth, int growHeight)
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr || ! isShowing() || getWidth() <= 0)
        return;

    const auto pixelsPerUnit = (double) getScreenBounds().getWidth() / getWidth();
    const auto frame = frameOf (*peer);
    const auto outer = frame.addedTo (window->getScreenBounds());
    const auto grown = outer.withSize (outer.getWidth() + juce::roundToInt (growWidth * pixelsPerUnit),
                                       outer.getHeight() + juce::roundToInt (growHeight * pixelsPerUnit));
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer);
    if (display == nullptr)
        return;

    const auto& area = display->userArea;
    const auto x = juce::jlimit (area.getX(), std::max (area.getX(), area.getRight() - grown.getWidth()), grown.getX());
    const auto y = juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - grown.getHeight()), grown.getY());

    if (x != outer.getX() || y != outer.getY())
        window->setTopLeftPosition (x + frame.getLeft(), y + frame.getTop());
}
