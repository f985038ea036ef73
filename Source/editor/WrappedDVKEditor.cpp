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
constexpr int askDelayMs = 250; // grows with each ask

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
    sizeRules.setLayout (dualMono);
    sizeRules.setRoom (largestScreenArea());
    setConstrainer (&sizeRules);
    setResizable (true, true);

    // A scale stored on a larger screen must not open the window past the edges of this one.
    // Once the window is on its screen, its frame is taken in too.
    readChosenScale();
    showChosenScale();

    valueTreeState.state.addListener (this);
}

WrappedDVKEditor::~WrappedDVKEditor()
{
    valueTreeState.state.removeListener (this);
    stopTimer();
    if (watchedWindow != nullptr)
        watchedWindow->removeComponentListener (this);
    setConstrainer (nullptr);
    closeHostWindowFirst();
}

void WrappedDVKEditor::parentHierarchyChanged()
{
    // The holder takes this editor off itself before deleting it, so remember it while attached.
    if (auto* parent = getParentComponent())
        wrapperHolder = parent;

    // Put into a window (or that window onto the desktop): fit it to its screen once it shows.
    watchWindow();
    postKeepOnScreen();
}

// The window around the editor (a host's, or the program's own) may keep another size than the
// editor's for a while; the editor follows what it really shows.
void WrappedDVKEditor::watchWindow()
{
    auto* window = getTopLevelComponent();
    if (window == this)
        window = nullptr;

    if (window == watchedWindow.getComponent())
        return;

    if (watchedWindow != nullptr)
        watchedWindow->removeComponentListener (this);

    watchedWindow = window;

    if (window != nullptr)
        window->addComponentListener (this);
}

void WrappedDVKEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    sizeRules.setRoom (screenRoom (true));

    if (! wasResized || settingOwnSize)
        return;

    layoutContent();

    if (windowShowsWantedSize())
        stopTimer();
    else
        waitForWindow();
}

void WrappedDVKEditor::componentBeingDeleted (juce::Component& window)
{
    window.removeComponentListener (this);
    watchedWindow = nullptr;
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

void WrappedDVKEditor::readChosenScale()
{
    chosenScale = EditorScale::defaultScale;
    auto* file = settings();
    if (file == nullptr)
        return;

    // Read back within the usable range, but left as stored: the user may have chosen it on a
    // larger screen.
    if (file->containsKey (scaleFactorKey))
        chosenScale = EditorScale::sanitise (file->getDoubleValue (scaleFactorKey, EditorScale::defaultScale));
    else
        storeChosenScale();
}

void WrappedDVKEditor::storeChosenScale()
{
    if (auto* file = settings())
        file->setValue (scaleFactorKey, chosenScale);
}

void WrappedDVKEditor::resized()
{
    if (isShowing())
        sizeRules.setRoom (screenRoom (true));

    layoutContent();
    noteSizeChange();
}

// What the window shows of the editor, in editor units: all of it, unless a host's window keeps a
// smaller size than the editor asked for.
juce::Rectangle<int> WrappedDVKEditor::visibleArea() const
{
    auto area = getLocalBounds();

    if (auto* window = getTopLevelComponent(); window != this)
        area = area.getIntersection (getLocalArea (window, window->getLocalBounds()));

    return area;
}

// One scale for the whole content, as large as the shown area holds. A shaped area takes the
// width's scale: its height was truncated from it, and the height's scale would leave a thin band.
void WrappedDVKEditor::layoutContent()
{
    const auto designHeight = EditorScale::designHeightFor (dualMono);
    const auto shown = visibleArea();
    auto scale = EditorScale::scaleForWidth (getWidth());

    if (! shown.isEmpty())
        scale = EditorScale::heightForWidth (shown.getWidth(), dualMono) <= shown.getHeight()
                    ? EditorScale::scaleForWidth (shown.getWidth())
                    : (double) shown.getHeight() / designHeight;

    content.setTransform (juce::AffineTransform::scale ((float) scale));
    content.setBounds (0, 0, EditorScale::designWidth, designHeight);
}

// A size that passed the size rules was chosen (the resize corner, a window resized by the user);
// the editor's own sizes are not. A shaped size from outside while no answer is awaited is a
// host's resize; any other is a host window that has not followed yet.
void WrappedDVKEditor::noteSizeChange()
{
    const juce::Point<int> size { getWidth(), getHeight() };

    if (sizeRules.isApplyingBounds())
    {
        choose (size);
        return;
    }

    if (settingOwnSize || size == wantedSize)
        return;

    if (size.y == EditorScale::heightForWidth (size.x, dualMono) && ! isTimerRunning())
        choose (size);
    else
        waitForWindow();
}

void WrappedDVKEditor::choose (juce::Point<int> size)
{
    stopTimer();
    asksLeft = 0;
    wantedSize = size;
    chosenScale = EditorScale::scaleForWidth (size.x);
    storeChosenScale();
}

bool WrappedDVKEditor::windowShowsWantedSize() const
{
    return getWidth() == wantedSize.x && getHeight() == wantedSize.y && visibleArea() == getLocalBounds();
}

void WrappedDVKEditor::waitForWindow()
{
    if (asksLeft > 0 && ! isTimerRunning())
        startTimer (askDelayMs * (windowAsks + 1 - asksLeft));
}

void WrappedDVKEditor::timerCallback()
{
    stopTimer();

    if (! windowShowsWantedSize())
        askWindowAgain();
}

// The editor takes its size again, so that its holder asks the host again; when the editor has it
// already, its holder is told again. After the last ask the content stays fitted to the window.
void WrappedDVKEditor::askWindowAgain()
{
    --asksLeft;

    if (getWidth() != wantedSize.x || getHeight() != wantedSize.y)
        setOwnSize (wantedSize);
    else if (auto* parent = getParentComponent())
        parent->childBoundsChanged (this);

    layoutContent();

    if (! windowShowsWantedSize())
        waitForWindow();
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
    sizeRules.setLayout (dualMono);
    showChosenScale();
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
    showChosenScale();
}

// The chosen scale, smaller where the screen has no room for it. Its own window moves first where
// it would grow past the screen's edge: a window manager cuts a window that grows past the edge
// to a size of its own choosing.
void WrappedDVKEditor::showChosenScale()
{
    asksLeft = windowAsks;

    const auto room = screenRoom (! isInOwnWindow());
    const auto width = std::min (EditorScale::widthForScale (chosenScale), EditorScale::largestWidthWithin (room, dualMono));
    const juce::Point<int> size { width, EditorScale::heightForWidth (width, dualMono) };

    moveWindowOntoItsScreen (size.x - getWidth(), size.y - getHeight());
    setOwnSize (size);
}

void WrappedDVKEditor::setOwnSize (juce::Point<int> size)
{
    wantedSize = size;
    {
        const juce::ScopedValueSetter<bool> marking (settingOwnSize, true);
        setSize (size.x, size.y);
    }

    // Laid out again even when the size stayed: the layout or the window may have changed.
    layoutContent();

    if (! windowShowsWantedSize())
        waitForWindow();
}

// Only a window of its own (the standalone program's) is moved: a host places its windows itself.
bool WrappedDVKEditor::isInOwnWindow() const
{
    auto* window = getTopLevelComponent();
    return window != this && dynamic_cast<const juce::ResizableWindow*> (window) != nullptr;
}

// The size the editor may take on the screen its window is on, in editor units: from where the
// editor is, or from where it would be with its window at the screen's top left corner, to the
// screen's far edges, less the window's borders and the window manager's frame after it. Measured
// from positions: a host window that has not yet taken a new size must not count as frame.
juce::Rectangle<int> WrappedDVKEditor::screenRoom (bool fromWhereItIs) const
{
    auto* window = getTopLevelComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (! isShowing() || peer == nullptr || getWidth() <= 0)
        return largestScreenArea();

    const auto frame = frameOf (*peer);
    const auto windowBounds = window->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (frame.addedTo (windowBounds));
    if (display == nullptr)
        return largestScreenArea();

    const auto editorBounds = getScreenBounds();
    const auto& area = display->userArea;
    const auto leading = editorBounds.getTopLeft() - windowBounds.getTopLeft() + juce::Point<int> (frame.getLeft(), frame.getTop());
    const auto origin = fromWhereItIs ? editorBounds.getTopLeft() : area.getTopLeft() + leading;
    const auto trailing = trailingInsets() + juce::Point<int> (frame.getRight(), frame.getBottom());
    const auto pixelsPerUnit = (double) editorBounds.getWidth() / getWidth();

    return { 0, 0, std::max (1, (int) ((area.getRight() - origin.x - trailing.x) / pixelsPerUnit)),
             std::max (1, (int) ((area.getBottom() - origin.y - trailing.y) / pixelsPerUnit)) };
}

// The window's own borders right of and below its content (a host window adds none).
juce::Point<int> WrappedDVKEditor::trailingInsets() const
{
    if (! isInOwnWindow())
        return {};

    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    const auto border = window->getContentComponentBorder();
    return { border.getRight(), border.getBottom() };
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
