/*
 * Gives tests direct references to the editor's members, built either from the wrapping window or
 * from the bare content component. The accessors that dereference a pointer-held member may be
 * called only while that member exists. The info, connection-lost, identify, menu and about
 * accessors return a pointer instead.
 */
#pragma once

#include "editor/DVKEditor.h"
#include "editor/WrappedDVKEditor.h"

// The tests' view of the editor's private parts (declared a friend by both editor classes).
struct DVKEditorTestAccess
{
    // Built from the window, it also keeps the window, so windowDualMono can read the window's own
    // flag.
    explicit DVKEditorTestAccess (WrappedDVKEditor& w) : wrapped (&w), editor (w.content) {}
    // Built from the content alone, wrapped stays null and windowDualMono reports false.
    explicit DVKEditorTestAccess (DVKEditor& e) : editor (e) {}

    DVKEditor& content() { return editor; }
    KAW::BackgroundImage& background() { return *editor.background; }
    Gui::PresetPanel& presetPanel() { return *editor.presetPanel; }
    juce::ImageButton& menuButton() { return *editor.menuButton; }
    SettingsWindow& settingsWindow() { return *editor.settingsWindow; }
    DeviceSettingsComponent& deviceSettings() { return *editor.deviceSettings; }
    juce::OwnedArray<KAW::SliderWithOverrideLED>& knobs() { return editor.knobWidgets; }
    juce::OwnedArray<juce::ImageButton>& switches() { return editor.switchButtons; }
    juce::Label& dualMonoLabel() { return editor.dualMonoLabel; }
    juce::Label& autoGainLabel() { return editor.autoGainLabel; }
    juce::Label& ipLabel() { return editor.ipLabel; }
    // Channel 0 picks the first of the pair and any other number picks the second, here and in the
    // two accessors below.
    VUMeterComponent& vuMeter (int channel) { return channel == 0 ? *editor.vuMeter : *editor.vuMeter2; }
    KAW::DVKMeterNeedle& needle (int channel) { return channel == 0 ? *editor.needle : *editor.needle2; }
    StatusStrip& statusStrip (int channel) { return channel == 0 ? *editor.statusStrip : *editor.statusStrip2; }
    InfoWindow* infoWindow() { return editor.infoWindow.getComponent(); }
    InfoWindow* connectionLostWindow() { return editor.connectionLostWindow.get(); }
    InfoWindow* identifyQuestion() { return editor.identifyQuestion.get(); }
    DVKImageManager& imageManager() { return *editor.imageManager; }
    LookAndFeelSlider& knobLookAndFeel() { return editor.knobLookAndFeel; }
    juce::Value& deviceIpValue() { return editor.deviceIpValue; }
    juce::PopupMenu* mainMenu() { return editor.mainMenu.get(); }
    // Calls the menu's result handler directly with an item ID, as if the user had picked that
    // item, without opening the menu.
    void chooseMenuItem (int itemId) { editor.handleMenuResult (itemId); }
    AboutUs* aboutWindow() { return editor.aboutWindow.getComponent(); }
    bool windowDualMono() const { return wrapped != nullptr && wrapped->dualMono; }

    WrappedDVKEditor* wrapped = nullptr;
    DVKEditor& editor;
};
