#include "PresetPanelTestAccess.h"
#include "PresetTestSupport.h"

#include "editor/PresetPanel.h"
#include "support/MessageLoop.h"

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

    return entries.joinIntoString (" ");
}

struct PresetPanelFixture : ::testing::Test
{
    presettest::TempRoot folders;
    presettest::StateHost host;
    std::unique_ptr<Service::PresetManager> presets;
    std::unique_ptr<Gui::PresetPanel> panel;
    juce::Array<juce::File> revealed;

    void SetUp() override
    {
        presets = std::make_unique<Service::PresetManager> (host.apvts, folders.presets);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        panel.reset();
        testsupport::pumpPending();
        presets.reset();
    }

    // Saves the current state under each name, parameter "0" telling them apart (10, 20, ...).
    void makePresets (const juce::StringArray& names)
    {
        for (int i = 0; i < names.size(); ++i)
        {
            setParameter (host.apvts, "0", 10.0f * (float) (i + 1));
            ASSERT_EQ (presets->savePreset (names[i]), Service::PresetStatus::ok);
        }
        setParameter (host.apvts, "0", 0.0f);
    }

    void makePanel()
    {
        panel = std::make_unique<Gui::PresetPanel> (*presets);
        panel->revealFolder = [this] (const juce::File& f) { revealed.add (f); };
        panel->setSize (1510, 50);
        panel->addToDesktop (0);
        panel->setVisible (true);
    }

    Gui::PresetPanelTestAccess access() { return Gui::PresetPanelTestAccess (*panel); }
    juce::String current() const { return presets->presetNameValue.toString(); }

    void click (juce::Button& button)
    {
        bool clicked = false;
        button.onClick = [&clicked] { clicked = true; };
        button.triggerClick();
        ASSERT_TRUE (testsupport::pumpUntil ([&clicked] { return clicked; }, 5000));
        button.onClick = nullptr;
    }
};
} // namespace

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
    makePresets ({ "A", "b", "Live/Drums" });
    presets->presetNameValue = "";
    makePanel();

    EXPECT_EQ (describe (*access().box().getRootMenu()),
               "Live>[3:Drums] 1:A 2:b - 1000000:Open Presets Folder...");
    EXPECT_EQ (access().box().getSelectedId(), 0);
    EXPECT_EQ (access().box().getText(), "");
}

TEST_F (PresetPanelFixture, EmptyFolderShowsOnlyTheFolderItem)
{
    makePanel();
    EXPECT_EQ (describe (*access().box().getRootMenu()), "1000000:Open Presets Folder...");
}

TEST_F (PresetPanelFixture, OpeningTheListRescansTheFolderAndSelectsTheCurrentPreset)
{
    makePanel();
    makePresets ({ "Deep/er/Pad", "Zed" });
    presets->presetNameValue = "Deep/er/Pad";

    access().box().showPopup();
    EXPECT_EQ (describe (*access().box().getRootMenu()),
               "Deep>[er>[1:Pad]] 2:Zed - 1000000:Open Presets Folder...");
    EXPECT_EQ (access().box().getSelectedId(), 1);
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
    EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 30.0f);
    EXPECT_EQ (box.getText(), "Drums");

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
        setParameter (host.apvts, "0", 0.0f);

        click (c.next ? access().next() : access().previous());

        EXPECT_EQ (current(), c.loaded);
        EXPECT_EQ (access().box().getSelectedId(), c.selectedId);
        EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 10.0f * (float) (juce::StringArray ({ "A", "b", "Live/Drums" }).indexOf (c.loaded) + 1));
    }
}

TEST_F (PresetPanelFixture, StepButtonsWithNoPresetsLoadNothing)
{
    makePanel();
    const auto before = presettest::xmlOf (host.apvts.state);

    for (auto* button : { &access().previous(), &access().next() })
    {
        click (*button);
        EXPECT_EQ (access().box().getSelectedId(), 0);
        EXPECT_EQ (current(), "");
        EXPECT_EQ (presettest::xmlOf (host.apvts.state), before);
    }
}

TEST_F (PresetPanelFixture, SaveDialogResultNamesThePreset)
{
    makePanel();
    const auto outside = folders.root.getChildFile ("elsewhere");

    struct Case
    {
        juce::File chosen;
        juce::String name;
        const char* file;
        int selectedId;
    };

    const Case cases[] = {
        { folders.presets.getChildFile ("Pads/Warm.fxb"), "Pads/Warm", "Pads/Warm.fxb", 1 },
        { folders.presets.getChildFile ("Plain.fxb"), "Plain", "Plain.fxb", 2 },
        { folders.presets.getChildFile ("No extension"), "No extension", "No extension.fxb", 1 },
        { outside.getChildFile ("Warm.fxb"), "Warm", "Warm.fxb", 4 },
        { folders.presets.getChildFile ("My.Preset.fxb"), "My.Preset", "My.Preset.fxb", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        EXPECT_EQ (panel->presetNameForFile (c.chosen), c.name);
        panel->saveAsChosenFile (c.chosen);
        EXPECT_TRUE (folders.presets.getChildFile (c.file).existsAsFile());
        EXPECT_EQ (current(), c.name);
        EXPECT_EQ (access().box().getSelectedId(), c.selectedId);
        EXPECT_EQ (access().list()[c.selectedId - 1], c.name);
    }

    EXPECT_EQ (access().box().getText(), "My.Preset");
    EXPECT_FALSE (outside.exists()) << "a file chosen outside is saved inside";

    // A cancelled dialog gives the empty file: nothing is saved.
    const auto files = folders.listAll();
    panel->saveAsChosenFile (juce::File());
    EXPECT_EQ (folders.listAll(), files);
    EXPECT_EQ (current(), "My.Preset");
}

TEST_F (PresetPanelFixture, DeleteRemovesTheCurrentPresetOnly)
{
    makePresets ({ "Keep", "Live/Drums" });
    presets->presetNameValue = "Live/Drums";
    makePanel();
    EXPECT_EQ (access().box().getText(), "Drums");

    click (access().remove());
    EXPECT_FALSE (folders.presets.getChildFile ("Live/Drums.fxb").exists());
    EXPECT_TRUE (folders.presets.getChildFile ("Live").isDirectory());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (access().box().getSelectedId(), 0);
    EXPECT_EQ (describe (*access().box().getRootMenu()), "1:Keep - 1000000:Open Presets Folder...");

    // With no current preset it only refreshes the list.
    click (access().remove());
    EXPECT_TRUE (folders.presets.getChildFile ("Keep.fxb").existsAsFile());
}

TEST_F (PresetPanelFixture, RefusedLoadShowsAClearMessage)
{
    ASSERT_TRUE (folders.presets.getChildFile ("Broken.fxb").replaceWithText ("<DROVAN><PARAM id=\"0\""));
    makePanel();
    const auto before = presettest::xmlOf (host.apvts.state);

    access().box().setSelectedId (1, juce::sendNotificationSync);

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (testsupport::pumpUntil ([&alert]
                                         {
                                             alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                                             return alert != nullptr;
                                         },
                                         5000));
    EXPECT_EQ (alert->getName(), "Preset could not be loaded");
    EXPECT_TRUE (alert->isShowing());
    alert->exitModalState (0);
    testsupport::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);

    EXPECT_EQ (presettest::xmlOf (host.apvts.state), before);
    EXPECT_EQ (current(), "");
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
    const Step steps[] = { { "Live/Drums", "Drums" }, { "Not a file", "" }, { "A", "A" }, { "", "" } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        host.apvts.state.setProperty (Service::PresetManager::presetNameProperty, step.name, nullptr);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return box.getText() == step.shown; }, 5000)) << box.getText();
    }
}
