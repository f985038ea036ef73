/*
 * Drives the editor's main menu and the windows it opens, on the live processor, against simulated
 * units on the test subnet. MainMenuTest gives the plug-in no adapters and the discovery test
 * hosts, so units are found only through the list each test writes with listUnits or through
 * bindTo, which selects an address as the user would. Tests choose menu items by id through the
 * editor access object. They then read the outcome from the state tree, the processor, the
 * simulator's request log and the windows present on the desktop. Leftover menus, boxes and
 * dialogs are closed both before and after the fixture's own teardown.
 */
#include "discovery/DiscoveryTestHosts.h"
#include "editor/windows/AboutUs.h"
#include "editor/windows/AboutUsContent.h"
#include "editor/windows/InfoWindowContent.h"
#include "editor/windows/ManualIpDialog.h"
#include "support/EditorFixture.h"
#include "editor/widgets/LabeledComboBox.h"
#include "editor/widgets/LabeledSlider.h"
#include "support/ChildProcesses.h"
#include "support/SharedDisplay.h"
#include "support/TempFolder.h"

#include "unitsim/Simulator.h"

#include <gtest/gtest.h>

using namespace StateIdentifiers;
using testsupport::desktopWindows;
using testsupport::pumpFor;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
// The longest any wait here lets the message loop run before it gives up on a condition.
constexpr int waitMs = 10000;
// Serials written into list entries and the state; serialDead is only ever listed, no simulated
// unit carries it.
constexpr const char* serialA = "DV00000001";
constexpr const char* serialB = "DV00000002";
constexpr const char* serialDead = "DV00000009";
const char* const ipA = testsupport::unitIps[0];
const char* const ipB = testsupport::unitIps[1];
// Units are added at ipA and ipB in the tests that need them; ipDead never gets one, so attempts
// there run through every try and fail.
const char* const ipDead = testsupport::unitIps[2]; // on the test subnet, nothing listens there

// Every unit made here reports every 50 ms; the other config fields keep the values UnitConfig
// gives them.
unitsim::UnitConfig unitConfig (const char* address, const char* serial)
{
    unitsim::UnitConfig config;
    config.address = address;
    config.serial = serial;
    config.streamIntervalMs = 50;
    return config;
}

// One menu item as the user sees it; hasSubMenu records only that a sub-menu exists, and subMenuOf
// reaches its items.
struct ShownItem
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
    bool hasSubMenu;

    // All five fields count, so EXPECT_EQ on two vectors checks the order, text and state of every
    // item.
    bool operator== (const ShownItem& other) const
    {
        return id == other.id && text == other.text && enabled == other.enabled && ticked == other.ticked
               && hasSubMenu == other.hasSubMenu;
    }
};

// Found by gtest through argument-dependent lookup, so failing comparisons print items readably
// instead of as bytes.
void PrintTo (const ShownItem& item, std::ostream* os)
{
    *os << "{" << item.id << ", \"" << item.text << "\", " << item.enabled << ", " << item.ticked << ", "
        << item.hasSubMenu << "}";
}

// Lists only the top level in menu order, since the iterator is not asked to search recursively.
std::vector<ShownItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<ShownItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return items;
}

// Returns the sub-menu of the first item with exactly that text; nullptr when no item has it or
// that item has no sub-menu.
const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

// An open menu is a modal component.
int activeMenus()
{
    // Counts every modal component, so an open dialog would count here as well as a menu.
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Returns the first desktop InfoWindow with exactly this title, or nullptr, so tests can assert on
// the result before they use it.
InfoWindow* infoWindowTitled (const juce::String& title)
{
    for (auto* window : desktopWindows<InfoWindow>())
        if (window->getName() == title)
            return window;
    return nullptr;
}

// Gives an empty string when the content is of another type, so a wrong window fails the
// comparison instead of crashing.
juce::String messageOf (InfoWindow& window)
{
    auto* content = dynamic_cast<InfoWindowContent*> (window.getContentComponent());
    return content != nullptr ? content->getMessage() : juce::String();
}

// nullptr once no address dialog is on the desktop; tests wait for that to see a dialog has gone.
ManualIpDialog* openDialog()
{
    auto dialogs = desktopWindows<ManualIpDialog>();
    return dialogs.empty() ? nullptr : dialogs.front();
}

// Ends each kind of window the way a user would, then runs pending messages so closures delivered
// asynchronously happen before the next step.
void closeLeftoverWindows()
{
    juce::PopupMenu::dismissAllActiveMenus();
    for (auto* about : desktopWindows<AboutUs>())
        about->closeButtonPressed();
    for (auto* dialog : desktopWindows<ManualIpDialog>())
        dialog->exitModalState (0);
    pumpPending();
}

// The editor on the live processor, with simulated units on the test subnet that discovery
// cannot see (no discovery replies, no adapters): only the menu binds units here.
class MainMenuTest : public testsupport::EditorFixture
{
protected:
    // Set in the constructor, before the fixture's SetUp runs, so the processor stays on the state
    // tree these tests write to.
    MainMenuTest() { detachProcessorFromState = false; }

    void SetUp() override
    {
        // Discovery hosts and tolerance for errors from the shared display come first; the adapter
        // source is replaced only after the fixture's SetUp, on the processor that it provides.
        testsupport::ensureDiscoveryTestHosts();
        testsupport::tolerateErrorsFromSharedDisplay();
        EditorFixture::SetUp();
        KAW::ProcessorTestAccess access (*processor);
        // With no adapters, no address reaches the unit list except through listUnits.
        access.setAdapterSource (testsupport::FixedAdapterSource::none());
    }

    void TearDown() override
    {
        // The first pass leaves no window tied to an editor that is about to be destroyed; the
        // second closes any that the fixture's teardown left behind.
        closeLeftoverWindows();
        EditorFixture::TearDown();
        closeLeftoverWindows();
    }

    // Web links are recorded instead of opened, unless the test provides browser programs itself.
    DVKEditorTestAccess openMenuEditor (bool recordWebLinks = true)
    {
        // Placing the editor on the desktop and showing it gives it a screen position, which the
        // settings window is centred on.
        auto& editor = openEditor();
        editor.addToDesktop (0);
        editor.setVisible (true);
        auto a = access();
        if (recordWebLinks)
            a.content().openInBrowser = [this] (const juce::URL& url) { browserOpened.push_back (url.toString (true)); };
        return a;
    }

    // Rewrites the unit list, creating it when missing. The order given decides the sub-menu ids:
    // the first unit is item 7 and the second is item 8.
    void listUnits (const std::vector<std::pair<const char*, const char*>>& units)
    {
        auto list = state().getChildWithName (DEVICE_IP_LIST);
        if (! list.isValid())
        {
            list = juce::ValueTree (DEVICE_IP_LIST);
            state().appendChild (list, nullptr);
        }
        // Cleared first so a shorter list after a longer one leaves only the new entries, as when
        // the list shrinks while a menu is open.
        list.removeAllChildren (nullptr);

        for (const auto& [ip, serial] : units)
        {
            juce::ValueTree entry (DEVICE_IP);
            entry.setProperty (DEVICE_IP, ip, nullptr);
            entry.setProperty (SERIAL, serial, nullptr);
            list.appendChild (entry, nullptr);
        }
    }

    // Binds the unit as the user's own choice does; the serial is the one the list would give.
    void bindTo (const char* ip, const char* serial = nullptr)
    {
        // Waits for the selection to finish and then requires the processor to be on ip. A fatal
        // failure in this helper ends only the helper, not the test that called it.
        processor->selectDevice (ip);
        ASSERT_TRUE (pumpUntil ([this] { return ! processor->isSelecting(); }, waitMs));
        ASSERT_EQ (processor->getCurrentDeviceIp(), ip);
        // The unit logs the reachability probe once the connection has closed, maybe later.
        ASSERT_TRUE (sim.log().waitFor (unitsim::RequestLog::ofKind (unitsim::LogEntry::Kind::tcpConnect, ip),
                                        std::chrono::seconds (5)));
        // Without a serial argument, SERIAL keeps whatever value it held before.
        if (serial != nullptr)
            state().setProperty (SERIAL, serial, nullptr);
        // Lets listeners of the state change run before the test goes on.
        pumpPending();
    }

    // The editor's connection attempt runs while the message loop does: waits for its end.
    bool attemptEnds (DVKEditorTestAccess& a) { return pumpUntil ([&] { return ! a.content().isConnecting(); }, waitMs); }

    // Tells the panel in place from a new one (a new one may take the old one's address).
    static void markPresetPanel (DVKEditorTestAccess& a) { a.presetPanel().getProperties().set ("old", true); }
    static bool isMarked (Gui::PresetPanel& panel) { return panel.getProperties().contains ("old"); }

    // Units live as long as the fixture; tests clear its log before the steps whose traffic they
    // count.
    unitsim::Simulator sim { unitsim::SimulatorConfig { false } };
    // URLs the editor asked to open, in order; stays empty when openMenuEditor is given false.
    std::vector<juce::String> browserOpened;
};
} // namespace

//==============================================================================
TEST_F (MainMenuTest, ItemsFollowTheUnitListAndTheConnection)
{
    // units are (ip, serial) pairs in list order; connected is written to CONNECTION.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> units;
        bool connected;
    };

    // The three cases run in turn on one editor, so each round must undo what the last one set.
    const std::vector<Case> cases {
        { "no unit", {}, false },
        { "one unit, connected", { { ipA, serialA } }, true },
        { "several units", { { ipA, serialA }, { ipB, serialB }, { ipDead, serialDead } }, false },
    };

    auto a = openMenuEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listUnits (c.units);
        state().setProperty (CONNECTION, c.connected, nullptr);
        // When connected, DEVICE_IP names the first listed unit; it is cleared again at the end of
        // the round.
        if (c.connected)
            state().setProperty (DEVICE_IP, c.units.front().first, nullptr);

        // The menu is built when it opens (it may close at once when another process's window
        // holds the focus on the shared display).
        a.content().showMainMenu();
        // The menu must exist right after showMainMenu, since it is built when it opens, even if
        // it closes again at once.
        ASSERT_NE (a.mainMenu(), nullptr);

        // Change Device has id 0 because it only carries the sub-menu. Identify Device is enabled
        // only while connected, and Change Device only when units are listed.
        const std::vector<ShownItem> expected {
            { 1, "ShowIP", true, false, false },
            { 2, "Website", true, false, false },
            { 3, "Check for available Updates", true, false, false },
            { 0, "Change Device", ! c.units.empty(), false, true }, // JUCE greys an empty sub-menu
            { 102, "Identify Device", c.connected, false, false },
            { 4, "Settings", true, false, false },
            { 5, "About Us", true, false, false },
            { 6, "Set IP Manually", true, false, false },
            { 100, "Rescan Devices", true, false, false },
        };
        EXPECT_EQ (itemsOf (*a.mainMenu()), expected);

        // One item per unit, with ids counting up from 7 and the ip as text; for "several units"
        // the ids are 7, 8 and 9.
        std::vector<ShownItem> expectedUnits;
        for (size_t i = 0; i < c.units.size(); ++i)
            expectedUnits.push_back ({ 7 + (int) i, c.units[i].first, true, false, false });

        const auto* units = subMenuOf (*a.mainMenu(), "Change Device");
        ASSERT_NE (units, nullptr);
        EXPECT_EQ (itemsOf (*units), expectedUnits) << "never ticked, also for the current unit";

        // Waits until no modal component remains, so the next round's menu is not opened on top of
        // this one.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return activeMenus() == 0; }, waitMs));
        state().setProperty (DEVICE_IP, "", nullptr);
    }
}

TEST_F (MainMenuTest, TheMenuButtonOpensTheMenu)
{
    auto a = openMenuEditor();
    // Opens the menu through the button as a click does; the menu is waited for because the click
    // need not open it synchronously.
    a.menuButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return a.mainMenu() != nullptr; }, waitMs));
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (MainMenuTest, MenuOutlivingItsEditorChangesNothing)
{
    auto a = openMenuEditor();
    a.content().showMainMenu();
    ASSERT_GT (activeMenus(), 0);

    // JUCE dismisses the menu with 0 once its target has gone; nothing may reach the old editor.
    closeEditor();
    // After the editor closes, JUCE ends the menu with result 0; waiting 100 ms more gives any
    // late callback time to open a window, which must not happen.
    ASSERT_TRUE (pumpUntil ([] { return activeMenus() == 0; }, waitMs));
    pumpFor (100);
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());

    // Dismissed with 0 while the editor lives: nothing happens either.
    auto b = openMenuEditor();
    b.content().showMainMenu();
    ASSERT_GT (activeMenus(), 0);
    // A dismissal is result 0 as well, and it must neither open a window nor open a link.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (100);
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());
    EXPECT_TRUE (browserOpened.empty());
}

TEST_F (MainMenuTest, ShowIpAndTheWebItems)
{
    auto a = openMenuEditor();

    // No address: the window shows an empty address, the unit's page is not opened.
    a.chooseMenuItem (1);
    // Item 1 with no DEVICE_IP still opens the window, with empty text.
    auto* window = infoWindowTitled ("IP Address");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (messageOf (*window), "");
    window->closeButtonPressed();

    // Item 2 without an address opens nothing, since the unit's page needs its address.
    a.chooseMenuItem (2);
    EXPECT_TRUE (browserOpened.empty());

    state().setProperty (DEVICE_IP, ipA, nullptr);
    a.chooseMenuItem (1);
    window = infoWindowTitled ("IP Address");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (messageOf (*window), ipA);

    // A second message window is dropped while the first is open.
    a.chooseMenuItem (1);
    // Choosing item 1 again while its window is open leaves one InfoWindow on the desktop.
    EXPECT_EQ (desktopWindows<InfoWindow>().size(), 1u);
    window->closeButtonPressed();

    a.chooseMenuItem (2);
    a.chooseMenuItem (3);
    ASSERT_EQ (browserOpened.size(), 2u);
    EXPECT_EQ (browserOpened[0], juce::String ("http://") + ipA);
    EXPECT_TRUE (browserOpened[1].startsWith ("https://"));
}

TEST_F (MainMenuTest, WithoutABrowserTheWebItemsShowTheAddress)
{
    // The only browser program on PATH finds no browser, as xdg-open does on a bare system.
    const testsupport::TempFolder bin;
    // A script that exits with 3 plays a browser opener that finds no browser; ScopedPath hands
    // its folder to PATH for as long as the test runs.
    testsupport::writeScript (bin.folder, "xdg-open", "exit 3");
    const testsupport::ScopedPath path (bin.folder.getFullPathName());

    // false leaves openInBrowser as the editor set it, so choosing a web item really runs the
    // script.
    auto a = openMenuEditor (false);
    state().setProperty (DEVICE_IP, ipA, nullptr);

    // Each failed open must show the address in a "No web browser" window and must leave no child
    // process behind once that window closes.
    const auto expectMessageFor = [] (const juce::String& address)
    {
        ASSERT_TRUE (pumpUntil ([] { return infoWindowTitled ("No web browser") != nullptr; }, waitMs));
        auto* window = infoWindowTitled ("No web browser");
        EXPECT_TRUE (messageOf (*window).contains (address)) << messageOf (*window);
        window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([] { return testsupport::childProcessStates().isEmpty(); }, waitMs))
            << "children left: " << testsupport::childProcessStates().joinIntoString (" ");
    };

    // The website item opens the bound unit's own page.
    a.chooseMenuItem (DVKEditor::websiteItem);
    expectMessageFor (juce::String ("http://") + ipA);

    a.chooseMenuItem (DVKEditor::updatesItem);
    expectMessageFor (AboutUsContent::makerSite().toString (true));

    // The about box's link says the same, in a window of its own.
    a.chooseMenuItem (DVKEditor::aboutItem);
    ASSERT_NE (a.aboutWindow(), nullptr);
    auto* content = dynamic_cast<AboutUsContent*> (a.aboutWindow()->getContentComponent());
    content->getWebLink()->triggerClick();
    expectMessageFor (AboutUsContent::makerSite().toString (true));
}

TEST_F (MainMenuTest, SettingsOpenOverTheEditorAndReachTheParameters)
{
    auto a = openMenuEditor();
    auto& settings = a.settingsWindow();
    // The settings window joins the desktop only when first shown, so it is not on the desktop
    // before item 4 is chosen.
    EXPECT_FALSE (settings.isOnDesktop()) << "joins the desktop only when first shown";

    // First shown at 400 by 300, always on top, with its centre within 2 pixels of the editor's
    // centre.
    a.chooseMenuItem (4);
    ASSERT_TRUE (settings.isVisible());
    EXPECT_TRUE (settings.isAlwaysOnTop());
    EXPECT_EQ (settings.getWidth(), 400);
    EXPECT_EQ (settings.getHeight(), 300);
    const auto editorCentre = a.content().getScreenBounds().getCentre();
    EXPECT_LE (editorCentre.getDistanceFrom (settings.getScreenBounds().getCentre()), 2);

    // Already visible: keeps its place.
    settings.setTopLeftPosition (settings.getX() + 37, settings.getY() + 11);
    const auto moved = settings.getPosition();
    a.chooseMenuItem (4);
    EXPECT_EQ (settings.getPosition(), moved);

    auto& deviceSettings = a.deviceSettings();
    // The first device control is expected to be a combo box. Selecting id 12 must leave parameter
    // "6" at plain 11, one below the id, and brightness 3 must leave parameter "7" at plain 3.
    auto* chooser = dynamic_cast<LabeledComboBox*> (deviceSettings.getControls()[0]);
    ASSERT_NE (chooser, nullptr);
    chooser->comboBox.setSelectedId (12, juce::sendNotificationSync);
    deviceSettings.getBrightnessSlider()->slider.setValue (3.0, juce::sendNotificationSync);

    // Reads the parameter's normalised value back through its range as a plain value.
    auto plain = [this] (const char* id)
    {
        auto* parameter = processor->getValueTreeState().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    };
    EXPECT_EQ (plain ("6"), 11.0f);
    EXPECT_EQ (plain ("7"), 3.0f);

    settings.closeButtonPressed();
}

TEST_F (MainMenuTest, AboutBoxShowsVersionAndSerialOnceAtATime)
{
    auto a = openMenuEditor();

    // Before any unit is bound the serial line ends after its label; the version line is compared
    // as exact text.
    a.chooseMenuItem (5);
    auto* about = a.aboutWindow();
    ASSERT_NE (about, nullptr);
    auto* content = dynamic_cast<AboutUsContent*> (about->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (about->getName(), "About Us");
    EXPECT_EQ (about->getWidth(), 300);
    EXPECT_TRUE (about->isAlwaysOnTop());
    EXPECT_EQ (content->getVersionLine(), "Version: 2.7.1");
    EXPECT_EQ (content->getSerialLine(), "Device Serial: ") << "no unit bound";
    EXPECT_TRUE (content->getLogo().isValid());
    EXPECT_EQ (content->getWebLink()->getURL().toString (false), AboutUsContent::makerSite().toString (false));
    EXPECT_EQ (content->getWebLink()->getButtonText(), AboutUsContent::makerSite().getDomain());

    // Choosing the item again while the box is open keeps a single about box.
    a.chooseMenuItem (5);
    EXPECT_EQ (desktopWindows<AboutUs>().size(), 1u);

    // Its own Close button deletes it; the next choice opens a new box with the serial of now.
    content->getCloseButton()->triggerClick();
    pumpPending();
    EXPECT_EQ (a.aboutWindow(), nullptr);
    EXPECT_TRUE (desktopWindows<AboutUs>().empty());

    // A new box reads SERIAL when it opens; changing SERIAL later does not alter its line.
    state().setProperty (SERIAL, serialA, nullptr);
    a.chooseMenuItem (5);
    ASSERT_NE (a.aboutWindow(), nullptr);
    content = dynamic_cast<AboutUsContent*> (a.aboutWindow()->getContentComponent());
    EXPECT_EQ (content->getSerialLine(), juce::String ("Device Serial: ") + serialA);

    // It does not follow later changes, and the title bar's close deletes it too.
    state().setProperty (SERIAL, serialB, nullptr);
    EXPECT_EQ (content->getSerialLine(), juce::String ("Device Serial: ") + serialA);
    // The title bar's close removes the box at once, with no pumping before the check.
    a.aboutWindow()->closeButtonPressed();
    EXPECT_EQ (a.aboutWindow(), nullptr);
    EXPECT_TRUE (browserOpened.empty());
}

TEST_F (MainMenuTest, IdentifyAsksFirstAndBlinksOnlyOnOk)
{
    // Unit A is bound directly, with no unit list.
    sim.addUnit (unitConfig (ipA, serialA));
    auto a = openMenuEditor();
    bindTo (ipA);
    KAW::ProcessorTestAccess processorAccess (*processor);

    struct Case
    {
        const char* name;
        const char* button; // nullptr: the title bar's close button
        bool blinks;
    };

    // Only OK starts the blinker; Abort and the title bar's close both end the question without a
    // blink, and after each answer the window is gone.
    for (const auto& c : { Case { "Abort", "Abort", false }, Case { "close button", nullptr, false }, Case { "OK", "OK", true } })
    {
        SCOPED_TRACE (c.name);
        a.chooseMenuItem (102);
        auto* window = infoWindowTitled ("Identify Device");
        ASSERT_NE (window, nullptr);
        auto* content = dynamic_cast<InfoWindowContent*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->getMessage().startsWith ("This will blink the connected device's Bypass button"));
        EXPECT_EQ (content->getOkButton()->getButtonText(), "OK");
        ASSERT_NE (content->getAbortButton(), nullptr);
        EXPECT_EQ (content->getAbortButton()->getButtonText(), "Abort");

        if (c.button == nullptr)
            window->closeButtonPressed();
        else if (juce::String (c.button) == "OK")
            content->getOkButton()->triggerClick();
        else
            content->getAbortButton()->triggerClick();

        // Pending messages run first, because the answer's effect may be posted rather than
        // immediate.
        pumpPending();
        EXPECT_EQ (processorAccess.identifyBlinkerExists(), c.blinks);
        EXPECT_EQ (infoWindowTitled ("Identify Device"), nullptr);
    }

    // Not a message window: a second confirmation opens beside an information window.
    a.chooseMenuItem (1);
    a.chooseMenuItem (102);
    EXPECT_EQ (desktopWindows<InfoWindow>().size(), 2u);
    closeInfoWindows();
}

TEST_F (MainMenuTest, IdentifyConfirmedAfterTheEditorWentDoesNothing)
{
    sim.addUnit (unitConfig (ipA, serialA));
    auto a = openMenuEditor();
    bindTo (ipA);

    a.chooseMenuItem (102);
    auto* window = infoWindowTitled ("Identify Device");
    ASSERT_NE (window, nullptr);
    // The question window outlives the editor; an OK given afterwards must not start a blink.
    closeEditor();

    dynamic_cast<InfoWindowContent*> (window->getContentComponent())->getOkButton()->triggerClick();
    pumpPending();
    EXPECT_FALSE (KAW::ProcessorTestAccess (*processor).identifyBlinkerExists());
}

// The confirmation is about the unit bound when it was asked: it closes when the unit changes,
// and an OK that lands after the change blinks nothing.
TEST_F (MainMenuTest, IdentifyQuestionGoesWithItsUnit)
{
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    auto a = openMenuEditor();
    bindTo (ipA, serialA);
    KAW::ProcessorTestAccess processorAccess (*processor);

    a.chooseMenuItem (DVKEditor::identifyItem);
    // The SafePointer becomes null when the window is deleted, so the test sees it close without
    // keeping a dangling pointer.
    juce::Component::SafePointer<InfoWindow> question (infoWindowTitled ("Identify Device"));
    ASSERT_NE (question.getComponent(), nullptr);
    EXPECT_EQ (a.identifyQuestion(), question.getComponent());
    // Binding another unit closes the open question without an answer.
    bindTo (ipB, serialB);
    EXPECT_EQ (question.getComponent(), nullptr) << "another unit: the question closed unanswered";
    EXPECT_FALSE (processorAccess.identifyBlinkerExists());

    // OK clicked, and the unit dropped by a rescan before the click is handled.
    a.chooseMenuItem (DVKEditor::identifyItem);
    question = infoWindowTitled ("Identify Device");
    ASSERT_NE (question.getComponent(), nullptr);
    // Both the OK and the rescan happen before pending messages run, so the rescan reaches the
    // handler first; 200 ms later there is still no blinker.
    dynamic_cast<InfoWindowContent*> (question->getContentComponent())->getOkButton()->triggerClick();
    a.chooseMenuItem (DVKEditor::rescanItem);
    EXPECT_EQ (question.getComponent(), nullptr);
    pumpFor (200);
    EXPECT_FALSE (processorAccess.identifyBlinkerExists());
}

TEST_F (MainMenuTest, ChangeDeviceSwitchesToTheChosenUnit)
{
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    auto a = openMenuEditor();
    listUnits ({ { ipA, serialA }, { ipB, serialB } });
    bindTo (ipA, serialA);

    // The current unit: nothing at all, not even a probe.
    markPresetPanel (a);
    sim.log().clear();
    a.chooseMenuItem (7);
    pumpFor (200);
    EXPECT_TRUE (sim.log().entries().empty());
    EXPECT_TRUE (isMarked (a.presetPanel()));

    // Item 8 is B, second in the list. The switch takes B's serial from its list entry and
    // rebuilds the preset panel at 80, 0, 1510 by 50.
    a.chooseMenuItem (8);
    ASSERT_TRUE (attemptEnds (a));
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipB);
    EXPECT_EQ (state()[DEVICE_IP].toString(), ipB);
    EXPECT_EQ (state()[SERIAL].toString(), serialB);
    EXPECT_FALSE (isMarked (a.presetPanel())) << "a new preset panel";
    EXPECT_TRUE (a.presetPanel().isVisible());
    EXPECT_EQ (a.presetPanel().getBounds(), juce::Rectangle<int> (80, 0, 1510, 50));
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());

    // An id beyond the list (it shrank since the menu opened) does nothing; one within it picks
    // whichever unit now has that place.
    listUnits ({ { ipA, serialA } });
    a.chooseMenuItem (8);
    EXPECT_FALSE (a.content().isConnecting());
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipB);
    a.chooseMenuItem (7);
    ASSERT_TRUE (attemptEnds (a));
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipA);
    EXPECT_EQ (state()[SERIAL].toString(), serialA);
}

TEST_F (MainMenuTest, ChangeToAUnitThatDoesNotAnswerKeepsTheSerial)
{
    sim.addUnit (unitConfig (ipA, serialA));
    auto a = openMenuEditor();
    listUnits ({ { ipA, serialA }, { ipDead, serialDead } });
    bindTo (ipA, serialA);
    markPresetPanel (a);

    // Item 8 is ipDead. The attempt fails with a "No device" window, SERIAL stays A's, and the
    // preset panel is still rebuilt.
    a.chooseMenuItem (8);
    ASSERT_TRUE (attemptEnds (a));

    auto* window = infoWindowTitled ("No device");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (messageOf (*window), juce::String ("No device responded at ") + ipDead + ".\nStaying on the current device.");
    EXPECT_EQ (state()[SERIAL].toString(), serialA) << "the unit that did not answer leaves no serial behind";
    EXPECT_FALSE (isMarked (a.presetPanel())) << "the preset panel is rebuilt all the same";

    // The about box shows the serial of the unit that last answered.
    a.chooseMenuItem (5);
    ASSERT_NE (a.aboutWindow(), nullptr);
    auto* content = dynamic_cast<AboutUsContent*> (a.aboutWindow()->getContentComponent());
    EXPECT_EQ (content->getSerialLine(), juce::String ("Device Serial: ") + serialA);
}

TEST_F (MainMenuTest, RescanStartsANewSearch)
{
    sim.addUnit (unitConfig (ipA, serialA));
    auto a = openMenuEditor();
    bindTo (ipA);
    // The search flag is cleared first so that the rescan's setting it is what the check sees; the
    // rescan also empties DEVICE_IP.
    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

    a.chooseMenuItem (100);
    EXPECT_TRUE ((bool) state()[DEVICE_FINDER_SEARCHING]);
    EXPECT_TRUE (state()[DEVICE_IP].toString().isEmpty());
}

//==============================================================================
TEST (ManualIpDialogValidation, TypedTexts)
{
    struct Case
    {
        const char* text;
        const char* current;
        bool valid;
    };

    // The dialog's check passes "..." and five groups but refuses two dots, letters, blanks at
    // either end, commas, a minus sign, empty text and the address already shown.
    const Case cases[] {
        { "10.77.0.3", "", true },
        { "10.77.0.3", "10.77.0.2", true },
        { "...", "", true },          // three dots and nothing else
        { "1.2.3.4.5", "", true },    // five groups
        { "1..2.3", "", true },
        { "10.77.0.3", "10.77.0.3", false }, // the address shown
        { "10.77.3", "", false },     // two dots
        { "10.77.0.a", "", false },   // a letter
        { " 10.77.0.3", "", false },  // leading blank
        { "10.77.0.3 ", "", false },  // trailing blank
        { "", "", false },
        { "10,77,0,3", "", false },
        { "-1.2.3.4", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ManualIpDialog::isValidEntry (c.text, juce::var (juce::String (c.current))), c.valid)
            << "\"" << c.text << "\" with \"" << c.current << "\" shown";

    // With no address set, empty text is still refused and any well-formed address passes.
    EXPECT_FALSE (ManualIpDialog::isValidEntry ("", juce::var())) << "nothing typed, no address";
    EXPECT_TRUE (ManualIpDialog::isValidEntry ("1.2.3.4", juce::var())) << "no address yet";
}

TEST_F (MainMenuTest, TypedAddressesAreCheckedBeforeAnyUnitIsTried)
{
    sim.addUnit (unitConfig (ipA, serialA));
    auto a = openMenuEditor();
    bindTo (ipA, serialA);

    struct Case
    {
        const char* text;
        const char* windowTitle; // nullptr: no window
    };

    // Texts the dialog's check lets through but that name no unit are refused as well.
    const Case refused[] {
        { "10.77.3", "Invalid IP" },
        { "10.77.0.a", "Invalid IP" },
        { "...", "Invalid IP" },
        { "1.2.3.4.5", "Invalid IP" },
        { "010.77.0.2", "Invalid IP" },
        { "10.77.0.256", "Invalid IP" },
        { "", "Invalid IP" },
        { ipA, nullptr }, // the address shown, confirmed
    };

    // Each text must leave the processor on A, the panel marked, and no TCP connection within 50
    // ms; only the current address passes without a window.
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.text);
        markPresetPanel (a);
        sim.log().clear();
        a.content().applyManualIp (c.text);

        auto windows = desktopWindows<InfoWindow>();
        if (c.windowTitle == nullptr)
        {
            EXPECT_TRUE (windows.empty());
        }
        else
        {
            ASSERT_EQ (windows.size(), 1u);
            EXPECT_EQ (windows[0]->getName(), c.windowTitle);
            EXPECT_EQ (messageOf (*windows[0]), "The entered IP address is not valid. Please try again.");
        }

        closeInfoWindows();
        EXPECT_EQ (processor->getCurrentDeviceIp(), ipA);
        EXPECT_TRUE (isMarked (a.presetPanel()));
        pumpFor (50);
        EXPECT_EQ (sim.log().count (unitsim::RequestLog::ofKind (unitsim::LogEntry::Kind::tcpConnect)), 0u);
    }
}

TEST_F (MainMenuTest, TypedAddressOfAUnitSwitchesToIt)
{
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    auto a = openMenuEditor();
    bindTo (ipA, serialA);
    markPresetPanel (a);

    // A typed address switches the unit but leaves SERIAL as it was, unlike a choice from the
    // list.
    a.content().applyManualIp (ipB);
    ASSERT_TRUE (attemptEnds (a));
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipB);
    EXPECT_EQ (state()[DEVICE_IP].toString(), ipB);
    EXPECT_EQ (state()[SERIAL].toString(), serialA) << "typing an address does not touch the serial";
    EXPECT_FALSE (isMarked (a.presetPanel()));
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());

    // Nobody there: six tries 500 ms apart, then the window. The editor shows the search
    // meanwhile.
    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    a.content().applyManualIp (ipDead);
    EXPECT_EQ (a.statusStrip (0).getText(), juce::String (juce::CharPointer_UTF8 ("Searching\xe2\x80\xa6")));
    ASSERT_TRUE (attemptEnds (a));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 5 * 500.0 - 100.0) << "the pauses between the tries (JUCE's timers may fire a few ms early)";
    // The failed attempt clears the address, so the status strip reads "No device found" instead
    // of an address.
    EXPECT_EQ (a.statusStrip (0).getText(), "No device found") << "a selection that nobody answered clears the address";
    auto* window = infoWindowTitled ("No device");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (messageOf (*window), juce::String ("No device responded at ") + ipDead + ".\nStaying on the current device.");
}

TEST_F (MainMenuTest, AnAttemptEndsQuietlyWithItsEditorOrANewerChoice)
{
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    auto a = openMenuEditor();
    bindTo (ipA, serialA);

    // A newer address replaces an attempt that is still trying.
    a.content().applyManualIp (ipDead);
    a.content().applyManualIp (ipB);
    ASSERT_TRUE (attemptEnds (a));
    pumpFor (3500);
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipB);
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty()) << "the replaced attempt reports nothing";

    // The editor goes while its attempt tries: no window, no further tries.
    a.content().applyManualIp (ipDead);
    closeEditor();
    pumpFor (3500);
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());
    EXPECT_FALSE (processor->isSelecting());
}

TEST_F (MainMenuTest, DialogHandsOverTheTextOnOkOnly)
{
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    auto a = openMenuEditor();
    bindTo (ipA);

    // Item 6 opens a modal dialog that starts with the current address and has OK and Cancel.
    a.chooseMenuItem (6);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Set IP Address");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getTextEditorContents ("text"), ipA) << "starts with the current address";
    ASSERT_EQ (dialog->getNumButtons(), 2);
    juce::StringArray buttonTexts;
    for (auto* child : dialog->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttonTexts.add (button->getButtonText());
    EXPECT_EQ (buttonTexts, juce::StringArray ({ "OK", "Cancel" }));

    // Cancel: nothing, and the dialog is gone.
    dialog->getTextEditor ("text")->setText (ipB);
    dialog->triggerButtonClick ("Cancel");
    ASSERT_TRUE (pumpUntil ([] { return openDialog() == nullptr; }, waitMs));
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipA);

    // Escape: nothing either.
    a.chooseMenuItem (6);
    ASSERT_NE (dialog = openDialog(), nullptr);
    dialog->getTextEditor ("text")->setText (ipB);
    // Escape is sent through the Component base, as a key press reaching the dialog would be.
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([] { return openDialog() == nullptr; }, waitMs));
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipA);

    // OK: the typed text is applied.
    a.chooseMenuItem (6);
    ASSERT_NE (dialog = openDialog(), nullptr);
    dialog->getTextEditor ("text")->setText (ipB);
    dialog->triggerButtonClick ("OK");
    ASSERT_TRUE (pumpUntil ([this] { return processor->getCurrentDeviceIp() == ipB; }, waitMs));
    ASSERT_TRUE (pumpUntil ([] { return openDialog() == nullptr; }, waitMs));

    // OK after the editor went: nothing.
    auto b = openMenuEditor();
    b.chooseMenuItem (6);
    ASSERT_NE (dialog = openDialog(), nullptr);
    dialog->getTextEditor ("text")->setText (ipA);
    closeEditor();
    dialog->triggerButtonClick ("OK");
    ASSERT_TRUE (pumpUntil ([] { return openDialog() == nullptr; }, waitMs));
    pumpFor (100);
    EXPECT_EQ (processor->getCurrentDeviceIp(), ipB);
}

TEST_F (MainMenuTest, FreeWindowsCloseWithTheLastInstance)
{
    auto a = openMenuEditor();
    a.chooseMenuItem (1); // information window
    a.chooseMenuItem (5); // about box
    a.chooseMenuItem (6); // address dialog
    // A second instance exists before the first goes; the free windows stay until the last
    // instance is reset.
    std::unique_ptr<juce::AudioProcessor> other (createPluginFilter());

    // Another instance still runs their code: they stay.
    closeEditor();
    processor.reset();
    pumpPending();
    EXPECT_EQ (desktopWindows<InfoWindow>().size(), 1u);
    EXPECT_EQ (desktopWindows<AboutUs>().size(), 1u);
    EXPECT_NE (openDialog(), nullptr);

    other.reset();
    pumpPending();
    EXPECT_TRUE (desktopWindows<InfoWindow>().empty());
    EXPECT_TRUE (desktopWindows<AboutUs>().empty());
    EXPECT_EQ (openDialog(), nullptr);
}
