/*
 * A gtest fixture that makes a fresh processor for each test and lets the test open one editor on
 * it at a time. Tests write the connection, parameter and override state that the editor reads.
 * SetUp creates the processor and a temporary settings folder. TearDown closes the editor and any
 * info windows, delivers pending messages, and then deletes the processor and the folder, in that
 * order.
 */
#pragma once

#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/DVKEditorTestAccess.h"
#include "support/DesktopWindows.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testsupport
{
// A processor and the editors a host would open on it. Editors keep their properties file in a
// temporary folder, never in the user's settings, and are deleted the way hosts delete them.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        // A fatal failure here ends SetUp, so gtest skips the test body instead of letting it use
        // a null processor.
        ASSERT_NE (processor, nullptr);

        // The tests play the device link's part by writing the state themselves.
        if (detachProcessorFromState)
            KAW::ProcessorTestAccess (*processor).detachStateListener();
        // Unique per test: test processes run side by side and must not share the file.
        propertiesFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("drovamat-editor-settings-" + juce::Uuid().toString());
        ASSERT_TRUE (propertiesFolder.createDirectory().wasOk());
    }

    void TearDown() override
    {
        // The editor was built on the processor, so it is closed and queued messages are delivered
        // before the processor is destroyed.
        closeEditor();
        closeInfoWindows();
        pumpPending();
        processor.reset();
        propertiesFolder.deleteRecursively();
    }

    WrappedDVKEditor& openEditor()
    {
        closeEditor();
        // Any earlier editor is closed first. Its settings file goes into the fixture's temporary
        // folder.
        editor.reset (new WrappedDVKEditor (*processor, propertiesFolder));
        return *editor;
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;

        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    DVKEditorTestAccess access() { return DVKEditorTestAccess (*editor); }
    juce::ValueTree state() { return processor->getValueTreeState().state; }
    juce::File settingsFile() const { return propertiesFolder.getChildFile ("Drovamat.settings"); }

    void setConnected (bool connected)
    {
        using namespace StateIdentifiers;
        auto s = state();
        s.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        s.setProperty (DEVICE_IP, connected ? "10.77.0.2" : "", nullptr);
        s.setProperty (CONNECTION, connected, nullptr);
        s.setProperty (UDP_CONNECTED, connected, nullptr);
    }

    void setParameter (const juce::String& id, float plainValue)
    {
        auto* parameter = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // The plain value is mapped to the parameter's 0 to 1 range and set through the notifying
        // path.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void setOverride (const juce::String& id, bool flag)
    {
        using namespace StateIdentifiers;
        auto param = state().getChildWithProperty ("id", id);
        auto child = param.getChildWithName (MANUAL_OVERRIDE);
        // The first call for a parameter adds a MANUAL_OVERRIDE child holding the flag; later
        // calls only change that child's flag.
        if (! child.isValid())
        {
            child = juce::ValueTree (MANUAL_OVERRIDE);
            child.setProperty (MANUAL_OVERRIDE, flag, nullptr);
            param.appendChild (child, nullptr);
            return;
        }
        child.setProperty (MANUAL_OVERRIDE, flag, nullptr);
    }

    static std::vector<InfoWindow*> infoWindows() { return desktopWindows<InfoWindow>(); }

    static void closeInfoWindows()
    {
        for (auto* window : infoWindows())
            window->closeButtonPressed();
    }

    // This is read only in SetUp, so a derived fixture must change it in its constructor for the
    // change to take effect.
    bool detachProcessorFromState = true;
    std::unique_ptr<KAW::PluginProcessor> processor;
    std::unique_ptr<WrappedDVKEditor> editor;
    juce::File propertiesFolder;
};
} // namespace testsupport
