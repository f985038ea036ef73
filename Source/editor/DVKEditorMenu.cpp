/*
 * Builds the main popup menu and carries out the item picked: fixed items go through a switch,
 * listed units and typed addresses through a connection attempt. An attempt takes a new number
 * from connectionAttempt, and every answer and retry compares its captured number with the current
 * one, so a newer attempt, a rescan or the editor's deletion (seen through the SafePointer self)
 * ends older attempts without calling their onDone. The connecting flag makes updateStatus show
 * the search line until endConnectionAttempt clears it. Callbacks that can run after the editor is
 * gone capture self rather than this.
 */
#include "editor/DVKEditor.h"

#include "core/PluginProcessor.h"
#include "editor/WebLink.h"
#include "editor/windows/AboutUsContent.h"
#include "editor/windows/ManualIpDialog.h"
#include "link/StateIdentifiers.h"
#include "platform/Ipv4Address.h"

using namespace StateIdentifiers;

namespace
{
constexpr int menuMinimumWidth = 150;
// Counts the first selection too; with five 500 ms pauses, the sixth try starts at least 2.5 s
// after the first.
constexpr int connectAttempts = 6;
constexpr int connectRetryPauseMs = 500;
constexpr juce::uint32 aboutBoxColour = 0xff30514c;
const juce::Rectangle<int> settingsWindowSize { 0, 0, 400, 300 };

constexpr const char* identifyMessage =
    "This will blink the connected device's Bypass button for about 6 seconds so you can tell which "
    "physical unit this plugin is talking to. Audio processing will engage and disengage rapidly during "
    "the blink - this briefly affects the live audio path.";
} // namespace

void DVKEditor::showMainMenu()
{
    // The menu is rebuilt on every opening, so the unit list and whether Identify is enabled match
    // the state tree at that moment.
    mainMenu = std::make_unique<juce::PopupMenu>();
    mainMenu->addItem (showIpItem, "ShowIP");
    mainMenu->addItem (websiteItem, "Website");
    mainMenu->addItem (updatesItem, "Check for available Updates");

    juce::PopupMenu units;
    const auto list = valueTreeState.state.getChildWithName (DEVICE_IP_LIST);
    // Only the first maxListedUnits (93) entries are listed; unit i gets id firstUnitItem + i (the
    // third unit gets 9), which chooseListedUnit turns back into the index.
    for (int i = 0; i < list.getNumChildren() && i < maxListedUnits; ++i)
        units.addItem (firstUnitItem + i, list.getChild (i)[DEVICE_IP].toString());

    mainMenu->addSubMenu ("Change Device", units);
    // Identify is greyed out unless CONNECTION is true.
    mainMenu->addItem (identifyItem, "Identify Device", (bool) valueTreeState.state[CONNECTION]);
    mainMenu->addItem (settingsItem, "Settings");
    mainMenu->addItem (aboutItem, "About Us");
    mainMenu->addItem (manualIpItem, "Set IP Manually");
    mainMenu->addItem (rescanItem, "Rescan Devices");

    menuOptions = std::make_unique<juce::PopupMenu::Options>();

    // JUCE reports 0 to the callback when the menu goes with the editor: it must find nothing.
    mainMenu->showMenuAsync (menuOptions->withTargetComponent (menuButton.get()).withMinimumWidth (menuMinimumWidth),
                             [safeEditor = self] (int itemId)
                             {
                                 if (safeEditor != nullptr && itemId != 0)
                                     safeEditor->handleMenuResult (itemId);
                             });
}

void DVKEditor::handleMenuResult (int itemId)
{
    // Both handlers see every id and each ignores ids that are not its own: fixed ids (1 to 6,
    // 100, 102) fall outside the unit range 7 to 99, and unit ids reach the switch's default.
    handleFixedItem (itemId);
    chooseListedUnit (itemId);
}

void DVKEditor::handleFixedItem (int itemId)
{
    switch (itemId)
    {
        case showIpItem:
            showInfoWindow ("IP Address", valueTreeState.state[DEVICE_IP].toString());
            break;
        case websiteItem:
            if (const auto ip = deviceIpValue.toString(); ip.isNotEmpty())
                openInBrowser (juce::URL ("http://" + ip));
            break;
        case updatesItem:
            openInBrowser (AboutUsContent::makerSite());
            break;
        case settingsItem:
            showSettings();
            break;
        case aboutItem:
            showAboutBox();
            break;
        case manualIpItem:
            showManualIpDialog();
            break;
        case rescanItem:
            // Ending the editor's own attempt first bumps connectionAttempt, so any pending answer
            // or retry of that attempt is dropped.
            endConnectionAttempt();
            processor.rescanDevices();
            break;
        case identifyItem:
            confirmIdentify();
            break;
        default:
            break;
    }
}

void DVKEditor::chooseListedUnit (int itemId)
{
    const auto list = valueTreeState.state.getChildWithName (DEVICE_IP_LIST);
    const int index = itemId - firstUnitItem;

    // The list is read again here, so an index past its current end is ignored; for rescan (100)
    // the index is 93, for Identify (102) 95, both past maxListedUnits.
    if (index < 0 || index >= list.getNumChildren() || index >= maxListedUnits)
        return;

    const auto ip = list.getChild (index)[DEVICE_IP].toString();

    // Picking the unit already in use does nothing: no attempt and no new preset panel.
    if (juce::var (ip) == deviceIpValue.getValue())
        return;

    // The serial is the chosen unit's only once it answered: a failed switch must not leave it
    // behind for the about box or the next search to pick up.
    tryConnectTo (ip, [this, ip] (bool answered)
                  {
                      if (answered)
                      {
                          const auto units = valueTreeState.state.getChildWithName (DEVICE_IP_LIST);
                          // Copies SERIAL from the list entry with this address; if no entry
                          // matches, the invalid child yields a void value.
                          valueTreeState.state.setProperty (SERIAL, units.getChildWithProperty (DEVICE_IP, ip)[SERIAL], nullptr);
                      }
                      else
                      {
                          reportNoDevice (ip);
                      }

                      // The preset panel is rebuilt whether or not the unit answered.
                      replacePresetPanel();
                  });
}

void DVKEditor::showSettings()
{
    // Without a settings window the item does nothing.
    if (settingsWindow == nullptr)
        return;

    // Only a hidden window is centred, so a visible one stays where it is.
    if (! settingsWindow->isVisible())
        settingsWindow->centreAroundComponent (this, settingsWindowSize.getWidth(), settingsWindowSize.getHeight());

    settingsWindow->show();
}

void DVKEditor::showAboutBox()
{
    // One about box at a time; the SafePointer turns null once the window is deleted, and then a
    // new one can open.
    if (aboutWindow != nullptr)
        return;

    aboutWindow = new AboutUs ("About Us", juce::Colour (aboutBoxColour), valueTreeState.state[SERIAL].toString(),
                               DROVAMAT_VERSION_STRING, "Device Serial: ");
    aboutWindow->setAlwaysOnTop (true);
    aboutWindow->toFront (true);
}

// The answer blinks only the unit that was asked about.
void DVKEditor::confirmIdentify()
{
    // askedAbout holds unitChanges as it was when asking; every DEVICE_IP change increments it
    // (and dismisses this question), so an OK given after the address changed starts nothing.
    identifyQuestion.hold (new InfoWindow ("Identify Device", identifyMessage, "OK", "Abort",
                                           [safeEditor = self, askedAbout = unitChanges] (bool confirmed)
                                           {
                                               if (confirmed && safeEditor != nullptr && safeEditor->unitChanges == askedAbout)
                                                   safeEditor->processor.startIdentify();
                                           }));
}

void DVKEditor::showManualIpDialog()
{
    ManualIpDialog::show (deviceIpValue.toString(),
                          [safeEditor = self] (const juce::String& text)
                          {
                              if (safeEditor != nullptr)
                                  safeEditor->applyManualIp (text);
                          });
}

void DVKEditor::openWebPage (const juce::URL& url)
{
    // Title and message that WebLink hands back are shown in an info window, only while the editor
    // exists.
    WebLink::open (url, [safeEditor = self] (const juce::String& title, const juce::String& message)
    {
        if (safeEditor != nullptr)
            safeEditor->showInfoWindow (title, message);
    });
}

void DVKEditor::applyManualIp (const juce::String& text)
{
    const bool shownAddress = juce::var (text) == deviceIpValue.getValue();

    // A typed address goes out on the network: beyond the dialog's own check it must be a plain
    // dotted quad ("..." and "1.2.3.4.5" pass that check but name no unit).
    if (! ManualIpDialog::isValidEntry (text, deviceIpValue.getValue()) || ! KAW::Platform::isCanonicalIpv4 (text))
    {
        // When the text is the address already in use, no error window is shown; either way
        // nothing is tried.
        if (! shownAddress)
            showInfoWindow ("Invalid IP", "The entered IP address is not valid. Please try again.");
        return;
    }

    // A valid entry is tried even when it equals the current address; unlike a listed unit, SERIAL
    // is left as it is.
    tryConnectTo (text, [this, text] (bool answered)
                  {
                      if (! answered)
                          reportNoDevice (text);

                      replacePresetPanel();
                  });
}

// Up to six selections, 500 ms apart, until the unit answers; the message thread keeps running
// meanwhile and the status shows the search. A newer attempt or a rescan ends this one quietly,
// and so does the editor's end.
void DVKEditor::tryConnectTo (const juce::String& ip, std::function<void (bool answered)> onDone)
{
    // The new number ends any older attempt; connecting is set before updateStatus so the strips
    // show the search line.
    const auto attempt = ++connectionAttempt;
    connecting = true;
    updateStatus();
    selectForAttempt (ip, attempt, 1, std::move (onDone));
}

void DVKEditor::selectForAttempt (const juce::String& ip, int attempt, int tryNumber, std::function<void (bool)> onDone)
{
    using Outcome = KAW::PluginProcessor::SelectionOutcome;

    processor.selectDevice (ip, [safeEditor = self, ip, attempt, tryNumber, onDone] (Outcome outcome)
                            {
                                auto* editor = safeEditor.getComponent();

                                // Drops answers for an older attempt or a deleted editor.
                                if (editor == nullptr || attempt != editor->connectionAttempt)
                                    return;

                                // A superseded selection ends the attempt without calling onDone.
                                if (outcome == Outcome::superseded)
                                    return editor->endConnectionAttempt();

                                // The attempt ends before onDone runs, so the status is already
                                // back to normal when onDone rebuilds the panel or opens a window.
                                // Five failed tries lead to a sixth; if that fails too, onDone
                                // gets false.
                                if (outcome == Outcome::answered || tryNumber == connectAttempts)
                                {
                                    editor->endConnectionAttempt();
                                    onDone (outcome == Outcome::answered);
                                    return;
                                }

                                juce::Timer::callAfterDelay (connectRetryPauseMs, [safeEditor, ip, attempt, tryNumber, onDone]
                                                             {
                                                                 // Checked again after the pause, since a newer
                                                                 // attempt or a rescan may have started meanwhile.
                                                                 if (safeEditor != nullptr && attempt == safeEditor->connectionAttempt)
                                                                     safeEditor->selectForAttempt (ip, attempt, tryNumber + 1, onDone);
                                                             });
                            });
}

void DVKEditor::endConnectionAttempt()
{
    // Incrementing even when no attempt runs makes every pending callback stale.
    ++connectionAttempt;

    // The status is redrawn only if an attempt was running.
    if (std::exchange (connecting, false))
        updateStatus();
}

void DVKEditor::reportNoDevice (const juce::String& ip)
{
    showInfoWindow ("No device", "No device responded at " + ip + ".\nStaying on the current device.");
}
