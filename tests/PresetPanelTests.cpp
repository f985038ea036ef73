/*
 * Tests the preset panel on its own, placed on the desktop over a PresetManager and a state host
 * in a temporary folder. PresetPanelFixture builds the manager in SetUp, while each test calls
 * makePresets and makePanel in whichever order it needs and reaches the panel's private controls
 * through PresetPanelTestAccess. describe turns the combo box's root menu into one string that can
 * be compared. Clicks, key presses and name changes are followed by pumping the message loop until
 * their effect shows. TearDown closes menus, the panel and any info windows before the manager is
 * destroyed.
 */
#include "PresetPanelTestAccess.h"
#include "PresetTestSupport.h"

#include "editor/FolderLink.h"
#include "editor/PresetPanel.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowContent.h"
#include "support/ChildProcesses.h"
#include "support/DesktopWindows.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using presettest::plainValue;
using presettest::setParameter;


namespace
{
// One menu entry as text: "Folder>[...]" for a sub-menu, "id:text" for an item, "-" for a
// separator.
juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray entries;
    juce::PopupMenu::MenuItemIterator items (menu);

    // Walks only this menu's top level and recurses into sub-menus, so brackets nest as deep as
    // the folders do, as in "Deep>[er>[1:Pad]]".
    while (items.next())
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
            entries.add ("-");
        else if (item.subMenu != nullptr)
            entries.add (item.text + ">[" + describe (*item.subMenu) + "]");
        else
            entries.add (juce::String (item.itemID) + ":" + item.text);
    }

    // Entries are joined by single spaces, so "Live>[3:Drums] 1:A" reads as a sub-menu followed by
    // an item.
    return entries.joinIntoString (" ");
}

struct PresetPanelFixture : ::testing::Test
{
    presettest::TempRoot folders;
    presettest::StateHost host;
    std::unique_ptr<Service::PresetManager> presets;
    std::unique_ptr<Gui::PresetPanel> panel;
    // Holds each folder passed to the stubbed revealFolder, in the order it was passed.
    juce::Array<juce::File> revealed;

    void SetUp() override
    {
        presets = std::make_unique<Service::PresetManager> (host.apvts, folders.presets);
    }

    void TearDown() override
    {
        // Open popup menus are dismissed first, so none outlives the box that built it.
        juce::PopupMenu::dismissAllActiveMenus();
        // The panel is destroyed before the manager it refers to.
        panel.reset();
        // Info windows raised by refused loads or a missing file manager are closed, and the loop
        // is then pumped so their removal runs before the next test.
        for (auto* window : testsupport::desktopWindows<InfoWindow>())
            window->closeButtonPressed();
        testsupport::pumpPending();
        presets.reset();
    }

    // Saves the current state under each name, parameter "0" telling them apart (10, 20, ...).
    void makePresets (const juce::StringArray& names)
    {
        for (int i = 0; i < names.size(); ++i)
        {
            // The names at index 0, 1 and 2 save parameter "0" as 10, 20 and 30, which later tests
            // map back to the loaded name.
            setParameter (host.apvts, "0", 10.0f * (float) (i + 1));
            ASSERT_EQ (presets->savePreset (names[i]), Service::PresetStatus::ok);
        }
        // Parameter "0" is reset to 0 afterwards, so a later load shows up as the value changing.
        setParameter (host.apvts, "0", 0.0f);
    }

    // With the real folder link, "Open Presets Folder..." starts what PATH holds as xdg-open.
    void makePanel (bool realFolderLink = false)
    {
        panel = std::make_unique<Gui::PresetPanel> (*presets);
        // By default revealFolder is replaced, so choosing the folder item records the folder
        // instead of starting a launcher.
        if (! realFolderLink)
            panel->revealFolder = [this] (const juce::File& f) { revealed.add (f); };
        // 1510 by 50 is the size the layout test's bounds are computed from.
        panel->setSize (1510, 50);
        // Placing the panel on the desktop gives it screen bounds, which the dialog and message
        // windows are checked against.
        panel->addToDesktop (0);
        panel->setVisible (true);
    }

    Gui::PresetPanelTestAccess access() { return Gui::PresetPanelTestAccess (*panel); }

    // Returns the dialog that the Save click opened or brought forward, or null if none came up.
    Gui::PresetSaveDialog* openSaveDialog()
    {
        click (access().save());
        return panel->getSaveDialog();
    }

    // Types into the dialog's field and gives it a key as the user does; the key's action comes
    // back from the message loop.
    void typeIntoDialog (const juce::String& text, int keyCode)
    {
        auto* dialog = panel->getSaveDialog();
        ASSERT_NE (dialog, nullptr);
        // The dialog deletes itself once a save succeeds, so it is watched through a SafePointer
        // that turns null when that happens.
        const juce::Component::SafePointer<Gui::PresetSaveDialog> watched (dialog);
        // The old reason is remembered so the wait ends either when the dialog closes or when it
        // shows a new refusal reason.
        const auto reasonBefore = dialog->getReason();
        dialog->getField().setText (text);
        dialog->getField().keyPressed (juce::KeyPress (keyCode));
        // The result of the wait is not asserted, because callers check the outcome themselves.
        testsupport::pumpUntil ([&] { return watched == nullptr || watched->getReason() != reasonBefore; }, 2000);
        testsupport::pumpPending();
    }
    juce::String current() const { return presets->presetNameValue.toString(); }

    void click (juce::Button& button)
    {
        // triggerClick delivers the click asynchronously, so a temporary onClick sets a flag and
        // the loop is pumped until the flag is set. Clearing onClick afterwards keeps the lambda
        // from outliving clicked.
        bool clicked = false;
        button.onClick = [&clicked] { clicked = true; };
        button.triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([&clicked] { return clicked; }, 5000));
        button.onClick = nullptr;
    }
};
} // namespace

// The five controls sit in one row with 8-pixel margins and gaps: Save spans 8..300, "<" 308..450,
// the box 458..1050, ">" 1058..1200 and Delete 1208..1502. That leaves 8 pixels at the right of
// the 1510-wide panel.
TEST_F (PresetPanelFixture, LaysOutItsFiveControlsInOneRow)
{
    makePanel();
    auto controls = access();
    EXPECT_EQ (controls.save().getBounds(), juce::Rectangle<int> (8, 8, 292, 34));
    EXPECT_EQ (controls.previous().getBounds(), juce::Rectangle<int> (308, 8, 142, 34));
    EXPECT_EQ (controls.box().getBounds(), juce::Rectangle<int> (458, 8, 592, 34));
    EXPECT_EQ (controls.next().getBounds(), juce::Rectangle<int> (1058, 8, 142, 34));
    EXPECT_EQ (controls.remove().getBounds(), juce::Rectangle<int> (1208, 8, 294, 34));
    EXPECT_EQ (controls.save().getButtonText(), "Save");
    EXPECT_EQ (controls.remove().getButtonText(), "Delete");
    EXPECT_EQ (controls.previous().getButtonText(), "<");
    EXPECT_EQ (controls.next().getButtonText(), ">");
    EXPECT_EQ (controls.box().getTextWhenNothingSelected(), "No Preset Selected");
}

TEST_F (PresetPanelFixture, MenuShowsSubFoldersFirstThenPresetsThenTheFolderItem)
{
    // Item ids follow the list order A, b, Live/Drums, which gives 1, 2 and 3. The menu still
    // places the Live sub-menu before the top-level items, and a separator and the folder item
    // close it.
    makePresets ({ "A", "b", "Live/Drums" });
    presets->presetNameValue = "";
    makePanel();

    EXPECT_EQ (describe (*access().box().getRootMenu()),
               "Live>[3:Drums] 1:A 2:b - 1000000:Open Presets Folder...");
    // With no current name, nothing is selected and the box is blank.
    EXPECT_EQ (access().box().getSelectedId(), 0);
    EXPECT_EQ (access().box().getText(), "");
}

TEST_F (PresetPanelFixture, EmptyFolderShowsOnlyTheFolderItem)
{
    makePanel();
    // With no presets, the menu holds only the folder item and has no separator.
    EXPECT_EQ (describe (*access().box().getRootMenu()), "1000000:Open Presets Folder...");
}

TEST_F (PresetPanelFixture, OpeningTheListRescansTheFolderAndSelectsTheCurrentPreset)
{
    makePanel();
    // The presets are made after the panel exists, so they appear only because showPopup rescans
    // the folder.
    makePresets ({ "Deep/er/Pad", "Zed" });
    presets->presetNameValue = "Deep/er/Pad";

    access().box().showPopup();
    EXPECT_EQ (describe (*access().box().getRootMenu()),
               "Deep>[er>[1:Pad]] 2:Zed - 1000000:Open Presets Folder...");
    EXPECT_EQ (access().box().getSelectedId(), 1);
    // The current name "Deep/er/Pad" becomes id 1, and the box shows only its last part.
    EXPECT_EQ (access().box().getText(), "Pad");
}

TEST_F (PresetPanelFixture, ChoosingAnItemLoadsItAndTheFolderItemRevealsTheFolder)
{
    makePresets ({ "A", "b", "Live/Drums" });
    presets->presetNameValue = "A";
    makePanel();
    auto& box = access().box();

    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (current(), "Live/Drums");
    // Live/Drums was saved with parameter "0" at 30, so this value shows the load really happened.
    EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 30.0f);
    EXPECT_EQ (box.getText(), "Drums");

    // Choosing the folder item reveals the folder and puts the selection back on id 3 without
    // loading anything.
    box.setSelectedId (Gui::PresetPanel::openFolderItemId, juce::sendNotificationSync);
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], folders.presets);
    EXPECT_EQ (box.getSelectedId(), 3) << "back on the current preset";
    EXPECT_EQ (current(), "Live/Drums");
}

TEST_F (PresetPanelFixture, StepButtonsWrapAtBothEnds)
{
    makePresets ({ "A", "b", "Live/Drums" }); // listed as A, b, Live/Drums

    struct Case
    {
        const char* current;
        bool next;
        const char* loaded;
        int selectedId;
    };

    // Next after the last preset wraps to the first, and previous before the first wraps to the
    // last. With no current name, previous gives the last and next the first. A name that is no
    // longer listed steps with next to the first preset.
    const Case cases[] = {
        { "b", true, "Live/Drums", 3 },
        { "Live/Drums", true, "A", 1 },
        { "A", false, "Live/Drums", 3 },
        { "Live/Drums", false, "b", 2 },
        { "", false, "Live/Drums", 3 },
        { "", true, "A", 1 },
        { "Gone", true, "A", 1 },
    };

    makePanel();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + (c.next ? " >" : " <"));
        presets->presetNameValue = c.current;
        // Parameter "0" is cleared so the value checked below can only come from the load.
        setParameter (host.apvts, "0", 0.0f);

        click (c.next ? access().next() : access().previous());

        EXPECT_EQ (current(), c.loaded);
        EXPECT_EQ (access().box().getSelectedId(), c.selectedId);
        // Maps the loaded name back to the value makePresets saved; for example, index 2 gives 30.
        EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 10.0f * (float) (juce::StringArray ({ "A", "b", "Live/Drums" }).indexOf (c.loaded) + 1));
    }
}

TEST_F (PresetPanelFixture, StepButtonsWithNoPresetsLoadNothing)
{
    makePanel();
    const auto before = presettest::xmlOf (host.apvts.state);

    // With an empty folder, both step buttons leave the selection, the current name and the state
    // untouched.
    for (auto* button : { &access().previous(), &access().next() })
    {
        click (*button);
        EXPECT_EQ (access().box().getSelectedId(), 0);
        EXPECT_EQ (current(), "");
        EXPECT_EQ (presettest::xmlOf (host.apvts.state), before);
    }
}

TEST_F (PresetPanelFixture, TypedNameNamesThePresetAndReturnSaves)
{
    makePanel();

    struct Case
    {
        const char* typed;
        const char* name;
        const char* file;
    };

    // Only the preset files' own extension is taken off a typed name.
    const Case cases[] = {
        { "Pads/Warm", "Pads/Warm", "Pads/Warm.fxb" },
        { "Plain.fxb", "Plain", "Plain.fxb" },
        { "Loud.FXB", "Loud", "Loud.fxb" },
        { "  Spaced  ", "Spaced", "Spaced.fxb" },
        { "My.Preset", "My.Preset", "My.Preset.fxb" },
        { "Take.2.fxb", "Take.2", "Take.2.fxb" },
        { "Twice.fxb.fxb", "Twice.fxb", "Twice.fxb.fxb" },
        { "Patch.xml", "Patch.xml", "Patch.xml.fxb" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // presetNameForTypedText is checked on its own first, and then the same text goes through
        // the dialog.
        EXPECT_EQ (panel->presetNameForTypedText (c.typed), c.name);

        auto* dialog = openSaveDialog();
        ASSERT_NE (dialog, nullptr);
        // The field starts from the current name, which from the second round on is the previous
        // case's saved name.
        EXPECT_EQ (dialog->getField().getText(), current()) << "starts from the current preset's name";
        typeIntoDialog (c.typed, juce::KeyPress::returnKey);

        EXPECT_EQ (panel->getSaveDialog(), nullptr) << "closed once saved";
        EXPECT_TRUE (folders.presets.getChildFile (c.file).existsAsFile());
        EXPECT_EQ (current(), c.name);
        // The selected id is one-based, so subtracting one indexes the panel's list.
        EXPECT_EQ (access().list()[access().box().getSelectedId() - 1], c.name) << "the list shows the saved preset";
    }

    // Nothing beside the presets folder.
    for (const auto& path : folders.listAll())
        EXPECT_TRUE (path.startsWith ("Presets")) << path;
}

TEST_F (PresetPanelFixture, SaveDialogCancelsAndCloses)
{
    makePresets ({ "Keep" });
    presets->presetNameValue = "Keep";
    makePanel();
    // This listing is taken before any dialog opens, and each way of closing must leave it
    // unchanged.
    const auto files = folders.listAll();

    // Escape in the field, Escape with the keyboard elsewhere in the dialog, Cancel, the window's
    // close button: each closes it and saves nothing.
    const std::function<void (Gui::PresetSaveDialog&)> ways[] = {
        [] (Gui::PresetSaveDialog& d) { d.getField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [] (Gui::PresetSaveDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [] (Gui::PresetSaveDialog& d) { d.getCancelButton().triggerClick(); },
        [] (Gui::PresetSaveDialog& d) { d.userTriedToCloseWindow(); },
    };

    for (const auto& close : ways)
    {
        auto* dialog = openSaveDialog();
        ASSERT_NE (dialog, nullptr);
        // A changed name in the field shows that closing discards it instead of saving it.
        dialog->getField().setText ("Other");
        close (*dialog);
        // Closing may finish on the message loop, which is why the test waits for it.
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return panel->getSaveDialog() == nullptr; }, 5000));
        EXPECT_TRUE (testsupport::desktopWindows<Gui::PresetSaveDialog>().empty());
        EXPECT_EQ (folders.listAll(), files);
        EXPECT_EQ (current(), "Keep");
    }

    // Return with the keyboard on a button saves too.
    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getField().setText ("Other");
    // Return sent to the dialog itself, not to the field, still saves the typed name.
    dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return panel->getSaveDialog() == nullptr; }, 5000));
    EXPECT_TRUE (folders.presets.getChildFile ("Other.fxb").existsAsFile());
}

TEST_F (PresetPanelFixture, RefusedSaveKeepsTheDialogOpenWithItsReason)
{
    makePanel();
    presets->presetNameValue = "Before";
    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    const juce::Component::SafePointer<Gui::PresetSaveDialog> watched (dialog);

    struct Case
    {
        juce::String typed;
        const char* reasonHas;
        const char* reasonLacks;
    };

    // Empty or blank names give emptyNameReason, and a name with ".." or a backslash is refused as
    // leaving the folder. A 300-character name is refused for length and a double slash for an
    // empty part, and neither of these two may be reported as leaving the folder.
    const Case cases[] = {
        { "", Gui::PresetPanel::emptyNameReason, nullptr },
        { "   ", Gui::PresetPanel::emptyNameReason, nullptr },
        { "../Escape", "stays inside the presets folder", nullptr },
        { "Live\\Drums", "stays inside the presets folder", nullptr },
        { juce::String::repeatedString ("x", 300), "too long", "stays inside" },
        { "a//b", "empty", "stays inside" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40).toStdString());
        dialog->getField().setText (c.typed);
        dialog->getSaveButton().triggerClick();
        // The reason is set from the message loop, so the wait ends once it contains the expected
        // words.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return watched->getReason().contains (c.reasonHas); }, 5000))
            << watched->getReason();

        if (c.reasonLacks != nullptr)
        {
            EXPECT_FALSE (watched->getReason().contains (c.reasonLacks)) << watched->getReason();
        }

        EXPECT_EQ (panel->getSaveDialog(), dialog) << "stays open";
        EXPECT_TRUE (dialog->isShowing());
        EXPECT_EQ (dialog->getField().getText(), c.typed) << "the typed text stays for mending";
        EXPECT_EQ (current(), "Before");
        EXPECT_TRUE (testsupport::desktopWindows<InfoWindow>().empty()) << "the reason is in the dialog";
    }

    // The joined listing holds only the presets folder, so no refused name created a file or a
    // folder.
    EXPECT_TRUE (folders.listAll().joinIntoString (",") == "Presets");

    // Mended, it saves and closes.
    dialog->getField().setText ("Mended");
    dialog->getSaveButton().triggerClick();
    // After a save that goes through, the dialog deletes itself and the SafePointer turns null.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return watched == nullptr; }, 5000));
    EXPECT_TRUE (folders.presets.getChildFile ("Mended.fxb").existsAsFile());
}

TEST_F (PresetPanelFixture, SaveDialogIsOneWindowOnTheScreenThatLeavesThePanelUsable)
{
    makePresets ({ "A", "B" });
    presets->presetNameValue = "A";
    makePanel();

    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    // A second Save returns the same dialog instead of opening a new one.
    EXPECT_EQ (openSaveDialog(), dialog) << "a second Save brings the open dialog forward";
    EXPECT_EQ (testsupport::desktopWindows<Gui::PresetSaveDialog>().size(), 1u);
    EXPECT_EQ (dialog->getName(), "Save Preset");

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (panel->getScreenBounds());
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (dialog->getScreenBounds())) << dialog->getScreenBounds().toString();
    // The dialog's centre lies within 2 pixels of the centre of the display's user area.
    EXPECT_LE (dialog->getScreenBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 2);

    // Not modal: the panel goes on working beside it.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // Stepping to B while the dialog is open shows that the panel still works beside it.
    click (access().next());
    EXPECT_EQ (current(), "B");
    EXPECT_EQ (panel->getSaveDialog(), dialog);

    // It goes with the panel (a new panel after a unit change, the editor closing).
    panel.reset();
    // Destroying the panel also removes its dialog from the desktop.
    EXPECT_TRUE (testsupport::desktopWindows<Gui::PresetSaveDialog>().empty());
}

TEST_F (PresetPanelFixture, DeleteRemovesTheCurrentPresetOnly)
{
    makePresets ({ "Keep", "Live/Drums" });
    presets->presetNameValue = "Live/Drums";
    makePanel();
    EXPECT_EQ (access().box().getText(), "Drums");

    click (access().remove());
    // The preset file is deleted, but its Live folder stays on disk.
    EXPECT_FALSE (folders.presets.getChildFile ("Live/Drums.fxb").exists());
    EXPECT_TRUE (folders.presets.getChildFile ("Live").isDirectory());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (access().box().getSelectedId(), 0);
    // With Live now empty, the menu no longer shows a Live sub-menu.
    EXPECT_EQ (describe (*access().box().getRootMenu()), "1:Keep - 1000000:Open Presets Folder...");

    // With no current preset it only refreshes the list.
    click (access().remove());
    // A second Delete with no current preset must leave Keep.fxb in place.
    EXPECT_TRUE (folders.presets.getChildFile ("Keep.fxb").existsAsFile());
}

TEST_F (PresetPanelFixture, RefusedLoadShowsAClearMessageOnTheScreen)
{
    // The text stops inside an element, so loading this file is refused.
    ASSERT_TRUE (folders.presets.getChildFile ("Broken.fxb").replaceWithText ("<DROVAN><PARAM id=\"0\""));
    makePanel();
    panel->setTopLeftPosition (0, -30); // partly above the screen, as a host may place it
    const auto before = presettest::xmlOf (host.apvts.state);

    access().box().setSelectedId (1, juce::sendNotificationSync);

    // The refusal is shown straight after the synchronous selection, in a single info window that
    // is not modal.
    const auto windows = testsupport::desktopWindows<InfoWindow>();
    ASSERT_EQ (windows.size(), 1u);
    auto* window = windows.front();
    EXPECT_EQ (window->getName(), "Preset could not be loaded");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (panel->getScreenBounds());
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (window->getScreenBounds())) << window->getScreenBounds().toString();
    // Even though the panel is partly off the screen, the window lies fully inside the user area
    // and is centred on it.
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 2);

    auto* content = dynamic_cast<InfoWindowContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (content->getMessage().startsWith ("\"Broken\" could not be loaded")) << content->getMessage();
    window->closeButtonPressed();

    // The refused load changed neither the state nor the current name.
    EXPECT_EQ (presettest::xmlOf (host.apvts.state), before);
    EXPECT_EQ (current(), "");
}

// "Open Presets Folder..." hands the folder to the desktop's launcher: no shell, no child left
// behind however often it is chosen, and a message naming the folder when nothing opens it.
TEST_F (PresetPanelFixture, OpenPresetsFolderGoesThroughTheLauncher)
{
    const testsupport::TempFolder bin;
    const auto runs = bin.folder.getChildFile ("runs");
    ASSERT_TRUE (runs.createDirectory());
    // Each run writes its own file: runs may overlap.
    testsupport::writeScript (bin.folder, "xdg-open", "printf '%s|' \"$#\" \"$@\" > '" + runs.getFullPathName() + "/'$$");
    // This browser stub leaves a marker file if the folder is ever handed to a web browser.
    testsupport::writeScript (bin.folder, "x-www-browser", "touch '" + bin.folder.getChildFile ("browser").getFullPathName() + "'");
    // Puts the stub folder on PATH for as long as path lives, so these stubs are the commands that
    // get found.
    const testsupport::ScopedPath path (bin.folder.getFullPathName());

    makePanel (true);
    constexpr int clicks = 4;

    // Four choices in a row each start one launcher run.
    for (int i = 0; i < clicks; ++i)
        access().box().setSelectedId (Gui::PresetPanel::openFolderItemId, juce::sendNotificationSync);

    // The wait ends only once no child process remains, and the message lists any that are left.
    EXPECT_TRUE (testsupport::pumpUntil ([] { return testsupport::childProcessStates().isEmpty(); }, 15000))
        << "children left: " << testsupport::childProcessStates().joinIntoString (" ");

    const auto runFiles = runs.findChildFiles (juce::File::findFiles, false);
    EXPECT_EQ (runFiles.size(), clicks);
    for (const auto& run : runFiles)
        EXPECT_EQ (run.loadFileAsString(), "1|" + folders.presets.getFullPathName() + "|") << "the path is one argument";

    EXPECT_FALSE (bin.folder.getChildFile ("browser").exists()) << "a folder is no web page";
    EXPECT_TRUE (testsupport::desktopWindows<InfoWindow>().empty());

    // No launcher at all, and one that finds no file manager: the user learns where the folder is.
    for (const auto* launcher : { "", "exit 3" })
    {
        SCOPED_TRACE (launcher);
        bin.folder.getChildFile ("xdg-open").deleteFile();
        // The empty body only deletes xdg-open, while "exit 3" puts back a launcher that fails.
        if (*launcher != 0)
            testsupport::writeScript (bin.folder, "xdg-open", launcher);

        access().box().setSelectedId (Gui::PresetPanel::openFolderItemId, juce::sendNotificationSync);
        // The message window may come up only after the launch attempt ends, so the test waits for
        // it.
        ASSERT_TRUE (testsupport::pumpUntil ([] { return ! testsupport::desktopWindows<InfoWindow>().empty(); }, 15000));
        auto* window = testsupport::desktopWindows<InfoWindow>().front();
        EXPECT_EQ (window->getName(), FolderLink::noFileManagerTitle);
        auto* content = dynamic_cast<InfoWindowContent*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->getMessage().contains (folders.presets.getFullPathName())) << content->getMessage();
        window->closeButtonPressed();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return testsupport::childProcessStates().isEmpty(); }, 15000));
    }

    // After every choice of the folder item, the selection has gone back to the current preset,
    // and here none is current.
    EXPECT_EQ (access().box().getSelectedId(), 0) << "the box never stays on the folder item";
}

// The box shows the current name as soon as it changes elsewhere (a restore, a unit change),
// without waiting for the list to be opened.
TEST_F (PresetPanelFixture, TheBoxFollowsTheCurrentNameAtOnce)
{
    makePresets ({ "A", "Live/Drums" });
    presets->presetNameValue = "";
    makePanel();
    auto& box = access().box();

    struct Step { const char* name; const char* shown; };
    // A nested name shows its last part, and a name with no file behind it shows an empty box.
    const Step steps[] = { { "Live/Drums", "Drums" }, { "Not a file", "" }, { "A", "A" }, { "", "" } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // The name property is set directly on the state tree, not through presetNameValue, and
        // the change still reaches the box.
        host.apvts.state.setProperty (Service::PresetManager::presetNameProperty, step.name, nullptr);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return box.getText() == step.shown; }, 5000)) << box.getText();
    }
}
